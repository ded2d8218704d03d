#pragma once

#include "play/midi_out.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <vector>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace jy {

// The audio format of live playback and of rendered files.
inline constexpr int kSampleRate = 48000;
// One 2 ms clock tick at kSampleRate.
inline constexpr int kFramesPerTick = 96;
inline constexpr std::chrono::microseconds kTickPeriod{2000};

// Where a General MIDI SoundFont is looked for after JIANYUN_SOUNDFONT.
std::vector<QString> defaultSoundFontPaths();

// The first loadable file: JIANYUN_SOUNDFONT if set, then the candidates.
// Empty when there is none.
QString findSoundFont(const std::vector<QString>& candidates);

// Why the SoundFont that JIANYUN_SOUNDFONT names cannot be used (it does not
// exist, or is not a SoundFont), so that the user hears of it before the
// search falls back to the others; empty when it is unset or usable.
QString soundFontVariableProblem();

// A MidiOut that plays through an embedded FluidSynth synthesiser at 48 kHz.
// Messages are passed to the synthesiser at once; they sound from the next
// 64-frame block that is rendered. Whoever owns it renders the audio.
class FluidSynthOut final : public MidiOut {
public:
    // Loads the first SoundFont found (see findSoundFont). Without one the
    // synthesiser exists but stays silent.
    explicit FluidSynthOut(const std::vector<QString>& soundFontCandidates = defaultSoundFontPaths());
    ~FluidSynthOut() override;
    FluidSynthOut(const FluidSynthOut&) = delete;
    FluidSynthOut& operator=(const FluidSynthOut&) = delete;

    // The synthesiser's output gain (FluidSynth's synth.gain). FluidSynth's own
    // 0.2 left arranged songs peaking at -10 to -20 dBFS; twice that brings the
    // loudest example to about -4 dBFS, loud and with room before clipping.
    static constexpr double kLiveGain = 0.4;

    bool hasSoundFont() const noexcept { return !soundFontPath_.isEmpty(); }
    const QString& soundFontPath() const noexcept { return soundFontPath_; }

    // Note On/Off, key and channel pressure, control and program change,
    // pitch bend. System messages and malformed data bytes are dropped.
    void shortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept override;

    // While muted every message is dropped: for when nothing renders, so
    // that events do not pile up in the synthesiser.
    void setMuted(bool muted) noexcept { muted_.store(muted, std::memory_order_relaxed); }

    // Key release on every channel: sounding notes fade out naturally.
    void releaseAll() noexcept;
    // Cuts every sound on every channel at once.
    void silence() noexcept;

    // Renders frames of stereo audio into left and right (overwriting them),
    // reverb and chorus mixed in.
    void render(float* left, float* right, int frames) noexcept;

    int activeVoiceCount() const noexcept;
    fluid_synth_t* fluidSynth() const noexcept { return synth_; }
    fluid_settings_t* fluidSettings() const noexcept { return settings_; }

private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    QString soundFontPath_;
    std::atomic<bool> muted_{false};
};

} // namespace jy
