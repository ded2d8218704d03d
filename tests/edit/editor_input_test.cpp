/*
 * Drives EditorInput through a small harness that turns scripted keys, clicks, drags and toolbar
 * presses into calls on a one-measure Song. After each script the tests check the rendered melody
 * line, the tool, duration and dot state, the last refusal shown, and that findLayoutFault finds
 * nothing. Every Editor keeps the same Song, PageView and EditorInput across its scripts, so a
 * later script starts from the position, selection and scroll that the earlier ones left. Other
 * tests call the free helpers setChordCell, setPercussionCell and measureStartColumn directly on a
 * Song.
 */
#include "edit/editor_input.h"
#include "edit/layout_check.h"
#include "edit/note_writer.h"
#include "model/song.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace jy {
namespace {

using test::measureCount;
using test::render;
using test::renderMeasure;

// Clicks are placed in the middle of a column, c*180+90 twips, and 10 twips below the top of a
// row, so rounding never lands them on a neighbouring column or row.
constexpr int kColWid = 180;   // twips per column (12 px)
constexpr int kHangGao = 600;  // twips per row

// A 4/4 song of one measure of quarter rests on every line.
struct Editor {
    Song song;
    EditorInput input;
    PageView view;
    // Every click and key result is appended here in order, so lastMessage can search back from
    // the newest one.
    std::vector<EditOutcome> outcomes;

    Editor() { addMeasure(song); }

    void click(int col, int row)
    {
        // A click is a press followed by the release. Only the release produces an EditOutcome.
        input.mouseDown(song, view, col * kColWid + kColWid / 2, row * kHangGao + 10, kColWid, kHangGao);
        outcomes.push_back(input.click(song, view));
    }

    // Space-separated commands: a key ("1", "E", "Sp", "Esc", "Left", ...),
    // "@c,r" a click at page column c and row r, "^c,r" a mouse-down only,
    // "~c" the held mouse moved to page column c, "!" the release (the click),
    // "P:<button>" a palette button, "O:<n>" a dot button by index, "T:<e>" a duration button.
    void run(const std::string& script)
    {
        std::istringstream in(script);
        std::string cmd;
        while (in >> cmd) {
            // "~c" passes only a page x, together with the current HSCROLL. A drag has no row, so
            // the row of the earlier press is the one used.
            if (cmd[0] == '~') {
                const int col = std::stoi(cmd.substr(1));
                input.mouseDrag(song, view, col * kColWid + kColWid / 2, kColWid, view.HSCROLL);
            } else if (cmd == "!") {
                outcomes.push_back(input.click(song, view));
            } else if (cmd[0] == '@' || cmd[0] == '^') {
                // std::stoi stops at the comma, so "@11,1" gives column 11, and the row is read
                // after the comma, giving 1.
                const int col = std::stoi(cmd.substr(1));
                const int row = std::stoi(cmd.substr(cmd.find(',') + 1));
                // "@" presses at the middle of the column and then releases. "^" only presses, at
                // the column's left edge and the row's top, which leaves a later "~" or "!" to
                // finish the gesture.
                if (cmd[0] == '@')
                    click(col, row);
                else
                    input.mouseDown(song, view, col * kColWid, row * kHangGao, kColWid, kHangGao);
            } else if (cmd.rfind("P:", 0) == 0) {
                input.pressPalette(static_cast<PaletteButton>(paletteIndex(cmd.substr(2))));
            } else if (cmd.rfind("O:", 0) == 0) {
                input.pressDot(static_cast<DotButton>(std::stoi(cmd.substr(2))));
            } else if (cmd.rfind("T:", 0) == 0) {
                input.pressDuration(std::stoi(cmd.substr(2)));
            } else {
                EditOutcome out;
                // Every key in a script must be accepted. The scroll the key asks for is copied
                // back into the view, and the page-following tests rely on later commands seeing
                // that new HSCROLL.
                EXPECT_TRUE(input.keyDown(song, view, keyCode(cmd), out)) << cmd;
                view.HSCROLL = out.HSCROLL;
                outcomes.push_back(out);
            }
        }
    }

    static int keyCode(const std::string& k)
    {
        if (k == "Sp") return editkey::Space;
        if (k == "Esc") return editkey::Esc;
        if (k == "Left") return editkey::Left;
        if (k == "Right") return editkey::Right;
        if (k == "Del") return editkey::Delete;
        if (k == "Bs") return editkey::Backspace;
        if (k == "S-Left") return editkey::ShiftLeft;
        if (k == "S-Right") return editkey::ShiftRight;
        if (k == "Up") return editkey::Up;
        if (k == "Down") return editkey::Down;
        // Any other name is passed as its first character, so "1", "E", "F", "." and "-" arrive as
        // their ASCII codes.
        return k[0];
    }

    static int paletteIndex(const std::string& name)
    {
        // The position of a name in this table is cast straight to PaletteButton, so the order
        // must follow the enum. An unknown name fails the test and falls back to index 0.
        static const char* const kNames[] = {"Kong", "Rubber", "Y0", "Y1", "Y2", "Y3", "Y4", "Y5", "Y6", "Y7",
                                             "Y#", "Yb", "YHuanYuan", "YFuDian", "YFuHeng", "YYueQi", "YSuDu",
                                             "YYinLiang", "Y8Du", "Y3LianYin", "YLianYin"};
        for (int i = 0; i < kPaletteButtonCount; ++i)
            if (name == kNames[i])
                return i;
        ADD_FAILURE() << "no button " << name;
        return 0;
    }

    std::string state() const
    {
        // Gives for example "2/0/-3": ToolState, then TimeState, then DianState, the form that
        // ScriptCase::state expects.
        return std::to_string(input.ToolState) + "/" + std::to_string(input.TimeState) + "/"
            + std::to_string(input.DianState);
    }

    std::string lastMessage() const
    {
        // Returns the text of the newest outcome that carries a message, or an empty string if
        // none does. An accepted action after a refusal therefore does not hide the refusal.
        for (auto it = outcomes.rbegin(); it != outcomes.rend(); ++it)
            if (it->message)
                return it->message->text.toStdString();
        return "";
    }
};

struct ScriptCase {
    const char* what;
    const char* script;
    const char* line1;   // line 1 from column 0 to the end
    const char* state;   // ToolState/TimeState/DianState
    const char* message; // the last refusal shown
};

TEST(EditorInput, KeyAndClickScripts)
{
    const ScriptCase cases[] = {
        {"a quarter note by click", "1 @1,1", "| 1 · 0 · 0 · 0 · |", "2/0/0", ""},
        {"the sharp button resets duration and dots", "1 F F E E P:Y#", "| 0 · 0 · 0 · 0 · |", "9/0/0", ""},
        {"E once gives a dot above (attribute 16)", "1 E @1,1", "| 1' · 0 · 0 · 0 · |", "2/0/1", ""},
        {"D three times: three dots below", "1 D D D @1,1", "| 1,,, · 0 · 0 · 0 · |", "2/0/-3", ""},
        {"D four times: no dots", "1 D D D D", "| 0 · 0 · 0 · 0 · |", "2/0/0", ""},
        {"E after D starts from no dots", "1 D D E", "| 0 · 0 · 0 · 0 · |", "2/0/1", ""},
        {"a rest ignores D and E", "0 E D E", "| 0 · 0 · 0 · 0 · |", "1/0/0", ""},
        {"a rest ignores the dot buttons", "0 O:4", "| 0 · 0 · 0 · 0 · |", "1/0/0", ""},
        {"dot buttons for a degree", "2 O:2 @1,1", "| 2,, · 0 · 0 · 0 · |", "3/0/-2", ""},
        {"dot buttons clear the dots of a sign", "1 E 8 O:4", "| 0 · 0 · 0 · 0 · |", "9/0/0", ""},
        {"F cycles the duration", "5 F F F F F", "| 0 · 0 · 0 · 0 · |", "6/1/0", ""},
        {"duration buttons only for rests and notes", "8 T:2", "| 0 · 0 · 0 · 0 · |", "9/0/0", ""},
        {"an eighth by the duration button", "1 T:1 @1,1", "| 1_ 0_ · 0 · 0 · 0 · |", "2/1/0", ""},
        {"Esc clears everything", "4 F E Esc", "| 0 · 0 · 0 · 0 · |", "0/0/0", ""},
        {"Q chooses the eraser", "4 F Q", "| 0 · 0 · 0 · 0 · |", "101/0/0", ""},
        {"9 chooses the flat", "9", "| 0 · 0 · 0 · 0 · |", "10/0/0", ""},
        {"Space on a beat gap writes the next beat", "1 F ^2,1 Sp", "| 0 · 1_ 0_ · 0 · 0 · |", "2/1/0", ""},
        {"Space types eighths note by note", "1 F ^1,1 Sp Sp Sp", "| 1_ 1_ · 1_ 0_ · 0 · 0 · |", "2/1/0", ""},
        {"Space after the song's last note stands where a new measure goes", "3 ^1,1 Sp Sp Sp Sp Sp",
         "| 3 · 3 · 3 · 3 · | 3 · 0 · 0 · 0 · |", "4/0/0", ""},
        {"a click past the end adds a measure", "1 @11,1", "| 0 · 0 · 0 · 0 · | 0 · 0 · 0 · 0 · |", "2/0/0", ""},
        {"a click on the end column writes into a new measure", "1 @10,1", "| 0 · 0 · 0 · 0 · | 1 · 0 · 0 · 0 · |",
         "2/0/0", ""},
        {"the eraser past the end adds a measure", "Q @12,1", "| 0 · 0 · 0 · 0 · | 0 · 0 · 0 · 0 · |", "101/0/0", ""},
        {"the eraser removes a sharp", "1 @3,1 8 @3,1 Q @3,1", "| 0 · 1 · 0 · 0 · |", "101/0/0", ""},
        {"the eraser refuses a note", "1 @3,1 Q @3,1", "| 0 · 1 · 0 · 0 · |", "101/0/0",
         "你不能擦除该音符，但你可以在该位置写上休止符！"},
        {"the eraser refuses a bar line", "Q @0,1", "| 0 · 0 · 0 · 0 · |", "101/0/0",
         "你不能擦除该音符，但你可以在该位置写上休止符！"},
        {"slur twice keeps the tie", "1 @1,1 P:YLianYin @1,1 @1,1", "| 1~ · 0 · 0 · 0 · |", "102/0/0", ""},
        {"slur leaves a rest alone", "P:YLianYin @1,1", "| 0 · 0 · 0 · 0 · |", "102/0/0", ""},
        {"a write on a bar line is refused", "1 @0,1", "| 0 · 0 · 0 · 0 · |", "2/0/0", "你不能在小节线上填写音符！"},
        {"triplet mode writes a triplet of eighths", "P:Y3LianYin 1 F @1,1",
         "| 31_ 31_ 31_ · 0 · 0 · 0 · |", "2/1/0", ""},
        {"triplet mode: F reaches the thirty-second", "P:Y3LianYin 1 F F F @1,1",
         "| 31___ 31___ 31___ 0_ 0__ · 0 · 0 · 0 · |", "2/3/0", ""},
        {"no tool lays the measure out and writes nothing", "@1,1", "| 0 · 0 · 0 · 0 · |", "0/0/0", ""},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh Editor, so no tool state or measure carries over from one case to
        // the next.
        Editor e;
        e.run(c.script);
        EXPECT_EQ(render(e.song, 1, 0, e.song.GequInfo.EndCOL - 1), c.line1);
        EXPECT_EQ(e.state(), c.state);
        EXPECT_EQ(e.lastMessage(), c.message);
        EXPECT_EQ(findLayoutFault(e.song), std::nullopt);
    }
}

TEST(EditorInput, ToolbarStatesMirrorTheChoices)
{
    EditorInput in;
    // While triplet mode is on, duration button 3 is disabled. Pressing it then leaves TimeState
    // at 0.
    in.pressPalette(PaletteButton::Y3LianYin);
    EXPECT_TRUE(in.isPressed(PaletteButton::Y3LianYin));
    EXPECT_FALSE(in.isDurationEnabled(3));
    in.pressPalette(PaletteButton::Y2);
    in.pressDuration(3);  // disabled: nothing changes
    EXPECT_EQ(in.TimeState, 0);
    in.pressDuration(2);
    EXPECT_TRUE(in.isDurationPressed(2));
    EXPECT_TRUE(in.isPressed(PaletteButton::Y2));
    EXPECT_TRUE(in.isPressed(PaletteButton::Y3LianYin));
    in.pressDot(DotButton::S2Dian);
    EXPECT_TRUE(in.isPressed(DotButton::S2Dian));
    EXPECT_EQ(in.attributeByte(), 2 + 32);
    // In triplet mode noteByte carries an extra 64 over the plain value. The toggle below turns 67
    // back into 3.
    EXPECT_EQ(in.noteByte(), 3 + 64);
    in.pressPalette(PaletteButton::Y3LianYin);
    EXPECT_FALSE(in.isPressed(PaletteButton::Y3LianYin));
    EXPECT_TRUE(in.isDurationEnabled(3));
    EXPECT_EQ(in.noteByte(), 3);
    // Turning triplet mode off also clears the dots, so the empty-dot button shows as pressed
    // again.
    EXPECT_TRUE(in.isPressed(DotButton::KongDian));  // the toggle cleared the dots
    EXPECT_EQ(paletteTooltip(PaletteButton::Y7), QString::fromUtf8("音符 7,(按键7）"));
    EXPECT_EQ(dotTooltip(DotButton::X3Dian), QString::fromUtf8("下三点，按键（D）三次"));
    EXPECT_EQ(durationTooltip(3), QString::fromUtf8("按键（F）三次"));
}

struct RowCase {
    const char* what;
    int col;
    int row;
    EditOutcome::Open open;
    int line;
    int measureBegin;
};

TEST(EditorInput, ClicksOnBeatAndLyricsRows)
{
    using Open = EditOutcome::Open;
    const RowCase cases[] = {
        {"chord row, a beat", 3, 0, Open::ChordDialog, 0, -1},
        {"chord row, a beat gap", 2, 0, Open::Nothing, 0, -1},
        {"chord row, the opening bar line", 0, 0, Open::Nothing, 0, -1},
        {"chord row, the bar line between measures", 9, 0, Open::Nothing, 0, -1},
        {"chord row, the final bar line", 18, 0, Open::Nothing, 0, -1},
        {"percussion row, a beat", 10, 2, Open::PercussionDialog, 2, -1},
        {"percussion row, a gap", 11, 2, Open::Nothing, 2, -1},
        {"lyrics row, second measure", 12, 3, Open::LyricsField, 3, 9},
        {"lyrics row, the final bar line", 18, 3, Open::Nothing, 3, -1},
        {"a row whose line is not in use", 3, 4, Open::Nothing, -1, -1},
        {"a row whose line is not in use, past the end", 30, 4, Open::Nothing, -1, -1},
        {"below the last line", 3, 21, Open::Nothing, -1, -1},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e;
        // With a second measure the bar lines are at columns 0, 9 and 18, which makes EndCOL 19.
        addMeasure(e.song);
        e.song.line(2).shuxing = kind::percussion();
        e.song.line(3).shuxing = kind::lyrics();
        e.song.NoteGrid.setCell(0, 3, 96, 5);
        e.song.NoteGrid.setAttr(2, 10, 7);
        // The eraser is chosen so that a click on these rows would show any erasure. Each case
        // checks that nothing changed and no message was raised.
        e.input.ToolState = kToolEraser;  // the tool does not matter off melody rows
        const std::string before = render(e.song, 0, 0, 19) + render(e.song, 2, 0, 19);
        e.click(c.col, c.row);
        const EditOutcome& out = e.outcomes.back();
        EXPECT_EQ(out.open, c.open);
        EXPECT_EQ(out.line, c.line);
        // Even a click at column 30, past the end, must not add a measure on these rows. EndCOL
        // stays 19.
        EXPECT_EQ(e.song.GequInfo.EndCOL, 19);
        EXPECT_FALSE(out.changed);
        EXPECT_FALSE(out.message);
        EXPECT_EQ(render(e.song, 0, 0, 19) + render(e.song, 2, 0, 19), before);
        if (c.open == Open::ChordDialog) {
            EXPECT_EQ(out.note, 96);
            EXPECT_EQ(out.attr, 5);
        }
        if (c.open == Open::PercussionDialog) {
            EXPECT_EQ(out.attr, 7);
        }
        if (c.open == Open::LyricsField) {
            EXPECT_EQ(out.measureBegin, 9);
            EXPECT_EQ(out.measureEnd, 17);
        }
    }
}

TEST(EditorInput, DialogResultsAreWrittenIntoTheCell)
{
    Song song;
    addMeasure(song);
    song.line(2).shuxing = kind::percussion();
    // The helpers return an empty Refusal when they accept, so EXPECT_FALSE means the cell was
    // written. The render shows column 1 holding 214/3.
    EXPECT_FALSE(setChordCell(song, 1, 214, 3));
    EXPECT_FALSE(setChordCell(song, 3, 1, 0));
    EXPECT_EQ(render(song, 0, 0, 8), "| c214/3 · 0 · 0 · 0 ·");
    // Gap columns and the column before the final bar line are refused.
    EXPECT_TRUE(setChordCell(song, 2, 96, 0));   // a gap
    EXPECT_TRUE(setChordCell(song, 8, 96, 0));   // before the final bar line
    EXPECT_FALSE(setPercussionCell(song, 2, 5, 37));
    EXPECT_EQ(render(song, 2, 5, 5), "c1/37");
    EXPECT_TRUE(setPercussionCell(song, 3, 5, 37));  // not a percussion line
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

TEST(EditorInput, EditPositionMovesBySymbolAndThePageFollows)
{
    Editor e;
    // Columns are 0 bar, 1 and 2 eighths, 3 gap, 4 and 5 eighths, 6 gap, 7 rest, 8 gap, 9 rest, 10
    // gap, 11 bar. Right skips the gaps and the closing bar line.
    e.run("1 F ^1,1 Sp Sp Sp");   // | 1_ 1_ · 1_ 0_ · 0 · 0 · |
    // The page shows whole columns HSCROLL to HSCROLL+3. When the position leaves that range the
    // page scrolls until the position is the last whole column, for example column 7 gives HSCROLL
    // 4.
    e.view.pageColumns = 5;      // four whole columns and a cut one
    e.run("^1,1");
    struct Step {
        const char* keys;
        int col;
        int hscroll;
    };
    const Step steps[] = {
        {"Right", 2, 0}, {"Right", 4, 1}, {"Right", 5, 2}, {"Right", 7, 4}, {"Right", 9, 6},
        {"Right", 12, 9},   // past the final bar line: where the next measure goes
        {"Right", 12, 9}, {"Left", 9, 9}, {"Left Left Left", 4, 4}, {"Left Left", 1, 1},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.keys);
        e.run(st.keys);
        EXPECT_EQ(e.input.EditCOL, st.col);
        EXPECT_EQ(e.view.HSCROLL, st.hscroll);
    }
    // The position is a song column: scrolling does not move it.
    e.view.HSCROLL = 6;
    // editColumn stays the song column 1 whatever the scroll. pageColumn subtracts HSCROLL, 1 - 6
    // = -5.
    EXPECT_EQ(e.input.editColumn(e.view), 1);
    EXPECT_EQ(e.input.pageColumn(e.view), -5);
    // Never past the song's end after the song shrank.
    e.input.EditCOL = 40;
    e.input.clampToSong(e.song);
    EXPECT_EQ(e.input.EditCOL, 12);

    // The position starts on row 1, from the earlier "^1,1". Up stops at row 0, so three Downs
    // then reach row 3.
    e.run("Up Up Down Down Down");
    EXPECT_EQ(e.input.EditRow, 3);
    // With VSCROLL 18 only three rows are shown, so Down stops at row 2.
    e.view.VSCROLL = 18;  // rows 0, 1, then line 20 on row 2, the last
    e.run("Up Up Up Down Down Down Down");
    EXPECT_EQ(e.input.EditRow, 2);
}

struct TypingCase {
    const char* what;
    const char* script;
    const char* line1;   // line 1, all measures
    int editCol;         // where the next note goes
    const char* message;
};

TEST(EditorInput, TypingNoteByNote)
{
    // In the first case two measures fill with bar lines at 0, 9 and 18. The next note would go to
    // column 19, past the final bar line. In the refused case the dotted write fails, and the
    // position stays on column 3.
    const TypingCase cases[] = {
        {"a melody of quarters and a dash, from an empty song", "1 Sp 2 Sp 3 Sp 4 Sp 5 Sp Sp Sp - Sp",
         "| 1 · 2 · 3 · 4 · | 5 · 5 · 5 · - · |", 19, ""},
        {"the duration stays until G", "F 1 Sp 2 Sp 3 Sp 4 Sp G 5 Sp",
         "| 1_ 2_ · 3_ 4_ · 5 · 0 · |", 9, ""},
        {"eighths, a dotted quarter, a triplet, rests",
         "F 1 Sp 2 Sp G . 3 Sp F 4 Sp T 5 Sp 6 Sp 7 Sp T 0 Sp Sp",
         "| 1_ 2_ · 3 · . 4_ · 35_ 36_ 37_ · | 0_ 0_ · 0 · 0 · 0 · |", 17, ""},
        {"the augmentation dot is for the next note only", ". 1 Sp F 2 Sp G 3 Sp", "| 1 · . 2_ · 3 · 0 · |", 8, ""},
        {"octave dots are for the next note only", "1 E E Sp Sp D Sp Sp",
         "| 1'' · 1 · 1, · 1 · |", 10, ""},
        {"shorter and shorter, then a quarter from the second 32nd", "1 F F Sp Sp Sp Sp F Sp G Sp",
         "| 1__ 1__ 1__ 1__ · 1___ 1 · · 0_ 0__ 0___ · 0 · |", 10, ""},
        {"a sign before a note, then the note", "8 Sp 4 Sp", "| # 4 · 0 · 0 · 0 · |", 4, ""},
        {"a refused write stays where it is", "1 F F F Sp . 2 Sp",
         "| 1___ 2___ 0__ 0___ 0__ 0___ · 0 · 0 · 0 · |", 3,
         "该位置不能写入附点音符。"},
        {"Delete makes the note at the position a rest", "1 Sp 2 Sp 3 Sp Left Left Del",
         "| 1 · 0 · 3 · 0 · |", 3, ""},
        {"Backspace makes the note before a rest and moves there", "1 Sp 2 Sp 3 Sp Bs Bs",
         "| 1 · 0 · 0 · 0 · |", 3, ""},
        {"Delete takes a sign away", "1 Sp 8 Sp 2 Sp Left Left Del", "| 1 · 2 · 0 · 0 · |", 3, ""},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e;
        // An empty song is picked by finding "empty song" in the description, so renaming that
        // case changes its setup.
        if (std::string(c.what).find("empty song") != std::string::npos) {
            e.song.initGequ();
        }
        e.run(c.script);
        EXPECT_EQ(render(e.song, 1, 0, e.song.GequInfo.EndCOL - 1), c.line1);
        EXPECT_EQ(e.input.EditCOL, c.editCol);
        EXPECT_EQ(e.lastMessage(), c.message);
        EXPECT_EQ(findLayoutFault(e.song), std::nullopt);
    }
}

TEST(EditorInput, MeasuresSelectedCopiedPastedInsertedDeleted)
{
    Editor e;
    e.song.initGequ();
    // Three measures with bar lines at 0, 9, 18 and 27. Measures are numbered from 0 in
    // selectionFirst and selectionLast.
    e.run("1 Sp 2 Sp 3 Sp 4 Sp 5 Sp Sp Sp - Sp 6 Sp Sp Sp Sp");   // | 1 2 3 4 | 5 5 5 - | 6 6 6 6 |
    // Two Shift-Rights from the first measure select measures 0 and 1. selectionText joins their
    // melodies, each followed by a bar line.
    e.run("^1,1 S-Right S-Right");
    EXPECT_EQ(e.input.selectionFirst(), 0);
    EXPECT_EQ(e.input.selectionLast(), 1);
    EXPECT_EQ(e.input.selectionText(e.song).toStdString(), "1 2 3 4 | 5 5 5 - |");
    const MeasureClip clip = e.input.copySelection(e.song);
    // Two more Shift-Rights extend the selection and Shift-Left shrinks it. A plain Right then
    // ends the selection and moves the position on.
    e.run("S-Right S-Right S-Left Right");   // the selection ends; the position moves on
    EXPECT_FALSE(e.input.hasSelection());
    e.input.EditCOL = 21;   // in the third measure
    // Pasting at column 21, in the third measure, puts the clip before that measure. The position
    // moves to 19, the first column of the pasted measures.
    EXPECT_FALSE(e.input.paste(e.song, e.view, clip).message);
    EXPECT_EQ(e.input.EditCOL, 19);
    EXPECT_EQ(melodyText(e.song, 0, 5).toStdString(),
              "1 2 3 4 | 5 5 5 - | 1 2 3 4 | 5 5 5 - | 6 6 6 6 |");
    // The rest measure goes in before the measure at the position, at index 2.
    EXPECT_FALSE(e.input.insertMeasure(e.song, e.view).message);
    EXPECT_EQ(melodyText(e.song, 2, 1).toStdString(), "0 0 0 0 |");
    // Delete with a selection deletes the measures.
    e.run("S-Right S-Right Del");
    EXPECT_EQ(melodyText(e.song, 0, 5).toStdString(), "1 2 3 4 | 5 5 5 - | 5 5 5 - | 6 6 6 6 |");
    EXPECT_FALSE(e.input.hasSelection());
    EXPECT_EQ(findLayoutFault(e.song), std::nullopt);
    // Cut takes the measure at the edit position when nothing is selected.
    e.input.EditCOL = 1;
    // With no selection, the cut takes measure 0, the measure holding column 1.
    e.input.cutSelection(e.song, e.view);
    EXPECT_EQ(melodyText(e.song, 0, 5).toStdString(), "5 5 5 - | 5 5 5 - | 6 6 6 6 |");
    EXPECT_EQ(findLayoutFault(e.song), std::nullopt);
}

TEST(EditorInput, DragSelectsWholeMeasures)
{
    // | 1 2 3 4 | 5 5 5 - | 6 6 6 6 |: bar lines at columns 0, 9, 18 and 27.
    struct Case {
        const char* what;
        const char* script;
        const char* selection;   // "first-last" or "" for none
        const char* melody;
    };
    // The tool "7" writes on a plain click. A gesture only turns into a selection once the held
    // mouse reaches another measure, so a move inside the pressed measure still writes 7 at column
    // 1.
    const Case cases[] = {
        {"a move inside the pressed measure stays a click", "7 ^1,1 ~6 !", "", "7 2 3 4 | 5 5 5 - | 6 6 6 6 |"},
        {"into the next measure", "7 ^1,1 ~10 !", "0-1", "1 2 3 4 | 5 5 5 - | 6 6 6 6 |"},
        {"backwards", "7 ^20,1 ~3 !", "0-2", "1 2 3 4 | 5 5 5 - | 6 6 6 6 |"},
        {"out and back selects the pressed measure alone", "7 ^1,1 ~20 ~4 !", "0-0",
         "1 2 3 4 | 5 5 5 - | 6 6 6 6 |"},
        {"past the song's end: the last measure", "^3,1 ~80 !", "0-2", "1 2 3 4 | 5 5 5 - | 6 6 6 6 |"},
        {"left of the page: its first column", "^12,1 ~-4 !", "0-1", "1 2 3 4 | 5 5 5 - | 6 6 6 6 |"},
        {"a press on a row without a line selects nothing", "7 ^1,20 ~20 !", "", "1 2 3 4 | 5 5 5 - | 6 6 6 6 |"},
        {"the next click ends the selection and writes", "7 ^1,1 ~20 ! @1,1", "", "7 2 3 4 | 5 5 5 - | 6 6 6 6 |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e;
        e.song.initGequ();
        // Esc clears the tools after typing, and outcomes are cleared, so only the case's own
        // gesture is measured.
        e.run("1 Sp 2 Sp 3 Sp 4 Sp 5 Sp Sp Sp - Sp 6 Sp Sp Sp Sp Esc");
        e.outcomes.clear();
        e.run(c.script);
        const std::string sel = e.input.hasSelection()
            ? std::to_string(e.input.selectionFirst()) + "-" + std::to_string(e.input.selectionLast())
            : "";
        EXPECT_EQ(sel, c.selection);
        EXPECT_EQ(melodyText(e.song, 0, 3).toStdString(), c.melody);
        if (e.input.hasSelection())
            EXPECT_EQ(e.input.EditCOL, measureBarColumn(e.song, e.input.SelActive) + 1);
    }

    // Held right of a narrow page: the measure after the columns shown, one
    // more at each report, the page following; held left, back again.
    {
        Editor e;
        e.song.initGequ();
        e.run("1 Sp 2 Sp 3 Sp 4 Sp 5 Sp Sp Sp - Sp 6 Sp Sp Sp Sp Esc");
        e.view.HSCROLL = 0;
        e.view.pageColumns = 12;
        e.run("^1,1 ~30");
        // With 12 page columns, holding right of the page extends the selection by one measure per
        // drag report. The page then scrolls until that measure's closing bar line is the last
        // column shown: 18 - 10 = 8, then 27 - 10 = 17.
        EXPECT_EQ(e.input.selectionLast(), 1);   // columns 0..10 shown: column 11 is in the second
        EXPECT_EQ(e.view.HSCROLL, 8);            // its closing bar line 18 is the last column shown
        e.run("~30");
        EXPECT_EQ(e.input.selectionLast(), 2);
        EXPECT_EQ(e.view.HSCROLL, 17);
        e.run("~30");                             // the song ends: nothing more
        EXPECT_EQ(e.input.selectionLast(), 2);
        EXPECT_EQ(e.view.HSCROLL, 17);
        e.run("~-1");
        EXPECT_EQ(e.input.selectionLast(), 1);
        EXPECT_EQ(e.view.HSCROLL, 9);
        e.run("S-Right");   // the keys extend a dragged selection
        EXPECT_EQ(e.input.selectionFirst(), 0);
        EXPECT_EQ(e.input.selectionLast(), 2);
    }

    // The dragged selection is the one copy, cut and Delete take.
    Editor e;
    e.song.initGequ();
    e.run("1 Sp 2 Sp 3 Sp 4 Sp 5 Sp Sp Sp - Sp 6 Sp Sp Sp Sp Esc");
    // Dragging from column 12 to column 25 selects measures 1 and 2.
    e.run("^12,1 ~25 !");
    EXPECT_EQ(e.input.selectionText(e.song).toStdString(), "5 5 5 - | 6 6 6 6 |");
    e.run("Del");
    EXPECT_EQ(melodyText(e.song, 0, 3).toStdString(), "1 2 3 4 |");
    EXPECT_EQ(findLayoutFault(e.song), std::nullopt);
}

TEST(EditorInput, KeyboardOnlyMelodyAcrossPages)
{
    // Eighths typed one Space each over three measures: the page follows the
    // edit position, a measure is added whenever a note is typed at the end.
    Editor e;
    // Each measure of eight eighths is 13 columns wide: a bar line, eight notes and four gaps. The
    // bar lines fall at 0, 13, 26 and 39.
    e.view.pageColumns = 12;
    // "5 F" chooses degree 5 and eighths. Each later digit changes only the degree, because the
    // duration stays.
    e.run("^1,1 5 F");
    for (int m = 0; m < 3; ++m) {
        e.run(m == 0 ? "5" : m == 1 ? "4" : "3");
        for (int i = 0; i < 8; ++i) {
            e.run("Sp");
            EXPECT_GE(e.input.EditCOL, e.view.HSCROLL);
            // After every Space the position must lie within the 11 whole columns shown.
            EXPECT_LT(e.input.EditCOL, e.view.HSCROLL + 11);
        }
    }
    EXPECT_EQ(e.lastMessage(), "");
    EXPECT_EQ(measureCount(e.song), 3);
    EXPECT_EQ(renderMeasure(e.song, 1, 0), "| 5_ 5_ · 5_ 5_ · 5_ 5_ · 5_ 5_ · |");
    EXPECT_EQ(renderMeasure(e.song, 1, 1), "| 4_ 4_ · 4_ 4_ · 4_ 4_ · 4_ 4_ · |");
    EXPECT_EQ(renderMeasure(e.song, 1, 2), "| 3_ 3_ · 3_ 3_ · 3_ 3_ · 3_ 3_ · |");
    EXPECT_EQ(e.input.editColumn(e.view), 3 * 13 + 1);
    EXPECT_EQ(e.view.HSCROLL, 3 * 13 + 1 - 10);
    EXPECT_EQ(findLayoutFault(e.song), std::nullopt);
}

TEST(EditorInput, PlayFromHereStartsAtTheMeasure)
{
    Song song;
    addMeasure(song);
    addMeasure(song);  // bar lines at 0, 9, 18
    EXPECT_EQ(measureStartColumn(song, 0), 0);
    // measureStartColumn returns the opening bar line of the measure holding the column. A bar
    // line between measures starts its own measure, the final bar line and any column past it
    // belong to the last measure, and an empty song gives 0.
    EXPECT_EQ(measureStartColumn(song, 5), 0);
    EXPECT_EQ(measureStartColumn(song, 9), 9);
    EXPECT_EQ(measureStartColumn(song, 17), 9);
    EXPECT_EQ(measureStartColumn(song, 18), 9);
    EXPECT_EQ(measureStartColumn(song, 500), 9);
    Song empty;
    EXPECT_EQ(measureStartColumn(empty, 3), 0);
}

} // namespace
} // namespace jy
