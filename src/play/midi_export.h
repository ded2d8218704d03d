#pragma once

#include "model/message.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace jy {

// The Standard MIDI File being rendered: format 0, one track, 256 units per
// quarter note, one-byte delta times. The render appends note events as the
// gate passes them; every step of the render is one delta unit.
class MidiExport {
public:
    static constexpr int kHeaderSize = 22;
    static constexpr int kUnitsPerQuarter = 256;
    static constexpr int kMaxDelta = 121;        // a spacer is written once this many steps pass
    static constexpr char kText[] = "jianyun.studio";
    static constexpr char kSpacerText[] = "Orvo";

    // Header chunk and track header (all but the track length), then the
    // tempo event from the song's tempo and the text event. MidiPos is 25 after it.
    void InitMidiHeader(int savedTempo);
    // Delta 0 and a program change.
    void appendProgramChange(std::uint8_t channel, std::uint8_t program);
    // One note event (status with channel, key, velocity) after MidiDelta steps.
    void SaveMidiMsg(std::uint8_t status, std::uint8_t key, std::uint8_t velocity);
    // Before a render step: a spacer once more than 120 steps passed without an event.
    void beforeStep();
    // After a render step.
    void afterStep() { ++MidiDelta; }
    // Appends the end of track, fills in the track length and gives the whole file.
    QByteArray finish();

    // Microseconds per quarter note for a tempo, as the tempo event holds them.
    static std::uint32_t microsecondsPerQuarter(int tempo);

    std::array<std::uint8_t, kHeaderSize> MidiHeader{};
    std::vector<std::uint8_t> MidiBuf;  // the track's bytes; MidiPos is its size
    std::uint8_t MidiDelta = 0;

private:
    void put(std::initializer_list<std::uint8_t> bytes) { MidiBuf.insert(MidiBuf.end(), bytes); }
};

// Writes the file whole or not at all: every write and the flush are checked
// before it replaces an existing file. Returns the message for the user on failure.
Refusal WriteMidiFile(const QByteArray& bytes, const QString& fileName);

} // namespace jy
