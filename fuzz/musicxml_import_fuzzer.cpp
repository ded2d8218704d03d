// Feeds arbitrary bytes to the MusicXML importer (as a score, or as an .mxl
// archive when they start like a zip). Besides crashes and sanitizer reports
// it checks that:
//  - a refused score leaves the open song exactly as it was, with a message
//    that names the file;
//  - an accepted score gives a song whose layout holds and that the song
//    file can store;
//  - every warning counts at least one change.

#include "song_compare.h"
#include "edit/layout_check.h"
#include "model/song.h"
#include "model/song_file.h"
#include "musicxml/musicxml_import.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace jy;

void fail(const char* what)
{
    std::fprintf(stderr, "musicxml import fuzzer: %s\n", what);
    std::abort();
}

void buildBase(Song& song)
{
    song.GequInfo.MingCheng = QStringLiteral("底");
    song.line(1).writeYin(1, 3, 1);
    song.line(3).shuxing = kind::lyrics();
    song.line(3).geci = QStringLiteral("｜甲乙丙丁");
    song.GequFile = QStringLiteral("base.MUS");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Song* base = [] {
        auto* s = new Song;
        buildBase(*s);
        return s;
    }();
    Song work;
    buildBase(work);
    const QByteArrayView input(data, qsizetype(size));
    const bool mxl = input.size() >= 2 && input[0] == 'P' && input[1] == 'K';
    const MusicXmlImport r = importMusicXmlData(work, input, mxl, QStringLiteral("fuzz.musicxml"));
    if (r.refusal) {
        if (!r.refusal->text.contains(QStringLiteral("fuzz.musicxml")))
            fail("a refusal does not name the file");
        if (!fuzz::sameSong(work, *base))
            fail("a refused score changed the song");
        return 0;
    }
    if (findLayoutFault(work))
        fail("an imported song breaks the measure layout");
    if (!encodeGequ(work, work.GequInfo.MingCheng))
        fail("an imported song cannot be stored");
    for (const ImportWarning& w : r.warnings) {
        if (w.count < 1 || w.what.isEmpty())
            fail("an empty warning");
    }
    return 0;
}
