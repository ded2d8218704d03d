#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace jy {

inline constexpr int kLineCount = 21;
inline constexpr int kMaxCol = 10000;          // highest column index of the grid
inline constexpr int kColCount = kMaxCol + 1;
inline constexpr int kMaxEndCol = kMaxCol;     // the final bar line must stand in a readable column

// The byte grid of all lines: layer 0 holds note bytes, layer 1 attribute bytes.
// Each layer of each line is one contiguous run of columns, so a line's
// columns move with one memmove.
class NoteGridData {
public:
    NoteGridData() : bytes_(2 * kLineCount * kColCount, 0) {}

    std::uint8_t note(int line, int col) const { return bytes_[index(0, line, col)]; }
    std::uint8_t attr(int line, int col) const { return bytes_[index(1, line, col)]; }
    void setNote(int line, int col, std::uint8_t v) { bytes_[index(0, line, col)] = v; }
    void setAttr(int line, int col, std::uint8_t v) { bytes_[index(1, line, col)] = v; }
    void setCell(int line, int col, std::uint8_t noteByte, std::uint8_t attrByte)
    {
        setNote(line, col, noteByte);
        setAttr(line, col, attrByte);
    }

    std::uint8_t* layer(int layerIndex, int line) { return &bytes_[index(layerIndex, line, 0)]; }
    const std::uint8_t* layer(int layerIndex, int line) const { return &bytes_[index(layerIndex, line, 0)]; }

    void clear() { std::memset(bytes_.data(), 0, bytes_.size()); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool operator==(const NoteGridData&) const = default;

private:
    static std::size_t index(int layerIndex, int line, int col)
    {
        return (static_cast<std::size_t>(layerIndex) * kLineCount + static_cast<std::size_t>(line)) * kColCount
            + static_cast<std::size_t>(col);
    }
    std::vector<std::uint8_t> bytes_;
};

// One cell: the note byte and the attribute byte of one column of one line.
struct Cell {
    std::uint8_t note = 0;
    std::uint8_t attr = 0;
    bool empty() const { return note == 0 && attr == 0; }
    bool operator==(const Cell&) const = default;
};

// The cell a line takes from the chord line's cell in the same column when it
// is given the chord line's skeleton: a quarter rest on every beat (a chord
// or a pattern number there), bar lines and empty columns as they are.
inline Cell skeletonCell(Cell chordCell)
{
    return chordCell.note > 30 || chordCell.attr != 0 ? Cell{1, 0} : chordCell;
}

} // namespace jy
