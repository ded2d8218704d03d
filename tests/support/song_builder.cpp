#include "support/song_builder.h"

#include "model/note_codes.h"

#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace jy::test {

std::uint8_t attrOf(int exponent, int dots)
{
    // The exponent takes the low bits, each octave dot adds 16 and dots below also add 128:
    // exponent 1 with dots -2 gives 1 + 32 + 128 = 161.
    int a = exponent + 16 * (dots < 0 ? -dots : dots);
    if (dots < 0)
        a += 128;
    return static_cast<std::uint8_t>(a);
}

namespace {

const char* codeText(int code)
{
    static const char* const kText[] = {"·", "0", "1", "2", "3", "4", "5", "6", "7",
                                        "#", "b", "n", "|", ".", "-", "I", "T", "V", "O"};
    // Codes above 18 render as "?".
    return code <= 18 ? kText[code] : "?";
}

std::string renderCell(const Song& song, int line, int col)
{
    const std::uint8_t n = song.NoteGrid.note(line, col);
    const std::uint8_t a = song.NoteGrid.attr(line, col);
    if (n == 0 && a == 0)
        return "·";
    const bool beatLine = line == 0 || song.line(line).shuxing == kind::percussion();
    if (beatLine && n != kBarLine && (n > 1 || a != 0))
        return "c" + std::to_string(n) + "/" + std::to_string(a);
    const int code = n & kCodeMask;
    std::string s;
    if (n & kTripletFlag)
        s += "3";
    s += codeText(code);
    if (isRestOrNote(n)) {
        s += std::string(static_cast<std::size_t>(a & kDurationMask), '_');
        const int dots = (a & kOctaveMask) / 16;
        s += std::string(static_cast<std::size_t>(dots), (a & kOctaveBelow) ? ',' : '\'');
    } else if (a != 0 && code != kBarLine) {
        s += "{" + std::to_string(a) + "}";
    }
    if (n & kTieFlag)
        s += "~";
    return s;
}

} // namespace

std::string render(const Song& song, int line, int from, int to)
{
    std::string out;
    for (int c = from; c <= to; ++c) {
        if (c > from)
            out += ' ';
        out += renderCell(song, line, c);
    }
    return out;
}

int measureStart(const Song& song, int measure)
{
    int found = -1;
    for (int c = 0; c < song.GequInfo.EndCOL; ++c) {
        // found starts at -1 and counts bar lines as they are met, so measure 0 returns the column
        // of the first bar line.
        if (song.NoteGrid.note(1, c) == kBarLine && ++found == measure)
            return c;
    }
    // A missing measure fails the test and yields column 0, so callers keep running.
    ADD_FAILURE() << "no measure " << measure;
    return 0;
}

std::string renderMeasure(const Song& song, int line, int measure)
{
    const int a = measureStart(song, measure);
    // One past the measure's end takes in its closing bar line.
    return render(song, line, a, song.line(line).getXiaoJieEnd(a) + 1);
}

std::pair<std::uint8_t, std::uint8_t> parseToken(const std::string& token)
{
    std::size_t i = 0;
    std::uint8_t flags = 0;
    // A leading "3" is the triplet flag only when a note, dot, dash or sharp character follows:
    // "3" alone parses as degree 3 (code 4), while "35" is a triplet of degree 5.
    if (token.size() > 1 && token[0] == '3' && std::string("01234567.-#").find(token[1]) != std::string::npos) {
        flags |= kTripletFlag;
        ++i;
    }
    const char ch = token[i++];
    int code = 0;
    switch (ch) {
    case '#': code = kSharp; break;
    case 'b': code = kFlat; break;
    case 'n': code = kNatural; break;
    case '.': code = kDot; break;
    case '-': code = kDash; break;
    case 'I': code = kMarkInstrument; break;
    case 'T': code = kMarkTempo; break;
    case 'V': code = kMarkVolume; break;
    case 'O': code = kMarkOctave; break;
    default:
        if (ch >= '0' && ch <= '7')
            code = ch - '0' + 1;
        else
            ADD_FAILURE() << "bad token " << token;
    }
    int exponent = 0;
    int dots = 0;
    for (; i < token.size(); ++i) {
        switch (token[i]) {
        case '_': ++exponent; break;
        case '\'': ++dots; break;
        case ',': --dots; break;
        case '~': flags |= kTieFlag; break;
        default: ADD_FAILURE() << "bad token " << token;
        }
    }
    return {static_cast<std::uint8_t>(code | flags), attrOf(exponent, dots)};
}

int measureCount(const Song& song)
{
    int count = 0;
    // The last column is not scanned, so a bar line there does not count as opening a measure.
    for (int c = 0; c < song.GequInfo.EndCOL - 1; ++c)
        count += song.NoteGrid.note(1, c) == kBarLine;
    return count;
}

void typeInto(Song& song, int line, int measure, const std::string& tokens)
{
    std::istringstream in(tokens);
    std::string token;
    // A measure index at or past the count starts writing at EndCOL, which appends a new measure.
    int col = measure < measureCount(song) ? measureStart(song, measure) + 1 : song.GequInfo.EndCOL;
    while (in >> token) {
        auto [n, a] = parseToken(token);
        const bool tie = n & kTieFlag;
        // The tie flag is stripped before writeYin and set afterwards straight on the grid.
        n = static_cast<std::uint8_t>(n & ~kTieFlag);
        if (Refusal r = song.line(line).writeYin(col, n, a)) {
            ADD_FAILURE() << "write of " << token << " refused: " << r->text.toStdString();
            return;
        }
        // The symbol stands in the first column from col on that holds it.
        int c = std::min(col, song.GequInfo.EndCOL - 1);
        while (c < song.GequInfo.EndCOL && song.NoteGrid.note(line, c) != n)
            ++c;
        if (tie)
            song.NoteGrid.setNote(line, c, static_cast<std::uint8_t>(n | kTieFlag));
        col = c + 1;
    }
}

} // namespace jy::test
