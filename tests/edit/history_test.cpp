/*
 * Checks that History makes each change run through perform into exactly one undoable step, and
 * that undo and redo walk through the same documents in order. Documents are compared through a
 * Document value built from the song header, the note grid and every line's fields. Other tests
 * check that refused or no-op changes add no step, that modified follows the saved point, and that
 * undo marks every line player with -1. Two more cover the capacity floor of 200 and a long seeded
 * run of random editor edits undone and redone at random.
 */
#include "edit/editor_input.h"
#include "edit/history.h"
#include "edit/layout_check.h"
#include "edit/note_writer.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace jy {
namespace {

using test::render;
using test::typeInto;

// Everything undo restores, as one comparable value.
struct Document {
    SongHeader header;
    NoteGridData grid;
    std::vector<QString> lines;
    // The defaulted == compares the header, the grid and every line string. Two documents are
    // equal only when all of these match.
    bool operator==(const Document&) const = default;
};

Document documentOf(const Song& song)
{
    Document d{song.GequInfo, song.NoteGrid, {}};
    // Each line becomes one '|'-joined string of its number, volume, instrument, kind, channel,
    // name and lyrics, in that order.
    for (const track& t : song.Lines)
        d.lines.push_back(QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                              .arg(t.LineHao).arg(t.Volume).arg(t.yueqi_bianhao).arg(t.shuxing)
                              .arg(t.Chanel).arg(t.name, t.geci));
    return d;
}

Refusal write(Song& song, int line, int col, const std::string& token)
{
    // parseToken splits a token such as "5__" into a note and an attribute. writeYin returns an
    // empty Refusal when it accepts the write.
    auto [n, a] = test::parseToken(token);
    return song.line(line).writeYin(col, n, a);
}

struct SongWithLyrics : ::testing::Test {
    Song song;
    History history;
    void SetUp() override
    {
        song.line(2).shuxing = kind::lyrics();
        typeInto(song, 1, 0, "1 2 3 4");
        typeInto(song, 1, 1, "5 6 7 1'");
        song.line(2).geci = QString::fromUtf8("｜一二三四五六七八九十一二三四五六七八九");
        // clear takes the prepared song as the base, so the tests start with no undo or redo steps
        // and an unmodified document.
        history.clear(song);
    }
};

// Every kind of change is one step; undo walks back through each document and redo forward again.
TEST_F(SongWithLyrics, EveryChangeIsOneStepBackAndForth)
{
    using Change = std::function<void()>;
    const std::vector<std::pair<const char*, Change>> changes = {
        {"a write that widens the first measure", [&] { write(song, 1, 1, "5__"); }},
        {"a sharp", [&] { write(song, 1, 5, "#"); }},
        {"a slur", [&] { song.NoteGrid.setNote(1, 1, song.NoteGrid.note(1, 1) | kTieFlag); }},
        {"an erased sign", [&] {
             EditorInput in;
             in.ToolState = kToolEraser;
             in.EditRow = 1;
             in.EditCOL = 5;
             EXPECT_TRUE(in.BianJi(song, PageView{}).changed);
         }},
        {"a chord", [&] { EXPECT_FALSE(setChordCell(song, 1, 214, 3)); }},
        {"lyrics", [&] { song.line(2).geci.replace(3, 2, QString::fromUtf8("你好")); }},
        {"a line's kind and instrument", [&] {
             song.line(5).shuxing = kind::percussion();
             song.line(5).yueqi_bianhao = 33;
         }},
        {"the key and the tempo", [&] {
             song.GequInfo.Diao = 5;
             song.GequInfo.SuDu = 88;
         }},
        {"an added measure", [&] { EXPECT_FALSE(addMeasure(song)); }},
        {"a write that narrows the measure", [&] { write(song, 1, 1, "5"); }},
    };
    std::vector<Document> states{documentOf(song)};
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(history.perform(song, [&] { change(); return true; }));
        // Once k changes have been made, exactly k steps can be undone.
        EXPECT_EQ(history.undoCount(), states.size());
        states.push_back(documentOf(song));
        // Each change must alter the document, since only a real change becomes a step.
        EXPECT_NE(states.back(), states[states.size() - 2]);
    }
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(history.undo(song));
        EXPECT_EQ(documentOf(song), states[i - 1]) << "undo to state " << i - 1;
    }
    // Once every step has been undone, undo returns false and changes nothing. Redo behaves the
    // same at the other end.
    EXPECT_FALSE(history.undo(song));
    for (std::size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(history.redo(song));
        EXPECT_EQ(documentOf(song), states[i]) << "redo to state " << i;
    }
    EXPECT_FALSE(history.redo(song));
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

TEST_F(SongWithLyrics, RefusedWritesAndNoChangesAreNoSteps)
{
    // perform passes back what the lambda returns, here true because the write was refused. The
    // document does not change, so no step is kept.
    EXPECT_TRUE(history.perform(song, [&] { return write(song, 1, 0, "5").has_value(); }));  // on the bar line
    EXPECT_TRUE(history.perform(song, [&] { return write(song, 1, 1, ".").has_value(); }));
    // Setting a note to its own value leaves the document as it was, so no step is kept either.
    history.perform(song, [&] { song.NoteGrid.setNote(1, 1, song.NoteGrid.note(1, 1)); });
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.modified());
}

TEST_F(SongWithLyrics, ANewStepDropsRedoAndSavedStateIsTracked)
{
    history.perform(song, [&] { write(song, 1, 1, "3"); });
    history.markSaved();
    EXPECT_FALSE(history.modified());
    history.perform(song, [&] { write(song, 1, 3, "4"); });
    EXPECT_TRUE(history.modified());
    // The first undo returns to the saved document. The second goes past it, so the document
    // counts as modified again.
    history.undo(song);
    EXPECT_FALSE(history.modified());
    history.undo(song);
    EXPECT_TRUE(history.modified());
    EXPECT_EQ(history.redoCount(), 2u);
    // A new step discards both redo steps, including the saved document. From then on every
    // document counts as modified.
    history.perform(song, [&] { write(song, 1, 1, "7"); });
    EXPECT_FALSE(history.canRedo());
    EXPECT_TRUE(history.modified());  // the saved document can no longer be reached
    history.undo(song);
    EXPECT_TRUE(history.modified());

    // A change made outside perform is recorded before the undo takes it back.
    const Document before = documentOf(song);
    song.GequInfo.SuDu = 99;
    EXPECT_TRUE(history.undo(song));
    EXPECT_EQ(documentOf(song), before);

    history.clear(song);
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
    EXPECT_FALSE(history.modified());
}

TEST_F(SongWithLyrics, UndoSetsTheLinePlayersGoing)
{
    history.perform(song, [&] { write(song, 1, 1, "3_"); });
    song.play.LinePlaying.fill(0);
    history.undo(song);
    for (std::int16_t playing : song.play.LinePlaying)
        EXPECT_EQ(playing, -1);
}

TEST(History, KeepsAtLeastTwoHundredSteps)
{
    Song song;
    typeInto(song, 1, 0, "1 2 3 4");
    History history(song);
    const Document first = documentOf(song);
    for (int i = 0; i < 260; ++i)
        history.perform(song, [&] { song.GequInfo.SuDu = static_cast<std::int16_t>(60 + i % 2); });
    int undone = 0;
    while (history.undo(song))
        ++undone;
    EXPECT_EQ(undone, 260);
    EXPECT_EQ(documentOf(song), first);

    // A requested capacity below 200 is raised to 200, so only the newest 200 of the 230 steps
    // remain.
    History small(song, 10);  // the floor is 200
    for (int i = 0; i < 230; ++i)
        small.perform(song, [&] { song.GequInfo.SuDu = static_cast<std::int16_t>(60 + i % 2); });
    EXPECT_EQ(small.undoCount(), 200u);
}

// Random edits through the editor, undone and redone at random, compared with
// the documents they passed through.
TEST(History, RandomEditsUndoRedoToTheSameDocuments)
{
    // The fixed seed makes the run repeat exactly. Values 0 and 1 undo when possible, and 2 redoes
    // when possible. Anything else, including an undo or redo with nothing to take, makes an edit.
    std::mt19937 rng(9);
    Song song;
    song.line(3).shuxing = kind::lyrics();
    song.line(4).shuxing = kind::percussion();
    for (int m = 0; m < 6; ++m)
        typeInto(song, 1, m, "1 2_ 3_ 4 5");
    History history(song, 2000);
    EditorInput in;
    PageView view;
    std::vector<Document> states{documentOf(song)};
    std::size_t at = 0;
    for (int step = 0; step < 1500; ++step) {
        const int r = static_cast<int>(rng() % 10);
        if (r < 2 && at > 0) {
            ASSERT_TRUE(history.undo(song));
            --at;
            ASSERT_EQ(documentOf(song), states[at]) << "step " << step;
        } else if (r < 3 && at + 1 < states.size()) {
            ASSERT_TRUE(history.redo(song));
            ++at;
            ASSERT_EQ(documentOf(song), states[at]) << "step " << step;
        } else {
            // The values 12 and 19 are mapped to the eraser and 20 to the slur, so every tool code
            // used is one the editor handles.
            in.ToolState = static_cast<std::int16_t>(std::uniform_int_distribution<int>(0, 20)(rng));
            if (in.ToolState == 12 || in.ToolState == 19)
                in.ToolState = kToolEraser;
            if (in.ToolState == 20)
                in.ToolState = kToolSlur;
            in.TimeState = static_cast<std::int16_t>(rng() % 4);
            in.DianState = static_cast<std::int16_t>(static_cast<int>(rng() % 7) - 3);
            in.Is3LianYin = rng() % 8 == 0 ? -1 : 0;
            in.EditRow = static_cast<std::int16_t>(rng() % 2 ? 1 : rng() % 5);
            // The column may go up to EndCOL+1, which exercises writes past the end that add a
            // measure.
            in.EditCOL = static_cast<std::int16_t>(rng() % (song.GequInfo.EndCOL + 2));
            EditOutcome out = history.perform(song, [&] { return in.BianJi(song, view); });
            // A dialog is answered by a separate perform, just as the user's choice would come
            // later, so it is its own step.
            if (out.open == EditOutcome::Open::ChordDialog)
                history.perform(song, [&] { return setChordCell(song, out.column, 96 + 32 * (rng() % 3), 2); });
            if (out.open == EditOutcome::Open::PercussionDialog)
                history.perform(song, [&] { return setPercussionCell(song, out.line, out.column, rng() % 38); });
            if (out.open == EditOutcome::Open::LyricsField)
                history.perform(song, [&] {
                    QString& geci = song.line(3).geci;
                    if (out.measureBegin + 1 < geci.size())
                        geci[out.measureBegin + 1] = QChar(0x4E00 + step);
                });
            const Document now = documentOf(song);
            if (now != states[at]) {
                // A new document drops the states after the current one, mirroring how a new step
                // drops the redo steps. An edit that changes nothing adds no state.
                states.resize(at + 1);
                states.push_back(now);
                ++at;
            }
            // The history must hold exactly one undo step for each state before the current one.
            ASSERT_EQ(history.undoCount(), at) << "step " << step;
            ASSERT_EQ(findLayoutFault(song), std::nullopt) << "step " << step;
        }
    }
    while (history.undo(song))
        --at;
    // Undoing everything must lead back to the starting document, provided the history kept all
    // the steps.
    EXPECT_EQ(documentOf(song), states[0]);
}

} // namespace
} // namespace jy
