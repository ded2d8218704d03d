/*
 * Tests rendering of a clock target through FluidSynthOut, either into memory with renderToBuffer
 * or into a WAV file with renderToWav. Each test builds a fresh synthesiser and a ScriptTarget,
 * renders, then reads the interleaved stereo floats with the helpers below. The timing checks
 * expect a message of tick k to sound from frame k × kFramesPerTick, and the length checks expect
 * kSampleRate tail frames after the end tick when no options are given. The file checks cover the
 * 16-bit header and a peak scaled to kWavPeak. The failure checks require that a refused or failed
 * render leaves any earlier file untouched and no stray files beside it.
 */
#include "play/audio/offline_render.h"
#include "script_target.h"
#include "support/file_limit.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <cmath>

namespace jy {
namespace {

using test::ScriptTarget;
using test::timGm;

// Fixture whose only job is to reset the environment before each test.
class OfflineRender : public ::testing::Test {
protected:
    // Runs before every test, so a JIANYUN_SOUNDFONT set by the caller's environment is never seen
    // by the code under test.
    void SetUp() override { qunsetenv("JIANYUN_SOUNDFONT"); }
};

// Largest absolute sample of frames [from, to).
float peak(const RenderedAudio& a, std::int64_t from, std::int64_t to)
{
    // Samples are interleaved left/right, so frames [from, to) are indices 2·from to 2·to; an
    // empty range yields 0.
    float m = 0;
    for (std::int64_t i = 2 * from; i < 2 * to; ++i)
        m = std::max(m, std::abs(a.samples[static_cast<size_t>(i)]));
    return m;
}

double rms(const RenderedAudio& a, std::int64_t from, std::int64_t to)
{
    double sum = 0;
    for (std::int64_t i = 2 * from; i < 2 * to; ++i)
        sum += double(a.samples[size_t(i)]) * a.samples[size_t(i)];
    // Divides by the sample count, twice the frame count: rms(a, 24000, 38400) averages 28800
    // squares.
    return std::sqrt(sum / double(2 * (to - from)));
}

// The synthesiser's output without any voice is not exactly 0 (a tiny
// constant against denormals), but far below this.
constexpr float kSilence = 1e-6f;

// Returns the first frame in which either channel rises above kSilence, or -1 if the whole buffer
// stays below it.
std::int64_t firstSoundingFrame(const RenderedAudio& a)
{
    for (std::int64_t f = 0; f < a.frames(); ++f)
        if (std::abs(a.samples[size_t(2 * f)]) > kSilence || std::abs(a.samples[size_t(2 * f + 1)]) > kSilence)
            return f;
    return -1;
}

// One note on channel 0 with the given program, from tick 10 to 260.
RenderedAudio renderNote(int program, int programChannel = 0)
{
    // The program change goes to programChannel while the note stays on channel 0, so a nonzero
    // programChannel leaves the note's own program unchanged.
    FluidSynthOut synth({timGm()});
    ScriptTarget target(synth,
                        {{0, std::uint8_t(0xC0 | programChannel), std::uint8_t(program), 0},
                         {10, 0x90, 67, 100},
                         {260, 0x80, 67, 0}},
                        300);
    return renderToBuffer(synth, target);
}

// Relative L2 distance of b from a: 0 for identical buffers, 1 when b is silent, 2 when b = -a.
// Buffers of unequal length fail the size check and are compared only over the shorter length.
double relativeDifference(const RenderedAudio& a, const RenderedAudio& b)
{
    EXPECT_EQ(a.samples.size(), b.samples.size());
    double diff = 0, norm = 0;
    for (size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i) {
        diff += std::pow(double(a.samples[i]) - b.samples[i], 2);
        norm += double(a.samples[i]) * a.samples[i];
    }
    return std::sqrt(diff / norm);
}

TEST_F(OfflineRender, NoteSoundsFromTheFrameOfItsTick)
{
    // Ticks that place the note at various offsets, including tick 0 and ticks not aligned to any
    // round frame count.
    for (const long tick : {0L, 1L, 37L, 100L, 333L}) {
        SCOPED_TRACE(tick);
        FluidSynthOut synth({timGm()});
        ASSERT_TRUE(synth.hasSoundFont());
        ScriptTarget target(synth, {{tick, 0x90, 60, 100}, {tick + 250, 0x80, 60, 0}}, tick + 300);
        const RenderedAudio audio = renderToBuffer(synth, target);

        ASSERT_TRUE(audio.complete);
        // clockTick runs for now = 0 … tick+300 and returns false on the last call, so it is
        // called tick+301 times.
        EXPECT_EQ(target.ticks, tick + 301);
        // The end tick times kFramesPerTick, plus kSampleRate frames of default tail.
        EXPECT_EQ(audio.frames(), (tick + 300) * kFramesPerTick + kSampleRate);

        const std::int64_t noteFrame = tick * kFramesPerTick;
        const std::int64_t onset = firstSoundingFrame(audio);
        EXPECT_GE(onset, noteFrame);
        // The onset may fall anywhere in the synthesiser's 64-frame block that holds the note's
        // frame, but never before it.
        EXPECT_LT(onset, noteFrame + 64);
        EXPECT_LT(peak(audio, 0, noteFrame), kSilence);
        // The window skips the first block, so a note that rings is required, not merely a single
        // nonzero sample.
        EXPECT_GT(rms(audio, noteFrame + 64, noteFrame + 4800), 0.003);
    }
}

TEST_F(OfflineRender, SoundFadesAfterNoteOffAndAfterTheEnd)
{
    // A sustained organ note: once released (by its Note Off, or by the end
    // of playback when the target never sent one) it dies away in the tail.
    for (const bool noteOff : {true, false}) {
        SCOPED_TRACE(noteOff);
        FluidSynthOut synth({timGm()});
        std::vector<ScriptTarget::At> script{{0, 0xC0, 19, 0}, {0, 0x90, 60, 100}};
        if (noteOff)
            script.push_back({400, 0x80, 60, 0});
        ScriptTarget target(synth, script, 500);
        // A two-second tail gives the released note room to die away before the last 4800 frames
        // are measured.
        const RenderedAudio audio = renderToBuffer(synth, target, {.tailSeconds = 2.0});
        ASSERT_TRUE(audio.complete);
        // Frames 24000 to 38400 lie well inside the held note in both cases, before tick 400.
        const double held = rms(audio, 24000, 38400);
        const double end = rms(audio, audio.frames() - 4800, audio.frames());
        EXPECT_GT(held, 0.01);
        EXPECT_LT(end, held / 100);
    }
}

TEST_F(OfflineRender, ProgramChangeChangesTheSound)
{
    const RenderedAudio piano = renderNote(0);
    // Two identical renders must match almost exactly, so the 0.5 threshold below measures the
    // program and not noise.
    EXPECT_LT(relativeDifference(piano, renderNote(0)), 1e-6) << "rendering is deterministic";
    // Program 40 sent to channel 1 must not touch the note on channel 0.
    EXPECT_LT(relativeDifference(piano, renderNote(40, 1)), 1e-6) << "other channel's program";
    for (const int program : {40, 56, 73}) {
        SCOPED_TRACE(program);
        EXPECT_GT(relativeDifference(piano, renderNote(program)), 0.5);
    }
}

// Little-endian reader over the raw file bytes; the offsets used below follow the 44-byte
// canonical PCM header.
struct WavFile {
    QByteArray bytes;
    quint32 u32(int at) const
    {
        quint32 v = 0;
        // Builds the value from the highest byte down: bytes 10 00 00 00 give 16.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | quint8(bytes[at + i]);
        return v;
    }
    quint16 u16(int at) const { return quint16(quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8)); }
    // i counts interleaved samples, not frames; sample data begins right after the 44 header
    // bytes.
    qint16 sample(std::int64_t i) const { return qint16(u16(int(44 + 2 * i))); }
};

WavFile readWav(const QString& path)
{
    QFile f(path);
    // A failed open records a test failure and readAll then returns empty bytes, so the later size
    // checks fail instead of crashing.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return {f.readAll()};
}

TEST_F(OfflineRender, WavFileHoldsTheRenderedAudio)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("song.wav");
    const std::vector<ScriptTarget::At> script{{5, 0x90, 64, 90}, {5, 0x91, 48, 90}, {200, 0x80, 64, 0}, {220, 0x81, 48, 0}};

    FluidSynthOut toFile({timGm()});
    ScriptTarget fileTarget(toFile, script, 250);
    // std::nullopt means the file was written without error.
    ASSERT_EQ(renderToWav(toFile, fileTarget, path), std::nullopt);

    FluidSynthOut toMemory({timGm()});
    ScriptTarget memoryTarget(toMemory, script, 250);
    const RenderedAudio audio = renderToBuffer(toMemory, memoryTarget);

    const WavFile wav = readWav(path);
    const std::int64_t frames = 250 * kFramesPerTick + kSampleRate;
    ASSERT_EQ(audio.frames(), frames);
    // Two channels of 16 bits: four bytes per frame after the header.
    ASSERT_EQ(wav.bytes.size(), 44 + frames * 4);
    EXPECT_EQ(wav.bytes.left(4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes of tag and size.
    EXPECT_EQ(wav.u32(4), wav.bytes.size() - 8);
    EXPECT_EQ(wav.bytes.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.u32(16), 16u);
    EXPECT_EQ(wav.u16(20), 1) << "PCM";
    EXPECT_EQ(wav.u16(22), 2) << "channels";
    EXPECT_EQ(wav.u32(24), 48000u);
    EXPECT_EQ(wav.u32(28), 48000u * 4);
    EXPECT_EQ(wav.u16(32), 4) << "block align";
    EXPECT_EQ(wav.u16(34), 16) << "bits";
    EXPECT_EQ(wav.bytes.mid(36, 4), "data");
    EXPECT_EQ(wav.u32(40), frames * 4);

    // The same audio, scaled so that its loudest sample stands at -1 dBFS.
    float peak = 0;
    for (const float x : audio.samples)
        peak = std::max(peak, std::abs(x));
    ASSERT_GT(peak, 0.0f);
    // Maps the loudest float to kWavPeak of full scale, so quieter or louder renders fill the same
    // headroom.
    const double gain = kWavPeak / peak;
    int mismatches = 0;
    int loudest = 0;
    for (std::int64_t i = 0; i < 2 * frames; ++i) {
        const double expected = double(audio.samples[size_t(i)]) * gain * 32767.0;
        // One unit of slack allows for rounding to the nearest 16-bit value.
        mismatches += std::abs(wav.sample(i) - expected) > 1.0;
        loudest = std::max(loudest, std::abs(wav.sample(i)));
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(loudest, std::lround(kWavPeak * 32767.0)) << "-1 dBFS";
}

TEST_F(OfflineRender, FailedRenderLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("song.wav");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    FluidSynthOut synth({timGm()});
    // endTick -1 makes clockTick always return true, so only maxFrames can end this render.
    ScriptTarget endless(synth, {{0, 0x90, 60, 100}}, -1);
    const auto error = renderToWav(synth, endless, path, {.tailSeconds = 1.0, .maxFrames = 2 * kSampleRate});
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_EQ(readWav(path).bytes, "old contents");
    // Only the old file remains: no partial output or other non-hidden file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"song.wav"});

    // The limit also holds when the end comes but the tail would pass it.
    FluidSynthOut synth2({timGm()});
    ScriptTarget shortSong(synth2, {}, 900); // ends at 1.8 s; with the tail 2.8 s
    // The song itself fits within two seconds; the tail pushes it past maxFrames and must still
    // fail.
    EXPECT_TRUE(renderToWav(synth2, shortSong, path, {.tailSeconds = 1.0, .maxFrames = 2 * kSampleRate}).has_value());
    EXPECT_EQ(readWav(path).bytes, "old contents");

    FluidSynthOut synth3({timGm()});
    ScriptTarget fine(synth3, {}, 10);
    const QString nowhere = dir.filePath("missing-folder/song.wav");
    // The folder does not exist, so the output cannot be created.
    const auto why = renderToWav(synth3, fine, nowhere);
    ASSERT_TRUE(why.has_value());
    EXPECT_TRUE(why->startsWith(QStringLiteral("不能写入文件 ") + nowhere + QStringLiteral("："))) << why->toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));

    // A length known beforehand is checked before anything renders.
    FluidSynthOut synth4({timGm()});
    ScriptTarget tooLong(synth4, {}, -1);
    // At the rate where 900 ticks make 1.8 s, 1000 expected ticks already fill the two-second
    // limit.
    EXPECT_EQ(renderToWav(synth4, tooLong, path, {.maxFrames = 2 * kSampleRate, .expectedTicks = 1000}),
              QStringLiteral("乐曲太长，不能写成声音文件。"));
    // No tick ran, proving the check happens before rendering starts.
    EXPECT_EQ(tooLong.ticks, 0);
    EXPECT_EQ(readWav(path).bytes, "old contents");
}

// A write that fails on the way leaves the old file, and the message names
// the file that failed and the system's reason: the temporary floats (twice
// the output's size, beside it) under a size limit; the output itself on a
// full device.
TEST_F(OfflineRender, FailingWriteLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("song.wav");
    const QString full = dir.filePath("full.wav");
    // Writes through this link fail with a full-device error.
    ASSERT_TRUE(QFile::link("/dev/full", full));
    // 100000 bytes sits below the 200000-byte limit of the first case, so only the larger
    // temporary can exceed it.
    const QByteArray old(100000, 'x');
    struct Case {
        const char* what;
        QString path;
        rlim_t limit;
        QString start;
        QString end;
    };
    const Case cases[] = {
        {"temporary file past the size limit", path, 200000, QStringLiteral("不能写入临时文件 %1/.jianyun-").arg(dir.path()),
         QStringLiteral(".floats：文件太大，超出了允许的文件大小。")},
        {"output on a full device", full, RLIM_INFINITY, QStringLiteral("不能写入文件 %1：磁盘已满。").arg(full), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        FluidSynthOut synth({timGm()});
        ScriptTarget target(synth, {{0, 0x90, 60, 100}}, 1000);  // 2 s: 576000 bytes
        std::optional<QString> why;
        {
            // The limit applies only inside this scope, so reading the file back and the next case
            // run without it.
            test::FileSizeLimit limit(c.limit);
            why = renderToWav(synth, target, c.path);
        }
        ASSERT_TRUE(why.has_value());
        EXPECT_TRUE(why->startsWith(c.start)) << why->toStdString();
        EXPECT_TRUE(why->endsWith(c.end)) << why->toStdString();
        // In the second case the output goes to full.wav, so song.wav must still hold the old
        // bytes as well.
        EXPECT_EQ(readWav(path).bytes, old);
        // Hidden entries are listed too, so a leftover dot-named temporary would show up here.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  (QStringList{"full.wav", "song.wav"}));
    }
}

// The temporary floats go beside the output, not where TMPDIR points.
TEST_F(OfflineRender, TemporaryFileBesideTheOutput)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("song.wav");
    const QByteArray saved = qgetenv("TMPDIR");
    // A missing directory in TMPDIR would make any temporary placed there fail.
    qputenv("TMPDIR", QFile::encodeName(dir.filePath("missing")));
    FluidSynthOut synth({timGm()});
    ScriptTarget target(synth, {{0, 0x90, 60, 100}}, 100);
    const auto why = renderToWav(synth, target, path);
    // Restored before the checks so a failed expectation cannot leak the changed TMPDIR into later
    // tests; a null value means it was unset, not empty.
    if (saved.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);
    EXPECT_EQ(why, std::nullopt);
    EXPECT_TRUE(readWav(path).bytes.startsWith("RIFF"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"song.wav"});
}

TEST_F(OfflineRender, WithoutSoundFontNothingIsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("song.wav");
    // The named font file does not exist in the fresh temporary directory.
    FluidSynthOut synth({dir.filePath("none.sf2")});
    ASSERT_FALSE(synth.hasSoundFont());
    ScriptTarget target(synth, {{0, 0x90, 60, 100}}, 100);
    EXPECT_EQ(renderToWav(synth, target, path), QStringLiteral("找不到音色库，不能导出声音。"));
    EXPECT_FALSE(QFile::exists(path));

    // A fresh target starting at tick 0, independent of whatever the first render did to the
    // earlier one.
    ScriptTarget again(synth, {{0, 0x90, 60, 100}}, 100);
    const RenderedAudio audio = renderToBuffer(synth, again);
    EXPECT_TRUE(audio.complete);
    EXPECT_LT(peak(audio, 0, audio.frames()), kSilence);
}

} // namespace
} // namespace jy
