#include "accomp/banzou_tables.h"
#include "arrange/auto_bass.h"
#include "arrange/auto_chords.h"
#include "arrange/auto_percussion.h"
#include "arrange_fixture.h"
#include "model/note_codes.h"

namespace jy {
namespace {

using test::beatColumn;
using test::measureCount;
using test::measureStart;
using test::typeMeasures;

// Chords, bass line and percussion in that order, as the menu runs them.
TEST(ArrangeAll, KeepsTheLayoutAndTheBassUnderItsChords)
{
    struct Case {
        const char* what;
        int jiePai;
        int key;
        std::vector<std::string> melody;
        std::vector<std::string> second;  // line 2, a second melody line, or none
    };
    const Case cases[] = {
        {"4/4 in G", 0, 7,
         {"# 4 5 6 7", "1' 7_ 6_ 5 . 4_", "3 5 - 5~", "5 31_ 32_ 33_ 2 1", "1 - - -"}, {}},
        {"3/4 in flat E", 1, 0x25,
         {"5 3 5", "6 . 5_ 3", "b 7, 1 2", "1 - -"}, {"1 - -", "0 0 1", "2 - -", "1 - -"}},
        {"2/4 in A", 2, 1, {"6, 1_ 3_", "n 4 3", "2 7,", "6, -"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song song;
        song.GequInfo.JiePai = static_cast<std::int16_t>(c.jiePai);
        song.GequInfo.Diao = static_cast<std::int16_t>(c.key);
        typeMeasures(song, 1, c.melody);
        if (!c.second.empty()) {
            song.line(2).shuxing = kind::melody();
            typeMeasures(song, 2, c.second);
        }
        ASSERT_EQ(findLayoutFault(song), std::nullopt);

        auto_peizhi_hexian(song);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
        ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
        ASSERT_EQ(auto_peizhi_daji(song), std::nullopt);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);

        const int bass = 3;
        const int drums = c.second.empty() ? 2 : 4;
        ASSERT_EQ(song.line(bass).name, bassLineName());
        ASSERT_EQ(song.line(drums).shuxing, kind::percussion());
        EXPECT_NE(song.NoteGrid.attr(drums, beatColumn(song, 0)), 0);
        // Arranging must neither add nor drop measures, so the count still equals the number of
        // typed measures.
        ASSERT_EQ(measureCount(song), static_cast<int>(c.melody.size()));
        for (int m = 0; m < measureCount(song); ++m) {
            SCOPED_TRACE(m);
            const std::uint8_t chord = song.NoteGrid.note(0, beatColumn(song, m));
            ASSERT_GT(chord, 30);
            // The scan starts after the measure's first column and skips cells that are neither
            // rest nor note, such as a sign column, to reach the bass note.
            int col = measureStart(song, m) + 1;
            while (!isRestOrNote(song.NoteGrid.note(bass, col)))
                ++col;
            const track& line = song.line(bass);
            int sounding = line.getYinGao(col) + line.getDiaoPianYi();
            const std::uint8_t sign = song.NoteGrid.note(bass, col - 1);
            sounding += sign == kSharp ? 1 : sign == kFlat ? -1 : 0;
            EXPECT_EQ(sounding, banzouTables().ChordVoicing(5, chord) - 12);
        }
    }
}

} // namespace
} // namespace jy
