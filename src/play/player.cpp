/*
 * Drives live playback and MIDI export by running the line players under Song::mutex. StartPlay
 * resets the players and sends their program changes. It then calls PlayTick until MaxPlayCOL
 * reaches ResumeCOL, and only then sets active_, so the clock's ticks go through tick. Rendering
 * and length measurement share walkExportLocked, which switches the play state into export mode
 * (IsSaveMidi -1, SuDuStep kExportStep) and restores it at the end. active_ is the flag the clock
 * reads without the lock, and the end listener is called after the mutex is released.
 */
#include "play/player.h"

#include "accomp/banzou_tables.h"
#include "model/song.h"
#include "model/file_writing.h"
#include "play/midi_export.h"
#include "play/play_state.h"

#include <exception>
#include <new>
#include <mutex>

namespace jy {

Player::Player(Song& song, MidiOut* out) : song_(song), out_(out)
{
    banzouTables();  // built here, not on the play thread
}

Player::~Player()
{
    std::lock_guard lock(song_.mutex);
    // Only a live playback is stopped here; an export walk holds the mutex for its whole run and
    // restores the state itself.
    if (song_.play.IsPlaying == -1 && song_.play.IsSaveMidi != -1)
        stopLocked();
}

void Player::stopLocked()
{
    // Cleared before endPlayback, so a tick waiting on the mutex finds it false when it rechecks
    // under the lock.
    active_.store(false, std::memory_order_release);
    endPlayback(song_);
}

bool Player::StartPlay()
{
    std::lock_guard lock(song_.mutex);
    PlayState& ps = song_.play;
    ps.IsSaveMidi = 0;
    // Set before the walk to ResumeCOL so that the walk subtracts at the song's current tempo.
    ps.SuDuStep = SuDuStepFor(song_.GequInfo.SuDu);
    stopLocked();
    ps.IsPlaying = -1;
    ps.hMidiOut = out_;
    for (int i = 0; i < kLineCount; ++i) {
        if (!isPlayedLine(song_, i))
            continue;
        song_.line(i).init();
        // -1 marks the line as playing; its player sets it to 0 when the line ends.
        ps.LinePlaying[static_cast<std::size_t>(i)] = -1;
    }
    ps.MaxPlayCOL.store(0, std::memory_order_relaxed);
    // Notes are withheld until a line reaches the resume column. The walk
    // also ends when the song ends first (it was shortened since the pause).
    while (ps.MaxPlayCOL.load(std::memory_order_relaxed) < ps.ResumeCOL && ps.IsPlaying == -1)
        PlayTick(song_);
    // PlayTick has already ended playback during the walk; stopLocked leaves active_ false and the
    // output closed.
    if (ps.IsPlaying != -1) {
        stopLocked();
        return false;
    }
    active_.store(true, std::memory_order_release);
    return true;
}

void Player::PausePlay()
{
    std::lock_guard lock(song_.mutex);
    // MaxPlayCOL is atomic because playPosition reads it without the lock.
    song_.play.ResumeCOL = static_cast<std::int16_t>(song_.play.MaxPlayCOL.load(std::memory_order_relaxed));
    stopLocked();
}

void Player::StopPlay()
{
    std::lock_guard lock(song_.mutex);
    stopLocked();
}

void Player::rewind()
{
    std::lock_guard lock(song_.mutex);
    song_.play.ResumeCOL = 0;
}

void Player::setTempo(int tempo)
{
    std::lock_guard lock(song_.mutex);
    song_.GequInfo.SuDu = static_cast<std::int16_t>(tempo);
    // During an export the step stays kExportStep; only the song's tempo changes.
    if (song_.play.IsSaveMidi != -1)
        song_.play.SuDuStep = SuDuStepFor(tempo);
}

int Player::playPosition() const noexcept
{
    return song_.play.MaxPlayCOL.load(std::memory_order_relaxed);
}

int Player::resumeColumn() const
{
    std::lock_guard lock(song_.mutex);
    return song_.play.ResumeCOL;
}

bool Player::clockTick() noexcept
{
    return tick(nullptr);
}

bool Player::clockTickAhead(MidiOut& ahead) noexcept
{
    return tick(&ahead);
}

bool Player::tick(MidiOut* ahead) noexcept
{
    // Quick check without the mutex; it is repeated under the lock because a stop may run in
    // between.
    if (!active_.load(std::memory_order_acquire))
        return false;
    bool ended = false;
    {
        std::lock_guard lock(song_.mutex);
        PlayState& ps = song_.play;
        if (!active_.load(std::memory_order_relaxed) || ps.IsPlaying != -1 || ps.IsSaveMidi == -1)
            return false;
        if (ahead) {
            // The song's output is kept and put back after the tick, so only this tick's messages
            // go to ahead.
            MidiOut* own = ps.hMidiOut;
            ps.hMidiOut = ahead;
            PlayTick(song_);
            // The end of playback closes the output: it stays closed.
            if (ps.hMidiOut == ahead)
                ps.hMidiOut = own;
        } else {
            PlayTick(song_);
        }
        if (ps.IsPlaying != -1) {
            active_.store(false, std::memory_order_release);
            ended = true;
        }
    }
    if (ended) {
        // The listener runs after the lock scope has closed, never while Song::mutex is held.
        if (PlayEndListener* l = endListener_.load())
            l->playEnded();
    }
    return !ended;
}

QByteArray Player::renderMidi()
{
    std::lock_guard lock(song_.mutex);
    MidiExport file;
    walkExportLocked(&file);
    return file.finish();
}

std::int64_t Player::lengthInTicks()
{
    std::lock_guard lock(song_.mutex);
    const std::int64_t steps = walkExportLocked(nullptr);
    // Each step is 1/256 of a quarter note; a clock tick takes SuDuStep.
    const std::int64_t step = SuDuStepFor(song_.GequInfo.SuDu);
    // Example: 512 steps (two quarter notes) at tempo 120 give 512 × 1875 = 960000, divided by
    // 1920 rounding up gives 500, plus 1 makes 501 ticks.
    return (steps * kExportStep + step - 1) / step + 1;
}

std::int64_t Player::walkExportLocked(MidiExport* file)
{
    PlayState& ps = song_.play;
    // A running playback is stopped first, so the walk does not start from its player state.
    if (ps.IsPlaying == -1)
        stopLocked();

    // Whatever happens, the play state is as before the export when it ends.
    struct Restore {
        PlayState& ps;
        // These initializers capture the values when restore is built, before the lines below
        // overwrite them.
        std::int32_t suDuStep = ps.SuDuStep;
        PlayPositionListener* listener = ps.listener;
        ~Restore()
        {
            ps.IsSaveMidi = 0;
            ps.IsPlaying = 0;
            ps.midiExport = nullptr;
            ps.SuDuStep = suDuStep;
            ps.listener = listener;
        }
    } restore{ps};

    ps.IsSaveMidi = -1;
    ps.listener = nullptr;  // the render does not move the play marker
    // One render step is one delta unit of the file, 1/256 of a quarter note.
    ps.SuDuStep = kExportStep;
    ps.midiExport = file;
    // No live output: notes reach only the file through sendKey's export branch, and with file
    // null nothing is written, as lengthInTicks needs.
    ps.hMidiOut = nullptr;
    ps.IsPlaying = -1;
    if (file)
        file->InitMidiHeader(song_.GequInfo.SuDu);
    for (int i = 0; i < kLineCount; ++i) {
        if (!isPlayedLine(song_, i))
            continue;
        song_.line(i).init_savemidi();
        ps.LinePlaying[static_cast<std::size_t>(i)] = -1;
    }
    ps.MaxPlayCOL.store(0, std::memory_order_relaxed);
    std::int64_t steps = 0;
    while (ps.IsPlaying == -1) {
        // beforeStep may insert a spacer when the delta grows too large, and afterStep counts this
        // step into the delta.
        if (file)
            file->beforeStep();
        PlayTick(song_);
        if (file)
            file->afterStep();
        ++steps;
    }
    return steps;
}

Refusal Player::exportMidi(const QString& fileName)
{
    QByteArray bytes;
    try {
        bytes = renderMidi();
    } catch (const std::exception& e) {
        // Running out of memory gets its own message; any other exception reports its what() text.
        const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
        return cannotWriteMessage(fileName, memory ? QStringLiteral("内存不足") : QString::fromLocal8Bit(e.what()));
    }
    return WriteMidiFile(bytes, fileName);
}

} // namespace jy
