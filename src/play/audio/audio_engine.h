#pragma once

#include "play/audio/fluid_synth_out.h"
#include "play/audio/tick_renderer.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

typedef struct _fluid_audio_driver_t fluid_audio_driver_t;

namespace jy {

// An audio output FluidSynth may open: its driver name and, where the driver
// has one, the device setting ("audio.<driver>.device"); empty keeps the
// driver's default.
struct AudioDevice {
    QString driver;
    QString device;
};

// PulseAudio, then ALSA's default device. (FluidSynth's SDL2 and file drivers
// cannot run a callback, so they cannot carry the clock.)
std::vector<AudioDevice> defaultAudioDevices();

struct AudioEngineSetup {
    std::vector<QString> soundFonts = defaultSoundFontPaths();
    std::vector<AudioDevice> devices = defaultAudioDevices();
};

// The synthesiser, the sound device and the play clock.
//
// With a SoundFont and an open device the clock runs inside the audio
// callback: every 96 frames (2 ms at 48 kHz) one clock tick, run one tick
// ahead when the target can (see TickRenderer), so that notes land on the
// frame of their exact time, to within the synthesiser's 64-frame block. Otherwise a
// clock thread ticks every 2 ms on absolute deadlines and playback is silent;
// silenceReason() then says why.
//
// start/stop/takeSilenceReason are for one controlling thread (the window
// thread). The target's clockTick runs on the play thread (audio callback or
// clock thread).
class AudioEngine {
public:
    enum class ClockMode { AudioCallback, ClockThread };

    explicit AudioEngine(AudioEngineSetup setup = {});
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Where players send their messages. Also usable outside playback (an
    // instrument audition): with a device open it sounds at once.
    MidiOut& midiOut() noexcept { return synth_; }
    const FluidSynthOut& synth() const noexcept { return synth_; }

    ClockMode clockMode() const noexcept { return driver_ ? ClockMode::AudioCallback : ClockMode::ClockThread; }
    // The device in use, if one is open.
    std::optional<AudioDevice> openDevice() const { return openDevice_; }
    // Why playback is silent ("找不到音色库，播放没有声音。" or
    // "打不开声音设备，播放没有声音。"), empty when it is not.
    const QString& silenceReason() const noexcept { return silenceReason_; }
    // The silence reason the first time it is asked for, nothing after that.
    std::optional<QString> takeSilenceReason();
    // FluidSynth's own description of what failed last, for diagnostics.
    const QString& detail() const noexcept { return detail_; }

    // Ends a running playback, then runs target's clockTick every 2 ms from
    // now until it returns false or stop() is called. When it returns false
    // the clock stops by itself, every key is released and onEnded runs once,
    // on the play thread: it must not block, and must not call start or stop.
    // The target must outlive the playback (until stop() or onEnded).
    void start(ClockTarget& target, std::function<void()> onEnded = {});
    // Stops the clock; the target is not called once this returns. A
    // playback that was still running is silenced at once. Harmless when
    // nothing runs.
    void stop();
    // True from start until stop or the target's end.
    bool isRunning() const noexcept { return running_.load(std::memory_order_acquire); }

private:
    static int audioCallback(void* self, int frames, int nfx, float* fx[], int nout, float* out[]);
    void runClockThread(ClockTarget* target, std::function<void()> onEnded);
    void ended(const std::function<void()>& onEnded) noexcept;

    FluidSynthOut synth_;
    fluid_audio_driver_t* driver_ = nullptr;
    std::optional<AudioDevice> openDevice_;
    QString silenceReason_;
    QString detail_;
    bool reasonTaken_ = false;

    std::atomic<bool> running_{false};

    // Audio callback clock: the callback holds this while it renders and
    // ticks; start/stop take it to hand over the target.
    std::mutex callbackMutex_;
    TickRenderer renderer_;
    std::function<void()> onEnded_;

    // Clock thread.
    std::thread clockThread_;
    std::atomic<bool> stopRequested_{false};
};

} // namespace jy
