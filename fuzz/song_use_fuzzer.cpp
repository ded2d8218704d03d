// Opens arbitrary bytes as a song and, when the file is accepted, uses the
// song as the program would: walks every line, draws it (window pages and the
// printed score), exports it as MIDI, writes notes and runs the arrangers. Besides crashes and sanitizer reports it
// checks that a song whose measures were laid out right stays so after every
// write and every arranger.

#include "arrange/auto_bass.h"
#include "arrange/auto_chords.h"
#include "arrange/auto_percussion.h"
#include "arrange/smart_chords.h"
#include "edit/layout_check.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"
#include "play/player.h"
#include "view/print_score.h"
#include "view/score_renderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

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

// Draws window pages at a few positions and the first and last printed pages.
void drawSong(const Song& song)
{
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "song_use_fuzzer";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    QImage page(640, 480, QImage::Format_RGB32);
    const int end = song.GequInfo.EndCOL;
    for (const auto& [F, V] : {std::pair{0, 0}, std::pair{end / 2, 7}, std::pair{end - 3, 16}, std::pair{kMaxCol - 5, 19}}) {
        QPainter painter(&page);
        view::drawScorePage(painter, song, view::scoreMetrics(), view::PageSpec{F, V, 640 * 15, 480 * 15});
    }
    const view::PrintedScore score(song);
    QImage printed(200, 283, QImage::Format_RGB32);
    for (int p : {0, score.pageCount() - 1}) {
        QPainter painter(&printed);
        painter.scale(200 / score.pageSize().width(), 200 / score.pageSize().width());
        score.drawPage(painter, p);
    }
}

// Checks the layout after an operation on a song that was laid out right.
void checkAfter(const Song& song, bool laidOut, const char* what)
{
    if (!laidOut)
        return;
    if (auto fault = findLayoutFault(song))
        fail(what, fault);
}

// FNV-1a: the same on every machine, so a saved input replays the same writes.
std::uint32_t inputHash(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

} // namespace

// Fontconfig keeps its caches until the process ends; those are not our leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Song* song = new Song;
    song->initGequ();
    if (decodeGequ(*song, QByteArrayView(data, qsizetype(size))))
        return 0;

    walkLines(*song);
    drawSong(*song);
    bool laidOut = !findLayoutFault(*song).has_value();
    {
        Player player(*song, nullptr);
        player.renderMidi();
    }

    // Writes chosen by a generator seeded with the whole input, so that any
    // change to the input changes them.
    std::mt19937 rng(inputHash(data, size));
    for (int i = 0; i < 12; ++i) {
        const int line = 1 + int(rng() % 20);
        const int col = int(rng() % std::uint32_t(song->GequInfo.EndCOL + 4));
        const auto myin = static_cast<std::uint8_t>(rng() % 19 + (rng() % 5 == 0 ? kTripletFlag : 0));
        const auto mtime = static_cast<std::uint8_t>(rng() & 0xB3);
        song->line(line).writeYin(col, myin, mtime);
        checkAfter(*song, laidOut, "a write broke the layout");
    }

    auto_peizhi_hexian(*song);
    checkAfter(*song, laidOut, "automatic chords broke the layout");
    zhineng_peizhi_hexian(*song);
    checkAfter(*song, laidOut, "smart chords broke the layout");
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
