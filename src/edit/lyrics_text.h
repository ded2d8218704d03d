#pragma once

// Lyrics are held one full-width character per column in a lyrics line's
// geci: character k (from 0) stands under column k. They are edited one
// measure at a time, in a field that spans the measure from its opening bar
// line to its closing one.

#include <QString>
#include <optional>

namespace jy {

class Song;
class track;

// Full-width form of a text: a half-width space becomes "　", the printable
// ASCII signs, letters and digits their full-width forms; characters outside
// the Basic Multilingual Plane (which would take two columns) are dropped;
// anything else stays.
QString toFullWidth(const QString& text);

// A text field's content with its caret and selection (selection start and
// length; length 0 for none), in UTF-16 positions.
struct LyricsEditState {
    QString text;
    int cursor = 0;
    int selectionStart = 0;
    int selectionLength = 0;
    bool operator==(const LyricsEditState&) const = default;
};

// The state after converting the text to full width, with the caret and the
// selection kept on the same characters.
LyricsEditState toFullWidth(const LyricsEditState& state);

// The lyrics places of one measure: the opening bar line B, the measure's
// last column E and the closing bar line E + 1.
struct LyricsMeasure {
    int begin = 0;   // B
    int end = 0;     // E
    int places() const { return end - begin + 2; }
};

// The measure holding song column col, found on the chord line; none for a
// column at or past the final bar line (EndCOL - 1) or before column 0.
std::optional<LyricsMeasure> lyricsMeasureAt(const Song& song, int col);

// The field's text when it opens: the measure's places of geci without
// trailing spaces. Trailing full-width spaces go too: storing pads them back,
// and a field full of them would take no typing.
QString lyricsFieldText(const track& line, const LyricsMeasure& m);

// Stores the field's text into the measure's places of geci, padded with
// full-width spaces (a longer text is cut, half-width characters converted),
// keeping every other character in its column. Writes the line: hold
// song.mutex while another thread may read it.
void storeLyrics(track& line, const LyricsMeasure& m, const QString& text);

// storeLyrics into line lineNo, if it is still a lyrics line and m still one
// measure of the song (the song may have changed while the field was open).
// Returns whether it stored. Takes song.mutex.
bool storeLyricsInto(Song& song, int lineNo, const LyricsMeasure& m, const QString& text);

} // namespace jy
