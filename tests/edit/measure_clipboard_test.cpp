#include "edit/history.h"
#include "edit/layout_check.h"
#include "edit/measure_clipboard.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

namespace jy {
namespace {

using test::renderMeasure;

// Line 1's measures, and line 2's lyrics of each measure's notes.
std::string melody(const Song& song)
{
    // Each rendered measure begins and ends with a bar line, so every measure after the first
    // drops its first character, the "|" it shares with the measure before it; the result reads
    // like "| 1 1 5 5 | 6 6 5 - |" with gap columns.
    std::string out;
    for (int m = 0; m < measureCountOf(song); ++m)
        out += renderMeasure(song, 1, m).substr(m == 0 ? 0 : 1);
    return out;
}

TEST(MeasureClipboard, CopyPasteCutInsertDeleteWithUndo)
{
    Song song;
    ASSERT_FALSE(OpenGequ(song, QStringLiteral(JY_EXAMPLES_DIR "/xiaoxingxing.MUS")));
    History history(song);
    const int measures = measureCountOf(song);
    const std::string before = melody(song);
    const QString lyricsBefore = song.line(2).geci;
    const auto chordOf = [&](int m) { return song.NoteGrid.note(0, measureBarColumn(song, m) + 1); };
    const std::uint8_t chord0 = chordOf(0);
    const std::uint8_t chord1 = chordOf(1);

    // Copy measures 0 and 1, paste them before measure 2.
    const MeasureClip clip = copyMeasures(song, 0, 2);
    // The clip records how many measures it holds; its width in columns is checked against the
    // lyrics growth below.
    EXPECT_EQ(clip.measures, 2);
    EXPECT_EQ(melodyText(song, 0, 2).toStdString(), "1 1 5 5 | 6 6 5 - |");
    EXPECT_FALSE(history.perform(song, [&] { return insertMeasures(song, 2, clip); }));
    EXPECT_EQ(measureCountOf(song), measures + 2);
    EXPECT_EQ(renderMeasure(song, 1, 2), renderMeasure(song, 1, 0));
    EXPECT_EQ(renderMeasure(song, 1, 3), renderMeasure(song, 1, 1));
    EXPECT_EQ(chordOf(2), chord0);
    EXPECT_EQ(chordOf(3), chord1);
    const int a2 = measureBarColumn(song, 2);
    const int a4 = measureBarColumn(song, 4);
    // The pasted measures' lyrics must equal the lyrics of measures 0 and 1, which start at column
    // 1 right after the opening bar line.
    EXPECT_EQ(song.line(2).geci.mid(a2 + 1, a4 - a2 - 1), lyricsBefore.mid(1, a4 - a2 - 1));
    // The lyrics text grows by exactly the clip's width, so the lyrics stay one place per column.
    EXPECT_EQ(song.line(2).geci.size(), lyricsBefore.size() + clip.width);
    EXPECT_EQ(findLayoutFault(song), std::nullopt);

    // One undo step takes the paste back whole.
    EXPECT_TRUE(history.undo(song));
    EXPECT_EQ(melody(song), before);
    EXPECT_EQ(song.line(2).geci, lyricsBefore);

    // Cut = copy + delete; insert an empty measure; delete it again.
    const MeasureClip cut = copyMeasures(song, 1, 1);
    history.perform(song, [&] { deleteMeasures(song, 1, 1); });
    EXPECT_EQ(measureCountOf(song), measures - 1);
    // With measure 1 deleted, the old measure 2 ("4 4 3 3") moves up to second place.
    EXPECT_EQ(melodyText(song, 0, 2).toStdString(), "1 1 5 5 | 4 4 3 3 |");
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
    EXPECT_FALSE(history.perform(song, [&] { return insertMeasures(song, 0, cut); }));
    EXPECT_EQ(melodyText(song, 0, 2).toStdString(), "6 6 5 - | 1 1 5 5 |");
    EXPECT_FALSE(history.perform(song, [&] { return insertEmptyMeasure(song, measureCountOf(song)); }));
    EXPECT_EQ(renderMeasure(song, 1, measureCountOf(song) - 1), "| 0 · 0 · 0 · 0 · |");
    // The cut measure was removed and then put back, so only the new empty 4/4 measure's nine
    // columns remain as growth.
    EXPECT_EQ(song.line(2).geci.size(), lyricsBefore.size() + 9);
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
    // Undo every step performed above; the song must come back to the file as opened.
    while (history.canUndo())
        history.undo(song);
    EXPECT_EQ(melody(song), before);
    EXPECT_EQ(song.line(2).geci, lyricsBefore);
}

TEST(MeasureClipboard, RefusedPastesChangeNothing)
{
    Song song;
    test::typeInto(song, 1, 0, "1 2 3 4");
    const MeasureClip one = copyMeasures(song, 0, 1);
    // Fill the song close to its maximum length.
    while (song.GequInfo.EndCOL + one.width <= kMaxEndCol)
        ASSERT_FALSE(insertMeasures(song, 0, one));
    const int end = song.GequInfo.EndCOL;
    const NoteGridData grid = song.NoteGrid;
    const Refusal r = insertMeasures(song, 1, one);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, QStringLiteral("乐曲已达到最大长度，不能再写入音符！"));
    EXPECT_EQ(song.GequInfo.EndCOL, end);
    EXPECT_TRUE(song.NoteGrid == grid);

    // A 4/4 clip pasted into a 3/4 song (JiePai 1) is refused and the song keeps its single
    // measure.
    Song threeFour;
    threeFour.GequInfo.JiePai = 1;
    test::typeInto(threeFour, 1, 0, "1 2 3");
    EXPECT_TRUE(insertMeasures(threeFour, 0, one));
    EXPECT_EQ(measureCountOf(threeFour), 1);
}

} // namespace
} // namespace jy
