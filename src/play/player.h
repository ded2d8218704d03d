#pragma once

#include "model/message.h"
#include "play/midi_out.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>

namespace jy {

class MidiExport;
class Song;

// Told when playback reaches the end of the song. Called on the play thread
// (inside clockTick): it must not block; the window moves its end-of-play
// steps onto its own thread (e.g. a queued call).
class PlayEndListener {
public:
    virtual ~PlayEndListener() = default;
    virtual void playEnded() noexcept = 0;
};

// Playback and MIDI export of one song through one MIDI output.
//
// Every method but clockTick runs on the window thread and takes Song::mutex
// itself: do not call them while holding it. The window edits the song under
// the same mutex; clockTick holds it for one tick.
//
//   if (player.StartPlay())        // program changes, fast-forward to ResumeCOL
//       clock.start(player);       // the window enters its play view
//   ...
//   player.PausePlay();            // or StopPlay(); or rewind() + StopPlay()
//   clock.stop();                  // clockTick answers false from now on anyway
//
// The clock must not run while StartPlay works, and must be stopped before the
// Player goes. At the end of the song clockTick answers false and tells the
// PlayEndListener. The play position is song.play.MaxPlayCOL (playPosition()),
// announced by song.play.listener as it grows; after StartPlay it already
// stands at the resume point, so the play view starts from it and does not set
// it back to 0 (that would close the note gate again until a line passes the
// resume column).
class Player final : public ClockTarget {
public:
    Player(Song& song, MidiOut* out);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Starts playback from ResumeCOL; a running playback starts again. Returns
    // false when the song ends before the resume column (nothing to play).
    bool StartPlay();
    // Stops and keeps the furthest column reached as the resume column.
    void PausePlay();
    // Stops; the resume column stays. Silences what sounds.
    void StopPlay();
    // Resume column 0: the next playback starts at the beginning.
    void rewind();
    // The tempo slider: the song's tempo, taken at once by a running playback.
    void setTempo(int tempo);

    // One 2 ms tick: PlayTick under the song's mutex. False once playback has ended.
    bool clockTick() noexcept override;
    // The same run one tick ahead: the tick's messages go to ahead, each with
    // its time inside the tick. The play position moves one tick early.
    bool ticksAhead() const noexcept override { return true; }
    bool clockTickAhead(MidiOut& ahead) noexcept override;

    bool isPlaying() const noexcept { return active_.load(std::memory_order_acquire); }
    int playPosition() const noexcept;
    int resumeColumn() const;
    void setEndListener(PlayEndListener* listener) noexcept { endListener_.store(listener); }

    // Renders the song into a Standard MIDI File (stopping a running playback
    // first) and gives its bytes.
    QByteArray renderMidi();
    // Renders and writes the file whole or not at all; the message on failure.
    Refusal exportMidi(const QString& fileName);
    // How many clock ticks a playback from the beginning lasts at the song's
    // tempo, from a walk of the players that sends nothing (stopping a
    // running playback first).
    std::int64_t lengthInTicks();

private:
    void stopLocked();
    bool tick(MidiOut* ahead) noexcept;
    // The export's walk of the players, into file if given. Returns its steps.
    std::int64_t walkExportLocked(MidiExport* file);

    Song& song_;
    MidiOut* out_;
    std::atomic<bool> active_{false};
    std::atomic<PlayEndListener*> endListener_{nullptr};
};

} // namespace jy
