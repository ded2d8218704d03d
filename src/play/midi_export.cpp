/*
 * Builds a single-track Standard MIDI File in memory. InitMidiHeader fills the fixed header and
 * starts the track with tempo and text meta events. SaveMidiMsg and appendProgramChange append
 * events, and beforeStep keeps the pending delta in range. finish appends End of Track, patches
 * the track length and joins header and track. MidiDelta holds the time since the last event and
 * is spent by the next event written.
 */
#include "play/midi_export.h"

#include "model/file_writing.h"

#include <algorithm>
#include <cstring>

namespace jy {

std::uint32_t MidiExport::microsecondsPerQuarter(int tempo)
{
    // Three bytes hold the value: a tempo below 4 (only from a damaged file)
    // gets the slowest tempo the event can declare.
    constexpr std::uint32_t kMax = 0xFFFFFF;
    if (tempo <= 0)
        return kMax;
    // Microseconds per minute divided by beats per minute: tempo 120 gives 500000 (0x07A120).
    return std::min<std::uint32_t>(60000000u / static_cast<std::uint32_t>(tempo), kMax);
}

void MidiExport::InitMidiHeader(int savedTempo)
{
    // Format 0 with one track, then the division; the last four bytes are the track length,
    // patched in finish.
    static constexpr std::uint8_t kHead[kHeaderSize] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kUnitsPerQuarter >> 8, kUnitsPerQuarter & 0xFF,
        'M', 'T', 'r', 'k', 0, 0, 0, 0};
    std::memcpy(MidiHeader.data(), kHead, kHeaderSize);

    MidiBuf.clear();
    MidiBuf.reserve(1 << 16);
    MidiDelta = 0;
    const std::uint32_t us = microsecondsPerQuarter(savedTempo);
    // Meta event 81 (0x51), Set Tempo, with 3 data bytes at delta 0.
    put({0, 255, 81, 3, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
         static_cast<std::uint8_t>(us)});
    constexpr std::size_t textLen = sizeof(kText) - 1;
    static_assert(textLen == 14);
    // Meta event 1 is a text event; its 14 bytes follow the length byte.
    put({0, 255, 1, static_cast<std::uint8_t>(textLen)});
    MidiBuf.insert(MidiBuf.end(), kText, kText + textLen);
}

void MidiExport::appendProgramChange(std::uint8_t channel, std::uint8_t program)
{
    // 192 is 0xC0, Program Change, and the channel is masked to 0–15.
    put({0, static_cast<std::uint8_t>(192 + (channel & 0x0F)), program});
}

void MidiExport::SaveMidiMsg(std::uint8_t status, std::uint8_t key, std::uint8_t velocity)
{
    put({MidiDelta, status, key, velocity});
    MidiDelta = 0;
}

void MidiExport::beforeStep()
{
    // Once the pending delta reaches kMaxDelta, a 4-byte text event carries it away and the delta
    // restarts from 0, so no event's delta reaches kMaxDelta.
    while (MidiDelta > kMaxDelta - 1) {
        put({MidiDelta, 255, 1, 4});
        MidiBuf.insert(MidiBuf.end(), kSpacerText, kSpacerText + 4);
        MidiDelta = 0;
    }
}

QByteArray MidiExport::finish()
{
    // End of Track (0xFF 0x2F 0) uses up any delta left.
    put({MidiDelta, 255, 47, 0});
    const auto len = static_cast<std::uint32_t>(MidiBuf.size());
    // Bytes 18–21 are the MTrk length, big-endian, counting only the track data.
    MidiHeader[18] = static_cast<std::uint8_t>(len >> 24);
    MidiHeader[19] = static_cast<std::uint8_t>(len >> 16);
    MidiHeader[20] = static_cast<std::uint8_t>(len >> 8);
    MidiHeader[21] = static_cast<std::uint8_t>(len);
    QByteArray file;
    file.reserve(kHeaderSize + static_cast<qsizetype>(MidiBuf.size()));
    file.append(reinterpret_cast<const char*>(MidiHeader.data()), kHeaderSize);
    file.append(reinterpret_cast<const char*>(MidiBuf.data()), static_cast<qsizetype>(MidiBuf.size()));
    return file;
}

Refusal WriteMidiFile(const QByteArray& bytes, const QString& fileName)
{
    return writeWhole(bytes, fileName);
}

} // namespace jy
