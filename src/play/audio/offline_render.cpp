#include "play/audio/offline_render.h"

#include "play/audio/tick_renderer.h"
#include "play/file_writing.h"

#include <QByteArray>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <functional>

namespace jy {
namespace {

constexpr int kChunkFrames = 50 * kFramesPerTick;

enum class RenderEnd { Complete, TooLong, SinkFailed };

using Sink = std::function<bool(const float* left, const float* right, int frames)>;

RenderEnd renderOffline(FluidSynthOut& synth, ClockTarget& target, const RenderOptions& options,
                        const Sink& sink)
{
    const std::int64_t tail = std::max<std::int64_t>(0, std::llround(options.tailSeconds * kSampleRate));
    std::vector<float> left(kChunkFrames), right(kChunkFrames);
    TickRenderer renderer(synth);
    renderer.setLog(options.log);
    renderer.setTarget(&target);
    std::int64_t written = 0;
    for (;;) {
        std::int64_t limit = renderer.endFrame() >= 0 ? renderer.endFrame() + tail : -1;
        if (limit >= 0 && written >= limit)
            return RenderEnd::Complete;
        if (written >= options.maxFrames)
            return RenderEnd::TooLong;
        renderer.process(left.data(), right.data(), kChunkFrames);
        limit = renderer.endFrame() >= 0 ? renderer.endFrame() + tail : -1;
        if (limit > options.maxFrames)
            return RenderEnd::TooLong;
        std::int64_t n = kChunkFrames;
        if (limit >= 0)
            n = std::min(n, limit - written);
        n = std::min(n, options.maxFrames - written);
        if (n > 0 && !sink(left.data(), right.data(), static_cast<int>(n)))
            return RenderEnd::SinkFailed;
        written += n;
    }
}

std::int16_t toPcm16(float x) noexcept
{
    const long v = std::lrint(static_cast<double>(x) * 32767.0);
    return static_cast<std::int16_t>(std::clamp(v, -32768L, 32767L));
}

void putLe(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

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
    if (!synth.hasSoundFont())
        return QStringLiteral("找不到音色库，不能导出声音。");
    const std::int64_t tail = std::max<std::int64_t>(0, std::llround(options.tailSeconds * kSampleRate));
    if (options.expectedTicks >= 0 && options.expectedTicks * kFramesPerTick + tail > options.maxFrames)
        return tooLongText();

    // First the audio as floats, and its peak.
    QTemporaryFile floats;
    if (!floats.open())
        return cannotWriteMessage(floats.fileName(), floats.errorString()).text;
    std::vector<float> block(2 * kChunkFrames);
    float peak = 0;
    std::int64_t frames = 0;
    const RenderEnd end = renderOffline(synth, target, options, [&](const float* l, const float* r, int n) {
        for (int i = 0; i < n; ++i) {
            block[2 * static_cast<std::size_t>(i)] = l[i];
            block[2 * static_cast<std::size_t>(i) + 1] = r[i];
            peak = std::max({peak, std::abs(l[i]), std::abs(r[i])});
        }
        frames += n;
        const auto bytes = static_cast<qint64>(n) * 2 * static_cast<qint64>(sizeof(float));
        return floats.write(reinterpret_cast<const char*>(block.data()), bytes) == bytes;
    });
    if (end == RenderEnd::TooLong)
        return tooLongText();
    // The floats are written where temporary files go: a full disk there
    // is reported as the output's failure, with the system's reason.
    if (end == RenderEnd::SinkFailed || !floats.flush() || !floats.seek(0))
        return cannotWriteMessage(path, writeErrorOf(floats, path)).text;

    // Then the file, scaled on the way out.
    const double gain = peak > 0 ? kWavPeak / peak : 1.0;
    QSaveFile file(path);
    if (Refusal r = openForWriting(file, path))
        return r->text;
    auto failed = [&](const QString& why) {
        file.cancelWriting();
        return cannotWriteMessage(path, why).text;
    };
    const QByteArray header = wavHeader(static_cast<std::uint32_t>(frames * 4));
    if (file.write(header) != header.size())
        return failed(writeErrorOf(file, path));
    QByteArray pcm(kChunkFrames * 4, Qt::Uninitialized);
    for (std::int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<std::int64_t>(kChunkFrames, frames - done));
        const auto bytes = static_cast<qint64>(n) * 2 * static_cast<qint64>(sizeof(float));
        if (floats.read(reinterpret_cast<char*>(block.data()), bytes) != bytes)
            return failed(floats.errorString());
        char* p = pcm.data();
        for (int i = 0; i < 2 * n; ++i) {
            const float x = static_cast<float>(block[static_cast<std::size_t>(i)] * gain);
            const auto v = static_cast<std::uint16_t>(toPcm16(x));
            *p++ = static_cast<char>(v & 0xFF);
            *p++ = static_cast<char>(v >> 8);
        }
        if (file.write(pcm.constData(), n * 4) != n * 4)
            return failed(writeErrorOf(file, path));
        done += n;
    }
    if (Refusal r = commitWhole(file, path))
        return r->text;
    return std::nullopt;
}

} // namespace jy
