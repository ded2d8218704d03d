/*
 * Wraps an embedded FluidSynth synthesiser as a MidiOut and picks the SoundFont it plays.
 * searchOrder puts the JIANYUN_SOUNDFONT path ahead of the given candidates, and both
 * findSoundFont and the constructor walk that order; the constructor loads the first file
 * FluidSynth accepts. shortMessage turns raw MIDI bytes into synthesiser calls and render pulls
 * mixed stereo audio out. Every member that uses the synthesiser checks synth_ first, so a failed
 * new_fluid_synth leaves an object that accepts calls and renders silence.
 */
#include "play/audio/fluid_synth_out.h"

#include "play/audio/fluid_log.h"

#include <QFile>
#include <QFileInfo>

#include <fluidsynth.h>

#include <algorithm>

namespace jy {

std::vector<QString> defaultSoundFontPaths()
{
    // Only fixed paths under the system's sf2 folder; the order of the list is the order they are
    // tried after the variable.
    const QString dir = QStringLiteral("/usr/share/sounds/sf2/");
    return {dir + QStringLiteral("default-GM.sf2"), dir + QStringLiteral("FluidR3_GM.sf2"),
            dir + QStringLiteral("TimGM6mb.sf2")};
}

namespace {

// The variable's path comes first even when it also appears among the candidates; it is then
// simply checked twice.
std::vector<QString> searchOrder(const std::vector<QString>& candidates)
{
    std::vector<QString> order;
    const QString fromEnv = qEnvironmentVariable("JIANYUN_SOUNDFONT");
    if (!fromEnv.isEmpty())
        order.push_back(fromEnv);
    order.insert(order.end(), candidates.begin(), candidates.end());
    return order;
}

// Empty paths are rejected before QFileInfo is consulted; fluid_is_soundfont then looks at the
// file's contents, so an existing file of another format is skipped.
bool isCandidateFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile()
        && fluid_is_soundfont(QFile::encodeName(path).constData());
}

} // namespace

// Returns the first path that passes the check, without loading it; such a file can still fail
// fluid_synth_sfload in the constructor.
QString findSoundFont(const std::vector<QString>& candidates)
{
    for (const QString& path : searchOrder(candidates))
        if (isCandidateFile(path))
            return path;
    return {};
}

// Only the variable's own path is judged, and the reason is picked in this order: a folder, then a
// file that cannot be opened (Qt's error text), then a readable file that is not a SoundFont.
QString soundFontVariableProblem()
{
    const QString path = qEnvironmentVariable("JIANYUN_SOUNDFONT");
    if (path.isEmpty() || isCandidateFile(path))
        return {};
    QFile file(path);
    QString why;
    if (QFileInfo(path).isDir())
        why = QStringLiteral("这是一个文件夹");
    else if (!file.open(QIODevice::ReadOnly))
        why = file.errorString();
    else
        why = QStringLiteral("不是音色库文件");
    return QStringLiteral("JIANYUN_SOUNDFONT 所指的音色库 %1 不能用：%2。改用其他音色库。").arg(path, why);
}

FluidSynthOut::FluidSynthOut(const std::vector<QString>& soundFontCandidates)
{
    installQuietAudioLog();
    // The settings are given before new_fluid_synth, which reads them when it creates the
    // synthesiser; one audio channel is one stereo pair, the two buffers render fills.
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", kSampleRate);
    fluid_settings_setint(settings_, "synth.audio-channels", 1);
    fluid_settings_setnum(settings_, "synth.gain", kLiveGain);
    synth_ = new_fluid_synth(settings_);
    // With no synthesiser no SoundFont is loaded and soundFontPath_ stays empty, so hasSoundFont
    // reports false.
    if (!synth_)
        return;
    for (const QString& path : searchOrder(soundFontCandidates)) {
        if (!isCandidateFile(path))
            continue;
        // The final 1 asks FluidSynth to reset presets after loading; a file that passed the check
        // but fails to load lets the loop go on to the next path.
        if (fluid_synth_sfload(synth_, QFile::encodeName(path).constData(), 1) != FLUID_FAILED) {
            soundFontPath_ = path;
            break;
        }
    }
}

FluidSynthOut::~FluidSynthOut()
{
    // The synthesiser is deleted before the settings it was created from.
    if (synth_)
        delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

void FluidSynthOut::shortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    if (!synth_ || muted_.load(std::memory_order_relaxed))
        return;
    // Status bytes below 0x80 are data and 0xF0 and above are system messages; data bytes above
    // 0x7F are outside MIDI's 7-bit range. Example: 0x93 with key 60 passes and plays on channel
    // 3.
    if (status < 0x80 || status >= 0xF0 || data1 > 0x7F || data2 > 0x7F)
        return;
    const int channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth_, channel, data1);
        break;
    case 0x90:
        // Note On with velocity 0 is MIDI's shorthand for Note Off, so it releases the key.
        if (data2 == 0)
            fluid_synth_noteoff(synth_, channel, data1);
        else
            fluid_synth_noteon(synth_, channel, data1, data2);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth_, channel, data1, data2);
        break;
    case 0xB0:
        fluid_synth_cc(synth_, channel, data1, data2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth_, channel, data1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth_, channel, data1);
        break;
    case 0xE0:
        // The 14-bit bend value has its low 7 bits in data1 and high 7 in data2: data1 0, data2
        // 0x40 gives 8192, the centre.
        fluid_synth_pitch_bend(synth_, channel, data1 | (data2 << 7));
        break;
    }
}

void FluidSynthOut::releaseAll() noexcept
{
    if (synth_)
        fluid_synth_all_notes_off(synth_, -1);
}

void FluidSynthOut::silence() noexcept
{
    if (synth_)
        fluid_synth_all_sounds_off(synth_, -1);
}

void FluidSynthOut::render(float* left, float* right, int frames) noexcept
{
    // The buffers are zeroed first because fluid_synth_process mixes into them rather than
    // overwriting, and so that a missing synthesiser still leaves silence.
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    if (!synth_ || frames <= 0)
        return;
    // Dry pair, then reverb and chorus pairs mixed into the same buffers.
    float* dry[2] = {left, right};
    // The effect buffers are reverb left and right, then chorus left and right, all aimed at the
    // dry pair so every effect lands in the same mix.
    float* effects[4] = {left, right, left, right};
    fluid_synth_process(synth_, frames, 4, effects, 2, dry);
}

int FluidSynthOut::activeVoiceCount() const noexcept
{
    return synth_ ? fluid_synth_get_active_voice_count(synth_) : 0;
}

} // namespace jy
