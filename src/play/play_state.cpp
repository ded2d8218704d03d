/*
 * Turns the line players' note requests into MIDI messages and runs one tick of every played line,
 * all through the shared state in song.play. SendMidiMsg builds the key and checks its range, then
 * hands it to sendKey. sendKey either appends it to the export file (IsSaveMidi == -1) or sends it
 * to the open output and records it in sounding, a per-key mask of channels. silenceOutput walks
 * that mask to send Note Off for each key still held. PlayTick ends playback through endPlayback
 * once no played line has a nonzero LinePlaying.
 */
#include "play/play_state.h"

#include "model/note_codes.h"
#include "model/song.h"
#include "play/midi_export.h"
#include "play/midi_out.h"

#include <algorithm>

namespace jy {

int SuDuStepFor(int tempo)
{
    // Example: tempo 120 gives 1920; a tempo of 0 or below gives 16.
    return std::max(tempo, 1) * 16;
}

std::uint8_t velocityOf(int volume)
{
    // Example: volume 150 gives 127 and -5 gives 0.
    return static_cast<std::uint8_t>(std::clamp(volume, 0, 127));
}

namespace {

void sendKey(Song& song, std::uint8_t status, int channel, int key, std::uint8_t velocity)
{
    PlayState& ps = song.play;
    // While StartPlay fast-forwards to the resume column nothing is sent or recorded, so sounding
    // stays clear as well.
    if (ps.MaxPlayCOL.load(std::memory_order_relaxed) < ps.ResumeCOL)
        return;
    // The export branch leaves sounding untouched, so silenceOutput finds nothing of an export to
    // stop.
    if (ps.IsSaveMidi == -1) {
        if (ps.midiExport)
            ps.midiExport->SaveMidiMsg(static_cast<std::uint8_t>(status + channel), static_cast<std::uint8_t>(key),
                                       velocity);
        return;
    }
    if (!ps.hMidiOut)
        return;
    ps.hMidiOut->timedMessage(static_cast<std::uint8_t>(status + channel), static_cast<std::uint8_t>(key), velocity,
                              ps.SendEarly, ps.SuDuStep);
    // One bit per channel; SendMidiMsg has masked the channel to 0..15, so the bit fits the 16-bit
    // mask.
    const auto bit = static_cast<std::uint16_t>(1u << channel);
    auto& sounding = ps.sounding[static_cast<std::size_t>(key)];
    if (status == kNoteOn)
        sounding = static_cast<std::uint16_t>(sounding | bit);
    else if (status == kNoteOff)
        sounding = static_cast<std::uint16_t>(sounding & ~bit);
}

} // namespace

int SendMidiMsg(Song& song, std::uint8_t status, std::uint8_t channel, int note, int volume, int octave,
                int transpose)
{
    if (note == 0 || note == 1)
        return -1;
    // Example: note 60, transpose 2, octave -1 give key 50.
    const int key = note + transpose + 12 * octave;
    if (key < 0 || key > 127)
        return -1;
    const int ch = channel & 0x0F;
    sendKey(song, status, ch, key, velocityOf(volume));
    // Example: channel 9 and key 38 give 1190, which sendKeyOff splits back with / 128 and % 128.
    return ch * 128 + key;
}

void sendKeyOff(Song& song, int sentKey, int volume)
{
    if (sentKey < 0)
        return;
    sendKey(song, kNoteOff, sentKey / 128, sentKey % 128, velocityOf(volume));
}

void silenceOutput(Song& song)
{
    PlayState& ps = song.play;
    for (int key = 0; key < 128; ++key) {
        std::uint16_t bits = ps.sounding[static_cast<std::size_t>(key)];
        // The inner loop stops as soon as no higher channel bit is left for this key.
        for (int ch = 0; bits != 0; ++ch, bits >>= 1) {
            if ((bits & 1) && ps.hMidiOut)
                ps.hMidiOut->shortMessage(static_cast<std::uint8_t>(kNoteOff + ch), static_cast<std::uint8_t>(key), 0);
        }
    }
    // Cleared even when no output is open, so a later playback starts with no keys marked.
    ps.sounding.fill(0);
}

bool isPlayedLine(const Song& song, int line)
{
    const QString& k = song.line(line).shuxing;
    return !k.isEmpty() && k != kind::lyrics();
}

void endPlayback(Song& song)
{
    PlayState& ps = song.play;
    if (ps.IsSaveMidi != -1)
        silenceOutput(song);
    ps.hMidiOut = nullptr;
    ps.IsPlaying = 0;
    for (track& t : song.Lines)
        t.forgetSounding();
}

void PlayTick(Song& song)
{
    bool anyPlaying = false;
    // The scan stops at the first played line whose LinePlaying is still nonzero.
    for (int i = 0; i < kLineCount && !anyPlaying; ++i)
        anyPlaying = isPlayedLine(song, i) && song.play.LinePlaying[static_cast<std::size_t>(i)] != 0;
    if (!anyPlaying) {
        endPlayback(song);
        return;
    }
    for (int i = 0; i < kLineCount; ++i) {
        if (isPlayedLine(song, i)) {
            // Each line starts its tick with no lead, so a SendEarly left by an earlier line's
            // note is not applied to the next line's messages.
            song.play.SendEarly = 0;
            song.line(i).Play();
        }
    }
    song.play.SendEarly = 0;
}

} // namespace jy
