#include "play/audio/offline_render.h"

#include "play/audio/tick_renderer.h"

#include <QByteArray>
#include <QSaveFile>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(wavHeader(0)) != 44)
        return file.errorString();

    QByteArray pcm;
    std::int64_t frames = 0;
    const RenderEnd end = renderOffline(synth, target, options, [&](const float* l, const float* r, int n) {
        pcm.resize(static_cast<qsizetype>(n) * 4);
        char* p = pcm.data();
        for (int i = 0; i < n; ++i) {
            for (const float x : {l[i], r[i]}) {
                const auto v = static_cast<std::uint16_t>(toPcm16(x));
                *p++ = static_cast<char>(v & 0xFF);
                *p++ = static_cast<char>(v >> 8);
            }
        }
        frames += n;
        return file.write(pcm) == pcm.size();
    });
    if (end == RenderEnd::TooLong) {
        file.cancelWriting();
        return tooLongText();
    }
    if (end == RenderEnd::SinkFailed)
        return file.errorString();
    if (!file.seek(0) || file.write(wavHeader(static_cast<std::uint32_t>(frames * 4))) != 44)
        return file.errorString();
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace jy
