/*
 * Harmonises the melody with a best-path search. Melody lines are read into timed tones, and the
 * key is judged major or minor from pitch-class durations. Each measure is split into one or two
 * slots, and every tone is weighed into the slots it sounds in. A Viterbi pass over slots and a
 * fixed chord vocabulary then picks the sequence with the highest sum of slot and transition
 * scores. zhineng_peizhi_hexian writes the result onto the chord line's beat cells, transposed
 * into the song key.
 */
#include "arrange/smart_chords.h"

#include "accomp/chord_code.h"
#include "arrange/arrange_common.h"
#include "model/note_codes.h"
#include "model/song.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace jy {

namespace {

// Reference key code subtracted from the song key when chords are transposed.
constexpr int kKeyC = 3;

// One sounding stretch of a melody: a struck note, or its continuation by a
// dash, a dot or a tie. Times in ticks from the measure's start.
struct Tone {
    int measure = 0;
    int onset = 0;
    int length = 0;
    int pitch = 0;     // written MIDI pitch, accidentals applied; -1 a rest
    // False for a dot, a dash or the note after a tie: the same pitch held on.
    bool struck = true;
    // Kept so that neighbouring tones are only searched on the same line.
    int line = 0;
};

bool walkedLine(const track& line)
{
    // Main melody lines are always read; melody lines are read unless they carry the automatic
    // bass line's name.
    if (line.shuxing == kind::mainMelody())
        return true;
    return line.shuxing == kind::melody() && line.name != bassLineName();
}

// The tones of one line, measure by measure, as the chords' melody walk reads them.
std::vector<Tone> walkLine(const Song& song, int j)
{
    std::vector<Tone> tones;
    const track& line = song.line(j);
    int measure = 0;
    int onset = 0;
    int pitch = -1;
    bool tiePending = false;
    std::array<int, 9> accidental{};
    // The first call searches from column 1, so column 0 is never read.
    for (int col = nextNonEmptyColumn(song, j, 0); col >= 0; col = nextNonEmptyColumn(song, j, col)) {
        const std::uint8_t b = song.NoteGrid.note(j, col);
        if (line.IsYinPlay(col)) {
            const int t = line.getTime(col);
            bool struck = false;
            if (b != kDot && b != kDash) {
                if (tiePending) {
                    tiePending = false;
                } else {
                    const int code = b & kCodeMask;
                    // Codes beyond the accidental table get no accidental instead of reading past
                    // it.
                    const int sign = code < static_cast<int>(accidental.size()) ? accidental[static_cast<std::size_t>(code)] : 0;
                    // A rest sets the pitch to -1, so dots or dashes after it stay silent.
                    pitch = code == kRest ? -1 : line.getYinGao(col) + sign;
                    struck = true;
                }
            }
            if (b & kTieFlag) {
                const int next = line.nextYin(col);
                if (next >= 0 && line.getYinGao(col) == line.getYinGao(next))
                    tiePending = true;
            }
            // Zero-length cells add no tone, but the pitch and tie state still move on.
            if (t > 0)
                tones.push_back({measure, onset, t, pitch, struck, j});
            onset += t;
        } else if (b == kBarLine) {
            accidental.fill(0);
            ++measure;
            onset = 0;
        } else if (isSign(b)) {
            const int target = line.nextYin(col);
            if (target < 0)
                continue;
            const std::size_t degree = song.NoteGrid.note(j, target) & kCodeMask;
            // A sign before a code outside the table changes nothing.
            if (degree >= accidental.size())
                continue;
            int& entry = accidental[degree];
            entry = b == kSharp ? entry + 1 : b == kFlat ? entry - 1 : 0;
        }
    }
    return tones;
}

// Pitch class in 0..11, also for negative pitches.
int pc(int pitch) { return ((pitch % 12) + 12) % 12; }

// ---- Key and mode -----------------------------------------------------------

constexpr std::array<double, 12> kMajorProfile{6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
// Weights per pitch class with index 0 on the tonic, used as templates that the melody's durations
// are correlated against.
constexpr std::array<double, 12> kMinorProfile{6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// Pearson correlation of the 12 durations with the profile rotated so that its index 0 lies on
// tonic. The result is 0 when either side is constant, e.g. a melody with no pitched tone.
double correlation(const std::array<double, 12>& durations, const std::array<double, 12>& profile, int tonic)
{
    double mx = 0, my = 0;
    for (int i = 0; i < 12; ++i) {
        mx += durations[static_cast<std::size_t>(i)];
        my += profile[static_cast<std::size_t>(i)];
    }
    mx /= 12;
    my /= 12;
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < 12; ++i) {
        const double x = durations[static_cast<std::size_t>(i)] - mx;
        const double y = profile[static_cast<std::size_t>((i - tonic + 12) % 12)] - my;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

// Bonuses for the last struck note on the tonic, the first struck downbeat on the tonic, and any
// sounding pitch class 8 (favouring minor).
constexpr double kFinalTonic = 0.3, kFirstTonic = 0.1, kRaisedFive = 0.1;

bool decideMajor(const std::vector<Tone>& tones)
{
    std::array<double, 12> durations{};
    for (const Tone& t : tones) {
        if (t.pitch >= 0)
            durations[static_cast<std::size_t>(pc(t.pitch))] += t.length;
    }
    // Major is judged on C (tonic 0) and minor on A (tonic 9), on written pitches; equal totals
    // choose major.
    double major = correlation(durations, kMajorProfile, 0);
    double minor = correlation(durations, kMinorProfile, 9);
    // Both are read in list order, which is line order: last is the final struck tone of the last
    // walked line, and firstStrong the first struck tone with onset 0.
    int last = -1, firstStrong = -1;
    for (const Tone& t : tones) {
        if (t.pitch < 0 || !t.struck)
            continue;
        last = pc(t.pitch);
        if (firstStrong < 0 && t.onset == 0)
            firstStrong = pc(t.pitch);
    }
    major += last == 0 ? kFinalTonic : 0;
    minor += last == 9 ? kFinalTonic : 0;
    major += firstStrong == 0 ? kFirstTonic : 0;
    minor += firstStrong == 9 ? kFirstTonic : 0;
    minor += durations[8] > 0 ? kRaisedFive : 0;
    return major >= minor;
}

// ---- Vocabulary -------------------------------------------------------------

enum class Function { Tonic, Subdominant, Supertonic, Dominant, Secondary, Neutral };

struct Chord {
    std::uint8_t code;
    Function function;
    // Added to every slot score of this chord; 0 marks the favoured chord.
    double prior;
    int target = -1;  // for a secondary dominant: the root pitch class it leads to
};

// Entry 0 is the tonic chord the song opens on and must close on. On equal totals the earlier
// entry wins the search.
constexpr std::array<Chord, 11> kMajorChords{{
    {96, Function::Tonic, 0.0},
    {192, Function::Subdominant, -0.1},
    {224, Function::Dominant, -0.1},
    {226, Function::Dominant, -0.35},
    {36, Function::Tonic, -0.35},
    {132, Function::Supertonic, -0.35},
    {164, Function::Neutral, -0.8},
    {128, Function::Secondary, -0.9, 7},
    {160, Function::Secondary, -0.9, 9},
    {130, Function::Secondary, -1.1, 7},
    {162, Function::Secondary, -1.1, 9},
}};

constexpr std::array<Chord, 7> kMinorChords{{
    {36, Function::Tonic, 0.0},
    {132, Function::Subdominant, -0.1},
    {160, Function::Dominant, -0.1},
    {162, Function::Dominant, -0.35},
    {192, Function::Subdominant, -0.4},
    {96, Function::Neutral, -0.4},
    {224, Function::Neutral, -0.5},
}};

struct ChordInfo {
    Chord chord;
    std::array<bool, 12> tone{};
    int root = 0;
    bool seventh = false;
    // The last of pitch classes 1, 3, 6, 8, 10 found among the chord's tones.
    int chromatic = -1;  // the chord's tone outside the natural scale, if any
    int seventhTone = -1;
};

std::vector<ChordInfo> vocabulary(bool major)
{
    std::vector<ChordInfo> out;
    auto add = [&](const Chord& c) {
        ChordInfo info{c};
        for (int t = 1; t <= 4; ++t) {
            const int note = getHexianYinGao(c.code, t);
            // Values of 1 or below from getHexianYinGao are treated as absent tones.
            if (note > 1)
                info.tone[static_cast<std::size_t>(note % 12)] = true;
        }
        info.root = getHexianYinGao(c.code, 1) % 12;
        info.seventh = (c.code & chord::kSeventh) != 0;
        if (info.seventh)
            info.seventhTone = getHexianYinGao(c.code, 4) % 12;
        for (int p : {1, 3, 6, 8, 10}) {
            if (info.tone[static_cast<std::size_t>(p)])
                info.chromatic = p;
        }
        out.push_back(info);
    };
    if (major)
        std::for_each(kMajorChords.begin(), kMajorChords.end(), add);
    else
        std::for_each(kMinorChords.begin(), kMinorChords.end(), add);
    return out;
}

// ---- Weights ----------------------------------------------------------------

struct Weights {
    // Positive values are multipliers or bonuses, negative ones penalties added as they stand.
    double struckOnSlot = 1.5, heldIntoSlot = 1.2, onBeat = 1.0, offBeat = 0.6;
    double clashAccented = 1.2, clashOnBeat = 0.8, clashBetween = 0.15, clashOffBeat = 0.5;
    double clashAccentedBetween = 0.6, seventhTone = 0.8, leadIn = 0.3;
    double falseRelation = 1.0, secondaryUnasked = -3.0, openingTonic = 0.6;
    double changeAtBar = -0.1, splitCommon = -1.4, splitTwoFour = -1.6, splitPhraseEnd = -0.6;
    double dominantToSub = -0.7, supertonicToTonic = -0.5, seventhUnresolved = -0.4, secondaryResolved = 0.3, secondaryAstray = -0.8;
    double cadenceTonic = 0.4, cadenceAuthentic = 0.15, cadenceHalf = 0.2;
    double finalDominant = 0.6, finalSubdominant = 0.2;
};
constexpr Weights kW;

// One tone's part in a slot: its weight, what it costs against a chord that
// lacks it, and, for a short tone reached and left by step, the pitch classes
// before and after it (a passing or neighbour tone between tones of the chord).
struct SlotTone {
    int pc = 0;
    double weight = 0;
    double clash = 0;
    // Set only for a stepwise tone; otherwise -1, and score treats the tone as a plain clash.
    int before = -1, after = -1;
    bool accented = false;  // on the measure's first beat
};

// What the melody does in one slot.
struct Slot {
    int measure = 0;
    int beat = 0;
    int start = 0, end = 0;  // ticks in the measure
    std::vector<SlotTone> tones;
    std::array<bool, 12> sounds{};
    bool cadence = false;    // a phrase ends in this slot
    bool phraseEnd = false;  // in a measure where a phrase ends (2/4 may change per beat)
    bool closing = false;    // from the song's last struck note on: the tonic
    bool opening = false;    // up to the first strong beat of the melody
};

// Meter code 1 gets one slot per measure, every other meter two, so a chord may change at the half
// measure.
int slotsPerMeasure(int jiePai) { return jiePai == 1 ? 1 : 2; }

// A step is one or two semitones; -1 on either side (a rest or no neighbour) is never a step.
bool stepwise(int a, int b) { return a >= 0 && b >= 0 && std::abs(a - b) >= 1 && std::abs(a - b) <= 2; }

// Starts from the chord's prior and adds each chord tone's weight, scaled down when it is the
// seventh. Every other tone subtracts weight times clash, capped at the tolerated amount when it
// lies between two chord tones. Example: a tone held one beat into the slot weighs 1.2 and costs
// 1.2 * 1.2 = 1.44 against a chord lacking it.
double score(const Slot& s, const ChordInfo& c)
{
    double v = c.chord.prior;
    // A secondary dominant only where the melody sounds its raised tone.
    if (c.chord.function == Function::Secondary && !s.sounds[static_cast<std::size_t>((c.root + 4) % 12)])
        v += kW.secondaryUnasked;
    for (const SlotTone& t : s.tones) {
        if (c.tone[static_cast<std::size_t>(t.pc)]) {
            v += t.pc == c.seventhTone ? t.weight * kW.seventhTone : t.weight;
            continue;
        }
        // t.after is only set together with t.before, so testing before covers both.
        const bool between = t.before >= 0 && c.tone[static_cast<std::size_t>(t.before)]
            && c.tone[static_cast<std::size_t>(t.after)];
        const double tolerated = t.accented ? kW.clashAccentedBetween : kW.clashBetween;
        v -= t.weight * (between ? std::min(t.clash, tolerated) : t.clash);
        // The same degree raised in the chord: a false relation.
        if (c.tone[static_cast<std::size_t>((t.pc + 1) % 12)] && c.chromatic == (t.pc + 1) % 12)
            v -= t.weight * kW.falseRelation;
    }
    return v;
}

double transition(const ChordInfo& a, const ChordInfo& b, const Slot& to, bool sameMeasure, int jiePai)
{
    // Keeping the chord costs nothing. A change within a measure costs more than at a bar line; in
    // 2/4 it costs less where a phrase ends. Further penalties or bonuses depend on the two
    // chords' functions, and on whether a secondary dominant reaches its target root.
    if (a.chord.code == b.chord.code)
        return 0;
    double v = 0;
    if (sameMeasure)
        v += jiePai == 2 ? (to.phraseEnd ? kW.splitPhraseEnd : kW.splitTwoFour) : kW.splitCommon;
    else
        v += kW.changeAtBar;
    if (a.chord.function == Function::Dominant
        && (b.chord.function == Function::Subdominant || b.chord.function == Function::Supertonic))
        v += kW.dominantToSub;
    if (a.seventh && a.chord.function == Function::Dominant && b.chord.function != Function::Tonic)
        v += kW.seventhUnresolved;
    if (a.chord.function == Function::Supertonic && b.chord.function == Function::Tonic)
        v += kW.supertonicToTonic;
    if (a.chord.function == Function::Secondary)
        v += b.root == a.chord.target ? kW.secondaryResolved : kW.secondaryAstray;
    return v;
}

} // namespace

int smartPatternFor(int jiePai) { return jiePai == 1 ? 4 : 3; }

SmartHarmony smartHarmony(const Song& song)
{
    SmartHarmony result;
    const int jiePai = song.GequInfo.JiePai;
    // At least one beat, so an unknown meter still gives slots of positive length.
    const int measureLen = std::max(measureTicks(jiePai), kTicksPerBeat);
    const int perMeasure = slotsPerMeasure(jiePai);
    // Example: a measure of four beats splits into two slots of two beats; in 3/4 the single slot
    // spans the measure.
    const int slotLen = measureLen / perMeasure;

    std::vector<Tone> tones;
    // main's tones are also the first main.size() entries of tones, which lets leadIn share
    // indices between them.
    std::vector<Tone> main;  // the first walked line, for phrase ends
    for (int j = 0; j < kLineCount; ++j) {
        if (!walkedLine(song.line(j)))
            continue;
        std::vector<Tone> t = walkLine(song, j);
        if (main.empty())
            main = t;
        tones.insert(tones.end(), t.begin(), t.end());
    }
    int first = std::numeric_limits<int>::max(), last = -1;
    for (const Tone& t : tones) {
        if (t.pitch >= 0) {
            first = std::min(first, t.measure);
            last = std::max(last, t.measure);
        }
    }
    // No pitched tone anywhere leaves the result empty, which the writer refuses.
    if (last < 0)
        return result;
    result.major = decideMajor(tones);
    const std::vector<ChordInfo> chords = vocabulary(result.major);
    const int tonicRoot = result.major ? 0 : 9;

    std::vector<Slot> slotList;
    for (int m = first; m <= last; ++m) {
        for (int k = 0; k < perMeasure; ++k) {
            Slot s;
            s.measure = m;
            s.start = k * slotLen;
            s.end = k + 1 == perMeasure ? measureLen : (k + 1) * slotLen;
            s.beat = s.start / kTicksPerBeat;
            slotList.push_back(s);
        }
    }
    auto slotOf = [&](int measure, int onset) -> Slot* {
        // Onsets past the measure clamp into its last slot. A measure outside first..last gives an
        // index outside the list, and so null.
        const int k = std::clamp(onset / slotLen, 0, perMeasure - 1);
        const std::size_t i = static_cast<std::size_t>((measure - first) * perMeasure + k);
        return i < slotList.size() ? &slotList[i] : nullptr;
    };

    // Phrase ends on the first line (the first main.size() tones): long notes,
    // notes before a rest, every 4th measure's last note. Tones after such a
    // note in its measure lead into the next phrase and weigh little.
    std::vector<bool> leadIn(tones.size(), false);
    // A whole measure in 3/4, two beats otherwise.
    const int longNote = jiePai == 1 ? measureLen : 2 * kTicksPerBeat;
    for (std::size_t i = 0; i < main.size(); ++i) {
        if (main[i].pitch < 0 || !main[i].struck)
            continue;
        int length = main[i].length;
        std::size_t j = i + 1;
        // Adds the held continuation (unstruck tones of equal pitch) to the note's length.
        for (; j < main.size() && !main[j].struck && main[j].pitch == main[i].pitch; ++j)
            length += main[j].length;
        const bool restAfter = j < main.size() && main[j].pitch < 0;
        const bool lastOfMeasure = j >= main.size() || main[j].measure != main[i].measure;
        // Every 4th measure counted from the first sounding one ends a phrase on its last note, if
        // that note lasts at least a beat.
        const bool fourth = lastOfMeasure && (main[i].measure - first + 1) % 4 == 0 && length >= kTicksPerBeat;
        if (length >= longNote || restAfter || fourth) {
            if (Slot* s = slotOf(main[i].measure, main[i].onset)) {
                s->cadence = true;
                for (int k = 0; k < perMeasure; ++k)
                    slotOf(main[i].measure, k * slotLen)->phraseEnd = true;
            }
            // After a note of three beats or more, the rest of its measure leads into the next
            // phrase. These tones weigh only kW.leadIn.
            if (length >= 3 * kTicksPerBeat) {
                for (; j < main.size() && main[j].measure == main[i].measure; ++j)
                    leadIn[j] = true;
            }
        }
    }

    // The song closes on the tonic from the slot of its last struck note.
    std::size_t closing = slotList.size() - 1;
    for (const Tone& t : tones) {
        // Among struck tones of the last measure, the one latest in list order sets where the
        // closing slots begin.
        if (t.pitch >= 0 && t.struck && t.measure == last) {
            if (Slot* s = slotOf(t.measure, t.onset))
                closing = static_cast<std::size_t>(s - slotList.data());
        }
    }
    for (std::size_t i = closing; i < slotList.size(); ++i)
        slotList[i].closing = true;

    // The nearest struck tone before or after tone i on its line; -1 across a rest.
    auto struckNear = [&](std::ptrdiff_t i, int dir) -> std::ptrdiff_t {
        for (std::ptrdiff_t k = i + dir; k >= 0 && k < static_cast<std::ptrdiff_t>(tones.size()); k += dir) {
            const Tone& t = tones[static_cast<std::size_t>(k)];
            if (t.pitch < 0 || t.line != tones[static_cast<std::size_t>(i)].line)
                return -1;
            if (t.struck)
                return k;
        }
        return -1;
    };
    // A short tone off the measure's first beat may itself pass on.
    auto passesOn = [&](std::ptrdiff_t k) {
        const Tone& t = tones[static_cast<std::size_t>(k)];
        return t.length <= kTicksPerBeat && t.onset != 0;
    };
    // Where a stepwise run through tone i, going in direction dir (-1 back, +1 on), ends.
    auto runAnchor = [&](std::ptrdiff_t i, std::ptrdiff_t next, int dir) {
        // Follows the run while each tone passes on and the next struck tone continues by step in
        // the same direction; returns the pitch where it stops. Example: C on beat 1, then short D
        // and E; for E, looking back passes D and anchors on C.
        const int step = tones[static_cast<std::size_t>(i)].pitch - tones[static_cast<std::size_t>(next)].pitch;
        while (passesOn(next)) {
            const std::ptrdiff_t further = struckNear(next, dir);
            if (further < 0)
                break;
            const int d = tones[static_cast<std::size_t>(next)].pitch - tones[static_cast<std::size_t>(further)].pitch;
            if (!stepwise(tones[static_cast<std::size_t>(further)].pitch, tones[static_cast<std::size_t>(next)].pitch) || (d > 0) != (step > 0))
                break;
            next = further;
        }
        return tones[static_cast<std::size_t>(next)].pitch;
    };

    // Melody fit: each tone's weight in every slot it sounds in.
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const Tone& t = tones[i];
        if (t.pitch < 0)
            continue;
        const std::ptrdiff_t bi = struckNear(static_cast<std::ptrdiff_t>(i), -1), ai = struckNear(static_cast<std::ptrdiff_t>(i), +1);
        int before = bi >= 0 ? tones[static_cast<std::size_t>(bi)].pitch : -1;
        int after = ai >= 0 ? tones[static_cast<std::size_t>(ai)].pitch : -1;
        // A passing or neighbour tone: struck, a beat or shorter, reached and left by step.
        const bool byStep = t.struck && t.length <= kTicksPerBeat && stepwise(before, t.pitch) && stepwise(t.pitch, after);
        // Only a run in one direction extends its anchors; a neighbour tone keeps its direct
        // neighbours.
        if (byStep && (t.pitch - before > 0) == (after - t.pitch > 0)) {
            // A passing tone: the run it belongs to goes from one chord tone to another.
            before = runAnchor(static_cast<std::ptrdiff_t>(i), bi, -1);
            after = runAnchor(static_cast<std::ptrdiff_t>(i), ai, +1);
        }
        for (int k = 0; k < perMeasure; ++k) {
            Slot* s = slotOf(t.measure, k * slotLen);
            // slotOf clamps, so the slot is checked to belong to this tone's measure.
            if (!s || s->measure != t.measure)
                continue;
            const int from = std::max(t.onset, s->start), to = std::min(t.onset + t.length, s->end);
            if (to <= from)
                continue;
            double metric, clash;
            // A tone held in from before the slot, or unstruck, counts as held at the slot start
            // when it started at or before it, else as on a beat.
            if (t.onset < s->start || !t.struck) {
                const bool atStart = t.onset <= s->start;
                metric = atStart ? kW.heldIntoSlot : kW.onBeat;
                clash = atStart ? kW.clashAccented : kW.clashOnBeat;
            } else if (t.onset == s->start) {
                metric = kW.struckOnSlot;
                clash = kW.clashAccented;
            } else if (t.onset % kTicksPerBeat == 0) {
                metric = kW.onBeat;
                clash = kW.clashOnBeat;
            } else {
                metric = kW.offBeat;
                clash = kW.clashOffBeat;
            }
            SlotTone st;
            st.pc = pc(t.pitch);
            // Overlap in beats times the metric weight, cut by kW.leadIn for lead-in tones.
            // Example: a half-beat off-beat tone weighs 0.5 * 0.6 = 0.3.
            st.weight = (to - from) / double(kTicksPerBeat) * metric * (leadIn[i] ? kW.leadIn : 1.0);
            st.clash = clash;
            if (byStep) {
                st.before = pc(before);
                st.after = pc(after);
                st.accented = t.onset == 0;
            }
            s->tones.push_back(st);
            s->sounds[static_cast<std::size_t>(st.pc)] = true;
        }
    }

    // The opening: pick-up measures and the first beat of the first measure struck on its first beat.
    int firstStrong = last;
    for (const Tone& t : tones) {
        if (t.onset == 0 && t.struck && t.pitch >= 0)
            firstStrong = std::min(firstStrong, t.measure);
    }
    for (Slot& s : slotList)
        s.opening = s.measure < firstStrong || (s.measure == firstStrong && s.start == 0);

    // Viterbi over slotList x chords.
    const std::size_t n = slotList.size(), c = chords.size();
    constexpr double kNone = -1e18;
    std::vector<double> best(n * c, kNone);
    std::vector<int> from(n * c, -1);
    auto local = [&](std::size_t i, std::size_t k) {
        const Slot& s = slotList[i];
        const ChordInfo& ch = chords[k];
        // Closing slots allow only chord 0, the tonic; other chords get kNone, which the search
        // skips.
        if (s.closing && ch.chord.code != chords[0].chord.code)
            return kNone;
        double v = score(s, ch);
        if (s.opening && ch.chord.code == chords[0].chord.code)
            v += kW.openingTonic;
        if (s.cadence && ch.root == tonicRoot && ch.chord.function == Function::Tonic)
            v += kW.cadenceTonic;
        if (s.cadence && ch.chord.function == Function::Dominant)
            v += kW.cadenceHalf;
        // The slot just before the closing ones favours a dominant, then a subdominant or
        // supertonic, shaping the final cadence.
        if (i + 1 < n && slotList[i + 1].closing && !s.closing) {
            if (ch.chord.function == Function::Dominant)
                v += kW.finalDominant;
            else if (ch.chord.function == Function::Subdominant || ch.chord.function == Function::Supertonic)
                v += kW.finalSubdominant;
        }
        return v;
    };
    for (std::size_t k = 0; k < c; ++k)
        best[k] = local(0, k);
    // Each state keeps its best predecessor; since p ascends and the test is strict, the earliest
    // chord wins on equal totals.
    for (std::size_t i = 1; i < n; ++i) {
        const bool sameMeasure = slotList[i].measure == slotList[i - 1].measure;
        for (std::size_t k = 0; k < c; ++k) {
            const double here = local(i, k);
            // Half of kNone as the threshold separates unreachable states from reachable sums that
            // are merely very negative.
            if (here <= kNone / 2)
                continue;
            for (std::size_t p = 0; p < c; ++p) {
                const double prev = best[(i - 1) * c + p];
                if (prev <= kNone / 2)
                    continue;
                double v = prev + here + transition(chords[p], chords[k], slotList[i], sameMeasure, jiePai);
                if (slotList[i].cadence && chords[k].chord.function == Function::Tonic && chords[k].root == tonicRoot
                    && chords[p].chord.function == Function::Dominant)
                    v += kW.cadenceAuthentic;
                if (v > best[i * c + k]) {
                    best[i * c + k] = v;
                    from[i * c + k] = static_cast<int>(p);
                }
            }
        }
    }
    std::vector<int> path(n, 0);
    // The best final chord, the earliest on a tie.
    for (std::size_t k = 1; k < c; ++k) {
        if (best[(n - 1) * c + k] > best[(n - 1) * c + static_cast<std::size_t>(path[n - 1])])
            path[n - 1] = static_cast<int>(k);
    }
    for (std::size_t i = n - 1; i > 0; --i)
        path[i - 1] = std::max(0, from[i * c + static_cast<std::size_t>(path[i])]);

    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t code = chords[static_cast<std::size_t>(path[i])].chord.code;
        // Each measure gets an entry at its first slot; a later slot adds one only when the chord
        // changes.
        const bool newMeasure = i == 0 || slotList[i].measure != slotList[i - 1].measure;
        if (newMeasure || code != result.chords.back().code)
            result.chords.push_back({slotList[i].measure, slotList[i].beat, code});
    }
    return result;
}

Refusal zhineng_peizhi_hexian(Song& song)
{
    const SmartHarmony harmony = smartHarmony(song);
    if (harmony.chords.empty())
        return arrangeMessage("请将歌曲主旋律输完，再试。");

    const int key = song.GequInfo.Diao;
    // Semitones from C to the song key in 0..11, as in auto_chords.
    const int interval = ((getDiaoGao(key) - getDiaoGao(kKeyC)) % 12 + 24) % 12;
    const bool useSharps = key / 16 != 2;

    // Bar-line columns of the chord line: measure m lies between entries m and m + 1.
    std::vector<int> bars;
    for (int col = 0; col < song.GequInfo.EndCOL; ++col) {
        if (song.NoteGrid.note(0, col) == kBarLine)
            bars.push_back(col);
    }
    NoteGridData& grid = song.NoteGrid;
    auto beatCells = [&](int m) {
        std::vector<int> cells;
        if (m + 1 >= static_cast<int>(bars.size()))
            return cells;
        for (int col = bars[static_cast<std::size_t>(m)] + 1; col < bars[static_cast<std::size_t>(m) + 1]; ++col) {
            if (grid.note(0, col) != 0)
                cells.push_back(col);
        }
        return cells;
    };
    int measure = -1;
    std::vector<int> cells;
    bool patternSet = false;
    for (const SmartChord& c : harmony.chords) {
        if (c.measure != measure) {
            measure = c.measure;
            cells = beatCells(measure);
            // On a measure's first visit, every chord or continue cell in it becomes continue.
            // Chords of earlier runs are cleared so that only this run's changes stand.
            for (int col : cells) {
                if (chord::isChordCode(grid.note(0, col)) || grid.note(0, col) == chord::kContinue)
                    grid.setNote(0, col, chord::kContinue);
            }
        }
        // c.beat picks the beat-th non-empty cell of the measure; a measure with fewer cells drops
        // that chord.
        if (c.beat >= static_cast<int>(cells.size()))
            continue;
        const int col = cells[static_cast<std::size_t>(c.beat)];
        grid.setNote(0, col, YiDiaoHexian(c.code, interval, useSharps));
        // The pattern goes on the first chord written, in whatever measure that is.
        if (!patternSet) {
            grid.setAttr(0, col, static_cast<std::uint8_t>(smartPatternFor(song.GequInfo.JiePai)));
            patternSet = true;
        }
    }
    return std::nullopt;
}

} // namespace jy
