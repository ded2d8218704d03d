/*
 * Owns the synthesiser, opens the first sound device that works, and drives the play clock. With a
 * SoundFont and a device open, clock ticks come from TickRenderer inside the audio callback;
 * otherwise a clock thread does the ticking. start and stop hand the target over under
 * callbackMutex_, or start and join the thread. running_ is set by start and cleared by stop or by
 * ended() when the target finishes.
 */
#include "play/audio/audio_engine.h"

#include "play/audio/fluid_log.h"

#include <fluidsynth.h>

#include <chrono>

#include <sys/prctl.h>

namespace jy {

std::vector<AudioDevice> defaultAudioDevices()
{
    return {{QStringLiteral("pulseaudio"), {}}, {QStringLiteral("alsa"), {}}};
}

namespace {

// After a stall longer than this (a suspended machine, say) the clock thread
// starts counting from now instead of catching up in a burst.
constexpr std::chrono::milliseconds kMaxClockLag{250};

} // namespace

AudioEngine::AudioEngine(AudioEngineSetup setup)
    : synth_(setup.soundFonts), renderer_(synth_)
{
    // Without a SoundFont no device is tried, so driver_ stays null and the clock thread is used.
    if (!synth_.hasSoundFont()) {
        silenceReason_ = QStringLiteral("找不到音色库，播放没有声音。");
        detail_ = lastAudioLogError();
        synth_.setMuted(true);
        return;
    }
    fluid_settings_t* settings = synth_.fluidSettings();
    for (const AudioDevice& device : setup.devices) {
        const QByteArray driver = device.driver.toUtf8();
        // If FluidSynth rejects a driver name or a device setting, that entry is skipped and the
        // next one is tried. The first driver that opens wins.
        if (fluid_settings_setstr(settings, "audio.driver", driver.constData()) == FLUID_FAILED)
            continue;
        if (!device.device.isEmpty()) {
            const QByteArray key = "audio." + driver + ".device";
            if (fluid_settings_setstr(settings, key.constData(), device.device.toUtf8().constData()) == FLUID_FAILED)
                continue;
        }
        driver_ = new_fluid_audio_driver2(settings, &AudioEngine::audioCallback, this);
        if (driver_) {
            openDevice_ = device;
            return;
        }
    }
    silenceReason_ = QStringLiteral("打不开声音设备，播放没有声音。");
    detail_ = lastAudioLogError();
    synth_.setMuted(true);
}

AudioEngine::~AudioEngine()
{
    // stop() runs first, so the callback, which keeps running until the driver is deleted, only
    // renders and never ticks a target.
    stop();
    if (driver_)
        delete_fluid_audio_driver(driver_);
}

std::optional<QString> AudioEngine::takeSilenceReason()
{
    if (silenceReason_.isEmpty() || reasonTaken_)
        return std::nullopt;
    reasonTaken_ = true;
    return silenceReason_;
}

void AudioEngine::start(ClockTarget& target, std::function<void()> onEnded)
{
    stop();
    if (driver_) {
        // The target and onEnded are set under the callback's lock, so the callback never sees one
        // without the other.
        std::lock_guard lock(callbackMutex_);
        onEnded_ = std::move(onEnded);
        renderer_.setTarget(&target);
        running_.store(true, std::memory_order_release);
        return;
    }
    // A previous stop() left this true; clearing it keeps the new thread from quitting at once.
    stopRequested_.store(false, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    try {
        clockThread_ = std::thread(&AudioEngine::runClockThread, this, &target, std::move(onEnded));
    } catch (...) {
        // running_ was set before the thread was created so isRunning is already true on return;
        // if creating the thread throws, it is reset.
        running_.store(false, std::memory_order_release);
        throw;
    }
}

void AudioEngine::stop()
{
    bool interrupted = false;
    if (driver_) {
        std::lock_guard lock(callbackMutex_);
        // Only a target still held counts as interrupted; silencing is skipped otherwise.
        interrupted = renderer_.hasTarget();
        renderer_.setTarget(nullptr);
        onEnded_ = nullptr;
        running_.store(false, std::memory_order_release);
    } else if (clockThread_.joinable()) {
        stopRequested_.store(true, std::memory_order_release);
        clockThread_.join();
        // A thread that ended by itself has already cleared running_ through ended() and released
        // its keys, so the exchange returns false and nothing is silenced.
        interrupted = running_.exchange(false, std::memory_order_acq_rel);
    }
    if (interrupted)
        synth_.silence();
}

void AudioEngine::ended(const std::function<void()>& onEnded) noexcept
{
    // running_ is cleared before onEnded runs, so onEnded already sees isRunning() as false.
    running_.store(false, std::memory_order_release);
    if (onEnded)
        onEnded();
}

int AudioEngine::audioCallback(void* data, int frames, int, float*[], int nout, float* out[])
{
    auto* self = static_cast<AudioEngine*>(data);
    if (nout < 2)
        return FLUID_OK;
    // Never blocks the audio thread. onEnded runs while this lock is held, which is why it must
    // not call start or stop, since both take the same non-recursive mutex.
    std::unique_lock lock(self->callbackMutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The target is being handed over: render, tick next time.
        self->synth_.render(out[0], out[1], frames);
        return FLUID_OK;
    }
    if (self->renderer_.process(out[0], out[1], frames))
        self->ended(self->onEnded_);
    return FLUID_OK;
}

void AudioEngine::runClockThread(ClockTarget* target, std::function<void()> onEnded)
{
    using Clock = std::chrono::steady_clock;
    // Wake at the deadline, not up to the default 50 us after it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    auto deadline = Clock::now();
    while (!stopRequested_.load(std::memory_order_acquire)) {
        if (!target->clockTick()) {
            synth_.releaseAll();
            ended(onEnded);
            return;
        }
        // Deadlines are absolute, so a late wake shortens the next sleep instead of adding drift.
        deadline += kTickPeriod;
        const auto now = Clock::now();
        // If a wake comes 300 ms late, the gap is over 250 ms and the deadline moves to now.
        // Without this, the roughly 150 missed ticks would run back to back.
        if (now - deadline > kMaxClockLag)
            deadline = now;
        std::this_thread::sleep_until(deadline);
    }
}

} // namespace jy
