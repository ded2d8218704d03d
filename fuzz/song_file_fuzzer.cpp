// Feeds arbitrary bytes to the song file reader. Besides crashes and
// sanitizer reports it checks that:
//  - a refused file leaves the song exactly as it was, with one of the two
//    open messages;
//  - an accepted file gives a song that the writer can store, and whose file
//    reads back and writes again to the very same bytes.

#include "song_compare.h"
#include "model/song.h"
#include "model/song_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace jy;

void fail(const char* what)
{
    std::fprintf(stderr, "song file fuzzer: %s\n", what);
    std::abort();
}

// A song with a little of everything, the state each input is opened into.
void buildBase(Song& song)
{
    song.GequInfo.MingCheng = QStringLiteral("底");
    song.line(1).writeYin(1, 3, 1);
    song.line(3).shuxing = kind::lyrics();
    song.line(3).geci = QStringLiteral("｜甲乙丙丁");
    song.line(2).shuxing = kind::percussion();
    song.line(7).Volume = 55;
    song.GequFile = QStringLiteral("base.MUS");
}

struct State {
    Song base;
    Song work;
    Song again;
    bool workChanged = false;
    State()
    {
        buildBase(base);
        buildBase(work);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static State* state = new State;
    State& s = *state;
    if (s.workChanged) {
        s.work.initGequ();
        buildBase(s.work);
        s.workChanged = false;
    }

    const QByteArrayView input(data, qsizetype(size));
    if (const Refusal r = decodeGequ(s.work, input)) {
        if (*r != cannotOpenMessage() && *r != wrongFormatMessage())
            fail("unexpected message");
        if (!fuzz::sameSong(s.work, s.base))
            fail("a refused file changed the song");
        return 0;
    }
    s.workChanged = true;

    const std::optional<QByteArray> first = encodeGequ(s.work, s.work.GequInfo.MingCheng);
    if (!first)
        fail("an opened song cannot be written");
    if (decodeGequ(s.again, *first))
        fail("a written song is refused");
    const std::optional<QByteArray> second = encodeGequ(s.again, s.again.GequInfo.MingCheng);
    if (!second || *second != *first)
        fail("writing the song read back gives other bytes");
    return 0;
}
