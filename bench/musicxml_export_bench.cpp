// MusicXML export of a 1000-measure song of five lines (chords with
// patterns, a melody, a bass melody, percussion, lyrics): time and peak
// memory, and mscore3 converting the same file to MIDI in the same run for
// comparison (skipped when mscore3 is missing).

#include "long_song.h"
#include "musicxml/musicxml_export.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// The process environment, handed to posix_spawn so the child inherits it, including the setenv
// below.
extern char** environ;

namespace {

using namespace jy;

constexpr int kMeasures = 1000;

Song& fiveLineSong()
{
    // Built once on the first call and released from its unique_ptr, so both benchmarks share one
    // song that is never destroyed.
    static Song* song = [] {
        Song* s = bench::makeArrangedSong(kMeasures).release();
        s->line(4).shuxing = kind::lyrics();
        s->line(4).geci = QString(s->GequInfo.EndCOL + 1, QChar(0x3000));
        for (int c = 1; c < s->GequInfo.EndCOL; ++c)
            if ((s->NoteGrid.note(1, c) & kCodeMask) >= kDegree1 && (s->NoteGrid.note(1, c) & kCodeMask) <= kDegree7)
                s->line(4).geci[c] = QChar(u'啦');
        return s;
    }();
    return *song;
}

// Mean seconds per export, set by BM_ExportMusicXml. BM_MuseScoreToMidi divides by it, and omits
// the ratio while it is still zero.
double exportSeconds = 0;

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_ExportMusicXml(benchmark::State& state)
{
    const Song& song = fiveLineSong();
    // Growth is the rise of the high-water mark. It stays zero when the export never exceeds the
    // peak reached before it.
    const long before = peakKb();
    qsizetype bytes = 0;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QByteArray xml = exportMusicXml(song);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bytes = xml.size();
        benchmark::DoNotOptimize(xml);
    }
    exportSeconds = total / static_cast<double>(state.iterations());
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_growth_MB"] = static_cast<double>(peakKb() - before) / 1024.0;
}
BENCHMARK(BM_ExportMusicXml)->Unit(benchmark::kMillisecond)->UseRealTime();

// mscore3 -o out.mid in.musicxml on the same export, in a child process.
void BM_MuseScoreToMidi(benchmark::State& state)
{
    const QString mscore = QStandardPaths::findExecutable(QStringLiteral("mscore3"));
    if (mscore.isEmpty()) {
        state.SkipWithError("mscore3 is not installed (Debian musescore3)");
        return;
    }
    QTemporaryDir dir;
    const QString xml = dir.filePath(QStringLiteral("long.musicxml"));
    const QString mid = dir.filePath(QStringLiteral("long.mid"));
    if (exportMusicXmlFile(fiveLineSong(), xml)) {
        state.SkipWithError("export failed");
        return;
    }
    // Runs mscore3 with the offscreen Qt platform. The change applies to this process's
    // environment and so reaches the child through environ.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    long childPeak = 0;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const QByteArray prog = mscore.toLocal8Bit(), out = mid.toLocal8Bit(), in = xml.toLocal8Bit();
        char* argv[] = {const_cast<char*>(prog.constData()), const_cast<char*>("-o"), const_cast<char*>(out.constData()),
                        const_cast<char*>(in.constData()), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("mscore3 did not start");
            return;
        }
        int status = 0;
        rusage u{};
        // wait4 returns the child's own resource usage, so ru_maxrss here is mscore3's peak, not
        // this process's.
        wait4(pid, &status, 0, &u);
        childPeak = std::max(childPeak, u.ru_maxrss);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A nonzero exit status, an abnormal end or a missing MIDI file stops the benchmark.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !QFile::exists(mid)) {
            state.SkipWithError("mscore3 failed");
            return;
        }
    }
    state.counters["peak_MB"] = static_cast<double>(childPeak) / 1024.0;
    if (exportSeconds > 0)
        state.counters["times_export"] = total / static_cast<double>(state.iterations()) / exportSeconds;
}
BENCHMARK(BM_MuseScoreToMidi)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
