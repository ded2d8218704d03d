// Opening a MusicXML score of 1000 measures in 4/4 with four parts, one with
// lyrics (five song lines) and a chord in every measure; and, for scale,
// mscore3 converting the same file to MIDI (when it is installed). The
// process's peak resident memory is reported as a counter.

#include "edit/layout_check.h"
#include "model/song.h"
#include "musicxml/musicxml_import.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>

namespace {

using namespace jy;

constexpr int kMeasures = 1000;
constexpr int kParts = 4;

// All four parts share one attribute block in measure 1. Divisions of 2 make each duration-2 note
// a quarter, so four notes fill 4/4. Octave 5 − p puts part 1 in octave 4 and part 4 in octave 1.
QByteArray longScore()
{
    static const char* steps = "CDEFGAB";
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">"
                                 "<work><work-title>千小节</work-title></work><part-list>");
    for (int p = 1; p <= kParts; ++p)
        xml += QStringLiteral("<score-part id=\"P%1\"><part-name>声部%1</part-name></score-part>").arg(p);
    xml += QStringLiteral("</part-list>");
    for (int p = 1; p <= kParts; ++p) {
        xml += QStringLiteral("<part id=\"P%1\">").arg(p);
        for (int m = 0; m < kMeasures; ++m) {
            xml += QStringLiteral("<measure number=\"%1\">").arg(m + 1);
            if (m == 0)
                xml += QStringLiteral("<attributes><divisions>2</divisions><key><fifths>0</fifths></key>"
                                      "<time><beats>4</beats><beat-type>4</beat-type></time></attributes>"
                                      "<direction><sound tempo=\"100\"/></direction>");
            // Only part 1 carries a chord, with root steps[m % 7], and a lyric on each note.
            if (p == 1)
                xml += QStringLiteral("<harmony><root><root-step>%1</root-step></root><kind>major</kind></harmony>")
                           .arg(QChar::fromLatin1(steps[m % 7]));
            for (int b = 0; b < 4; ++b) {
                // The step steps[(m + b + p) % 7] shifts with measure, beat and part: m = 0, b =
                // 0, p = 1 gives D in octave 4.
                xml += QStringLiteral("<note><pitch><step>%1</step><octave>%2</octave></pitch><duration>2</duration>"
                                      "<voice>1</voice><type>quarter</type>%3</note>")
                           .arg(QChar::fromLatin1(steps[(m + b + p) % 7]))
                           .arg(5 - p)
                           .arg(p == 1 ? QStringLiteral("<lyric number=\"1\"><text>啊</text></lyric>") : QString());
            }
            xml += QStringLiteral("</measure>");
        }
        xml += QStringLiteral("</part>");
    }
    xml += QStringLiteral("</score-partwise>");
    return xml.toUtf8();
}

void peakMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux; dividing by 1024 gives MB.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ImportMusicXml(benchmark::State& state)
{
    const QByteArray score = longScore();
    for (auto _ : state) {
        // Each iteration imports into a fresh Song, so the timing includes building it.
        Song song;
        const MusicXmlImport r = importMusicXmlData(song, score, false, QStringLiteral("long.musicxml"));
        // Any refusal, any warning or any layout fault in the imported song stops the benchmark
        // with the reason as its text.
        if (r.refusal || !r.warnings.empty() || findLayoutFault(song)) {
            // Static so the error text outlives this function's return.
            static std::string why;
            why = (r.refusal ? r.refusal->text : r.warningTexts().join(u' ') + findLayoutFault(song).value_or(QString())).toStdString();
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(song.GequInfo.EndCOL);
    }
    state.counters["score_MB"] = static_cast<double>(score.size()) / (1024.0 * 1024.0);
    peakMemory(state);
}
BENCHMARK(BM_ImportMusicXml)->Unit(benchmark::kMillisecond);

// mscore3 converting the same file to MIDI, timed by hand: the ratio the
// import is compared with.
void BM_MuseScoreConvertsTheSameFile(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("mscore3")).isEmpty()) {
        state.SkipWithError("mscore3 is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString in = dir.filePath("long.musicxml");
    QFile f(in);
    // Writing the score to the temporary file must succeed; any failure aborts the run.
    if (!f.open(QIODevice::WriteOnly) || f.write(longScore()) < 0)
        std::abort();
    f.close();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("mscore3"), {QStringLiteral("-o"), dir.filePath("long.mid"), in});
        // Waits up to 600000 ms (ten minutes); a timeout or a nonzero exit code aborts the run.
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            std::abort();
        // Manual time is the wall time from before the process starts until it finishes.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_MuseScoreConvertsTheSameFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
