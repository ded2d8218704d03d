// The chord dialog's audition: ChordChoice's chord tones sent to a MIDI output.

#include "accomp/chord_choice.h"
#include "play/midi_out.h"
#include "play/play_state.h"

namespace jy {

namespace {
// Audition notes use channel 0 and velocity 100, added to the Note On or Note Off status byte.
constexpr std::uint8_t kAuditionChannel = 0;
constexpr std::uint8_t kAuditionVelocity = 100;
} // namespace

void ChordChoice::toggleAudition(MidiOut* out)
{
    if (auditionOn()) {
        stopAudition();
        return;
    }
    auditionOnSilent_ = out == nullptr;
    auditionOut_ = out;
    // The keys are kept so that stopAudition releases exactly the keys it turned on, on the same
    // output.
    sounding_ = chordKeys(hexian);
    if (out) {
        for (std::uint8_t key : sounding_)
            out->shortMessage(kNoteOn + kAuditionChannel, key, kAuditionVelocity);
    }
}

void ChordChoice::stopAudition()
{
    if (auditionOut_) {
        for (std::uint8_t key : sounding_)
            auditionOut_->shortMessage(kNoteOff + kAuditionChannel, key, 0);
    }
    // Cleared after the Note Offs, so stopping a second time sends nothing.
    auditionOut_ = nullptr;
    auditionOnSilent_ = false;
    sounding_.clear();
}

} // namespace jy
