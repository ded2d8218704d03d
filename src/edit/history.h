#pragma once

#include "model/note_grid.h"
#include "model/song.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace jy {

// Undo and redo of the song document: header, note grid, and each line's
// properties and lyrics (not the file path, not the play state).
//
// The history keeps a copy of the document as it stood after the last step
// and, per step, only what changed: for every grid layer and lyrics text one
// span (the bytes between the common head and the common tail, which also
// covers a tail moved by a write), compressed when large, plus the changed
// line properties and header. A change is found by comparing the song with
// that copy, so any edit is recorded, and an edit that changed nothing (a
// refused write) is no step.
//
//   History history(song);                       // or history.clear(song) after New/Open
//   EditOutcome o = history.perform(song, [&] { return input.BianJi(song, view); });
//   history.undo(song);                          // Ctrl+Z; redo(song) for Ctrl+Y
//
// All methods run on the window thread. perform, commit, undo and redo take
// Song::mutex themselves (a play thread may run meanwhile); do not hold it
// when calling them, and do not lock it again inside perform's function.
// After an undo or redo every line player goes on from where it stands, as
// after an edit.
class History {
public:
    explicit History(std::size_t maxSteps = 500);
    explicit History(const Song& song, std::size_t maxSteps = 500);

    // Forgets every step and takes the song as it is now (after New and Open).
    void clear(const Song& song);

    // Runs fn under the song's mutex and records what it changed as one step.
    template <class F>
    auto perform(Song& song, F&& fn) -> decltype(fn())
    {
        std::lock_guard lock(song.mutex);
        struct Commit {
            History& h;
            const Song& s;
            ~Commit() { h.commitLocked(s); }
        } commitAtEnd{*this, song};
        return fn();
    }

    // Records the song's changes since the last step as one step; false when
    // nothing changed. Drops the redo steps when it records. For changes made
    // by operations that lock the song themselves (Player::setTempo).
    bool commit(const Song& song);
    // As commit, with Song::mutex already held by the caller.
    bool commitLocked(const Song& song);

    // Takes the last step back (or forward again). False when there is none.
    // Changes made without a step are recorded first, then taken back.
    bool undo(Song& song);
    bool redo(Song& song);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    std::size_t undoCount() const { return undo_.size(); }
    std::size_t redoCount() const { return redo_.size(); }

    // The song as saved: modified() is false while undo and redo lead back to it.
    void markSaved();
    bool modified() const;

    // Bytes held by the steps (not the document copy).
    std::size_t stepBytes() const;
    // Bytes of the document copy.
    std::size_t baseBytes() const;

    struct LineProps {
        std::int16_t LineHao = 0;
        std::int16_t Volume = 0;
        std::int16_t yueqi_bianhao = 0;
        QString shuxing;
        std::uint8_t Chanel = 0;
        QString name;
        bool operator==(const LineProps&) const = default;
    };

    // One contiguous change of a byte sequence: `at` the first byte that
    // differs, then oldLen bytes before and newLen bytes after, then a common
    // tail of `tail` bytes.
    struct ByteSpan {
        int layer = 0;   // layer * kLineCount + line
        int at = 0;
        int oldLen = 0;
        int newLen = 0;
        int tail = 0;
        bool packed = false;
        QByteArray oldBytes;
        QByteArray newBytes;
    };
    struct TextSpan {
        int line = 0;
        int at = 0;
        QString oldText;
        QString newText;
        int oldLen() const { return static_cast<int>(oldText.size()); }
        int newLen() const { return static_cast<int>(newText.size()); }
    };
    struct PropChange {
        int line = 0;
        LineProps before;
        LineProps after;
    };
    struct Step {
        std::vector<ByteSpan> layers;
        std::vector<TextSpan> texts;
        std::vector<PropChange> props;
        std::optional<SongHeader> headerBefore;
        std::optional<SongHeader> headerAfter;
        std::size_t bytes() const;
    };

private:
    static constexpr int kLayers = 2 * kLineCount;

    void takeBase(const Song& song);
    void apply(Song& song, const Step& step, bool forward);
    void push(Step step);

    std::size_t maxSteps_;
    bool hasBase_ = false;
    // The document after the last step.
    NoteGridData grid_;
    std::array<int, kLayers> used_{};   // bytes up to the last non-zero one, per layer
    SongHeader header_;
    std::array<LineProps, kLineCount> props_;
    std::array<QString, kLineCount> geci_;

    std::deque<Step> undo_;
    std::vector<Step> redo_;
    // Positions counted in steps from the start: the current document and the
    // saved one (-1 when no undo or redo leads back to it).
    long current_ = 0;
    long saved_ = 0;
};

} // namespace jy
