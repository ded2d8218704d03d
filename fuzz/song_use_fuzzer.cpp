// Opens arbitrary bytes as a song and, when the file is accepted, uses the
// song as the program would: walks every line, exports it as MIDI, writes a
// few notes and runs the arrangers. Besides crashes and sanitizer reports it
// checks that a song whose measures were laid out right stays so after every
// write and every arranger.

#include "arrange/auto_bass.h"
#include "arrange/auto_chords.h"
#include "arrange/auto_percussion.h"
#include "edit/layout_check.h"
#include "model/song.h"
#include "model/song_file.h"
#include "play/player.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace jy;

void fail(const char* what, const std::optional<QString>& fault)
{
    std::fprintf(stderr, "song use fuzzer: %s: %s\n", what, fault ? qPrintable(*fault) : "");
    std::abort();
}

void walkLines(const Song& song)
{
    long sum = 0;
    for (int l = 0; l < kLineCount; ++l) {
        const track& t = song.line(l);
        for (int c = 0; c <= song.GequInfo.EndCOL && c <= kMaxCol; ++c)
            sum += t.getTime(c) + t.IsYinPlay(c) + t.getYinGao(c);
        sum += t.nextYin(0) + t.getXiaoJieEnd(0) + t.getDiaoPianYi();
    }
    if (sum == 42)
        std::fputc(' ', stderr);   // keeps the walk from being optimised away
}

// Checks the layout after an operation on a song that was laid out right.
void checkAfter(const Song& song, bool laidOut, const char* what)
{
    if (!laidOut)
        return;
    if (auto fault = findLayoutFault(song))
        fail(what, fault);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Song* song = new Song;
    song->initGequ();
    if (decodeGequ(*song, QByteArrayView(data, qsizetype(size))))
        return 0;

    walkLines(*song);
    bool laidOut = !findLayoutFault(*song).has_value();
    {
        Player player(*song, nullptr);
        player.renderMidi();
    }

    // A few writes chosen by the input's first bytes.
    for (std::size_t i = 0; i + 4 <= size && i < 32; i += 4) {
        const int line = 1 + data[i] % 20;
        const int col = (data[i + 1] * 7 + data[i + 2]) % (song->GequInfo.EndCOL + 4);
        const auto myin = static_cast<std::uint8_t>(data[i + 3] % 19 + ((data[i + 2] & 0x80) ? 64 : 0));
        const auto mtime = static_cast<std::uint8_t>(data[i + 2] & 0xB3);
        song->line(line).writeYin(col, myin, mtime);
        checkAfter(*song, laidOut, "a write broke the layout");
    }

    auto_peizhi_hexian(*song);
    checkAfter(*song, laidOut, "automatic chords broke the layout");
    auto_peizhi_dishengbu(*song);
    checkAfter(*song, laidOut, "the automatic bass line broke the layout");
    auto_peizhi_daji(*song);
    checkAfter(*song, laidOut, "automatic percussion broke the layout");
    {
        Player player(*song, nullptr);
        player.renderMidi();
    }
    return 0;
}
