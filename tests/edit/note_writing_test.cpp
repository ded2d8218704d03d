#include "edit/layout_check.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

namespace jy {
namespace {

using test::renderMeasure;
using test::typeInto;

TEST(NoteWriting, FirstNoteAddsMeasure)
{
    Song song;
    typeInto(song, 1, 0, "1");
    EXPECT_EQ(renderMeasure(song, 1, 0), "| 1 · 0 · 0 · 0 · |");
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

} // namespace
} // namespace jy
