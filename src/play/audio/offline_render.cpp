/*
 * Renders a clock target through a FluidSynthOut faster than real time, into memory or into a
 * 16-bit stereo WAV file. renderOffline drives a TickRenderer in 4800-frame chunks and hands each
 * chunk to a sink callback. It stops when the target's end plus the tail has been written, when
 * maxFrames is reached, or when the sink fails. renderToWav first writes floats to a temporary
 * file to learn the peak, then reads them back, scales them to kWavPeak and writes PCM through
 * WholeFile, committing only after the last chunk.
 */
#include "play/audio/offline_render.h"

#include "play/audio/tick_renderer.h"
#include "model/file_writing.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>

namespace jy {
namespace {

// 50 ticks of 96 frames: 4800 frames, a tenth of a second at 48 kHz.
constexpr int kChunkFrames = 50 * kFramesPerTick;

enum class RenderEnd { Complete, TooLong, SinkFailed };

using Sink = std::function<bool(const float* left, const float* right, int frames)>;

// written counts frames passed to the sink, not frames rendered: the last chunk is cut so the
// output ends exactly at endFrame plus tail.
RenderEnd renderOffline(FluidSynthOut& synth, ClockTarget& target, const RenderOptions& options,
                        const Sink& sink)
{
    // Tail in frames: 1.0 s gives 48000, and a negative tailSeconds becomes 0.
    const std::int64_t tail = std::max<std::int64_t>(0, std::llround(options.tailSeconds * kSampleRate));
    std::vector<float> left(kChunkFrames), right(kChunkFrames);
    TickRenderer renderer(synth);
    renderer.setLog(options.log);
    renderer.setTarget(&target);
    std::int64_t written = 0;
    for (;;) {
        // limit stays -1 while the target runs, so until then only maxFrames can stop the loop.
        std::int64_t limit = renderer.endFrame() >= 0 ? renderer.endFrame() + tail : -1;
        if (limit >= 0 && written >= limit)
            return RenderEnd::Complete;
        if (written >= options.maxFrames)
            return RenderEnd::TooLong;
        renderer.process(left.data(), right.data(), kChunkFrames);
        // Recomputed after process, because the target may have ended inside this chunk and set
        // endFrame.
        limit = renderer.endFrame() >= 0 ? renderer.endFrame() + tail : -1;
        // An end whose tail would pass maxFrames fails at once rather than producing a cut render:
        // endFrame 100000 plus tail 48000 against maxFrames 140000 gives TooLong.
        if (limit > options.maxFrames)
            return RenderEnd::TooLong;
        std::int64_t n = kChunkFrames;
        if (limit >= 0)
            n = std::min(n, limit - written);
        n = std::min(n, options.maxFrames - written);
        // n is 0 when the target ended on this chunk's first frame with no tail; nothing is sent
        // and the next pass completes.
        if (n > 0 && !sink(left.data(), right.data(), static_cast<int>(n)))
            return RenderEnd::SinkFailed;
        written += n;
    }
}

std::int16_t toPcm16(float x) noexcept
{
    // Scaled by 32767 and rounded; the clamp stops out-of-range input from wrapping, so 1.5 gives
    // 32767 and -1.0 gives -32767.
    const long v = std::lrint(static_cast<double>(x) * 32767.0);
    return static_cast<std::int16_t>(std::clamp(v, -32768L, 32767L));
}

void putLe(QByteArray& out, std::uint32_t value, int bytes)
{
    // Lowest byte first: 0x1234 in 2 bytes appends 0x34 then 0x12.
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 44-byte header; the RIFF size, 36 + dataBytes, counts everything after its own first 8 bytes.
// Byte rate 48000 × 2 × 2 = 192000, block align 4, 16 bits per sample.
QByteArray wavHeader(std::uint32_t dataBytes)
{
    constexpr int channels = 2;
    constexpr int bytesPerSample = 2;
    QByteArray h;
    h.append("RIFF");
    putLe(h, 36 + dataBytes, 4);
    h.append("WAVE");
    h.append("fmt ");
    putLe(h, 16, 4);
    putLe(h, 1, 2); // PCM
    putLe(h, channels, 2);
    putLe(h, kSampleRate, 4);
    putLe(h, kSampleRate * channels * bytesPerSample, 4);
    putLe(h, channels * bytesPerSample, 2);
    putLe(h, 8 * bytesPerSample, 2);
    h.append("data");
    putLe(h, dataBytes, 4);
    return h;
}

QString tooLongText()
{
    return QStringLiteral("乐曲太长，不能写成声音文件。");
}

} // namespace

RenderedAudio renderToBuffer(FluidSynthOut& synth, ClockTarget& target, const RenderOptions& options)
{
    RenderedAudio audio;
    // Everything stays in memory, two floats per frame; this sink never fails, so complete is
    // false only after TooLong.
    const RenderEnd end = renderOffline(synth, target, options, [&](const float* l, const float* r, int n) {
        for (int i = 0; i < n; ++i) {
            audio.samples.push_back(l[i]);
            audio.samples.push_back(r[i]);
        }
        return true;
    });
    audio.complete = end == RenderEnd::Complete;
    return audio;
}

std::optional<QString> renderToWav(FluidSynthOut& synth, ClockTarget& target, const QString& path,
                                   const RenderOptions& options)
{
    // Without a SoundFont the render would be silence, so no file is attempted.
    if (!synth.hasSoundFont())
        return QStringLiteral("找不到音色库，不能导出声音。");
    const std::int64_t tail = std::max<std::int64_t>(0, std::llround(options.tailSeconds * kSampleRate));
    // Refused before any rendering when the known length cannot fit: 12,000,000 ticks are
    // 1,152,000,000 frames, beyond the default limit of 1,073,741,814.
    if (options.expectedTicks >= 0 && options.expectedTicks * kFramesPerTick + tail > options.maxFrames)
        return tooLongText();

    // First the audio as floats, and its peak, beside the output (on its
    // file system, not in a small temporary one); a device or FIFO as output
    // has its floats where temporary files go.
    const bool special = isSpecialTarget(path);
    const QString floatsDir = special ? QDir::tempPath() : QFileInfo(path).absolutePath();
    QTemporaryFile floats(floatsDir + QStringLiteral("/.jianyun-XXXXXX.floats"));
    auto floatsFailed = [&](int error) {
        const QString why = writeReasonOf(floats, error);
        return QStringLiteral("不能写入临时文件 %1：%2。").arg(QDir::toNativeSeparators(floats.fileName().isEmpty() ? floatsDir : floats.fileName()), why);
    };
    // errno is cleared before each call whose failure reason is later read from it, so a stale
    // value is not reported.
    errno = 0;
    if (!floats.open()) {
        // A missing output folder is reported as a problem with the output, not with the temporary
        // file.
        if (!special && !QFileInfo(floatsDir).isDir())
            return cannotWriteMessage(path, writeReasonOf(ENOENT)).text;   // the output's folder
        return floatsFailed(errno);
    }
    std::vector<float> block(2 * kChunkFrames);
    float peak = 0;
    std::int64_t frames = 0;
    int floatsError = 0;
    const RenderEnd end = renderOffline(synth, target, options, [&](const float* l, const float* r, int n) {
        for (int i = 0; i < n; ++i) {
            block[2 * static_cast<std::size_t>(i)] = l[i];
            block[2 * static_cast<std::size_t>(i) + 1] = r[i];
            peak = std::max({peak, std::abs(l[i]), std::abs(r[i])});
        }
        frames += n;
        // Two floats per frame: a full chunk of 4800 frames is 38400 bytes.
        const auto bytes = static_cast<qint64>(n) * 2 * static_cast<qint64>(sizeof(float));
        errno = 0;
        if (floats.write(reinterpret_cast<const char*>(block.data()), bytes) == bytes)
            return true;
        floatsError = errno;
        return false;
    });
    if (end == RenderEnd::TooLong)
        return tooLongText();
    if (end == RenderEnd::SinkFailed)
        return floatsFailed(floatsError);
    errno = 0;
    if (!floats.flush() || !floats.seek(0))
        return floatsFailed(errno);

    // Then the file, scaled on the way out.
    const double gain = peak > 0 ? kWavPeak / peak : 1.0;
    WholeFile file(path);
    if (Refusal r = file.open())
        return r->text;
    // Four bytes per frame for two 16-bit samples; under the default maxFrames, frames × 4 + 36
    // still fits in 32 bits.
    const QByteArray header = wavHeader(static_cast<std::uint32_t>(frames * 4));
    if (!file.write(header))
        return file.failure()->text;
    QByteArray pcm(kChunkFrames * 4, Qt::Uninitialized);
    for (std::int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<std::int64_t>(kChunkFrames, frames - done));
        const auto bytes = static_cast<qint64>(n) * 2 * static_cast<qint64>(sizeof(float));
        errno = 0;
        if (floats.read(reinterpret_cast<char*>(block.data()), bytes) != bytes)
            return QStringLiteral("不能读回临时文件 %1：%2。").arg(QDir::toNativeSeparators(floats.fileName()), writeReasonOf(floats, errno));
        char* p = pcm.data();
        for (int i = 0; i < 2 * n; ++i) {
            const float x = static_cast<float>(block[static_cast<std::size_t>(i)] * gain);
            // Cast to unsigned so the shifts see two's-complement bits: -1 becomes 0xFFFF, written
            // as 0xFF 0xFF.
            const auto v = static_cast<std::uint16_t>(toPcm16(x));
            *p++ = static_cast<char>(v & 0xFF);
            *p++ = static_cast<char>(v >> 8);
        }
        if (!file.write(QByteArrayView(pcm.constData(), n * 4)))
            return file.failure()->text;
        done += n;
    }
    // Every earlier return skips this commit, so a half-written output is never put in place.
    if (Refusal r = file.commit())
        return r->text;
    return std::nullopt;
}

} // namespace jy
