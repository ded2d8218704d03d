// The line players: melody, chord line and percussion lines.
#include "accomp/banzou_tables.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "play/midi_export.h"
#include "play/midi_out.h"
#include "play/play_state.h"

namespace jy {

namespace {

constexpr int kBeat = kTicksPerBeat * kCountdownPerGridTick;  // one column of a beat line

// Line 1 is always a melody line and line 0 always the chord line.
bool isPercussionLine(const track& t)
{
    return t.LineHao > 1 && t.shuxing == kind::percussion();
}

// A program number that fits a data byte, or -1.
int programOf(const track& t)
{
    return t.yueqi_bianhao >= 0 && t.yueqi_bianhao <= 127 ? t.yueqi_bianhao : -1;
}

} // namespace

void track::forgetSounding()
{
    LastYinSent = -1;
    VoiceLastYin.fill(0);
}

void track::resetPlayer()
{
    // A percussion line plays on channel 9 from its first message on.
    if (isPercussionLine(*this))
        Chanel = kPercussionChannel;
    JieZouHao = 1;
    init_hexian();
    CurYin = 0;
    TimeLeft = 0;
    CurrentPlayCOL = 0;
    VoiceOn.fill(-1);
    // Nothing of an earlier playback carries over into this one.
    HexianCode = 0;
    ShengJiang.fill(0);
    LianYinFlag = 0;
    LastYin = 0;
    LastYinSent = -1;
}

void track::init()
{
    resetPlayer();
    const int program = programOf(*this);
    if (MidiOut* out = song_->play.hMidiOut; out && program >= 0 && !isPercussionLine(*this))
        out->shortMessage(static_cast<std::uint8_t>(kProgramChange + (Chanel & 0x0F)),
                          static_cast<std::uint8_t>(program), 0);
}

void track::init_savemidi()
{
    resetPlayer();
    const int program = programOf(*this);
    if (MidiExport* file = song_->play.midiExport; file && program >= 0 && !isPercussionLine(*this))
        file->appendProgramChange(Chanel, static_cast<std::uint8_t>(program));
}

void track::Play()
{
    const std::int16_t& playing = song_->play.LinePlaying[static_cast<std::size_t>(LineHao)];
    if (playing == 0)
        return;
    if (LineHao == 0) {
        PlayHexianYinFu();
        if (playing != 0)
            PlayHexian();
    } else if (isPercussionLine(*this)) {
        Chanel = kPercussionChannel;
        PlayDaJiYinFu();
        if (playing != 0)
            PlayDaJi();
    } else {
        PlayXuanLiu();
    }
}

void track::PlayXuanLiu()
{
    PlayState& ps = song_->play;
    std::int16_t& playing = ps.LinePlaying[static_cast<std::size_t>(LineHao)];
    if (playing == 0)
        return;
    if (TimeLeft <= 0) {
        // The note is due when the countdown crossed zero, inside this tick.
        ps.SendEarly = -TimeLeft;
        int c = 0;
        for (;;) {
            c = nextChar(CurrentPlayCOL);
            CurrentPlayCOL = static_cast<std::int16_t>(c);
            if (c == -1) {
                playing = 0;
                return;
            }
            if (IsYinPlay(c))
                break;
            const std::uint8_t sign = noteAt(c);
            if (sign == kBarLine) {
                ShengJiang.fill(0);
            } else if (sign == kSharp || sign == kFlat || sign == kNatural) {
                // A sign with no note after it on its line changes nothing.
                const int y = nextYin(c);
                if (y < 0)
                    continue;
                std::int16_t& shift = ShengJiang[static_cast<std::size_t>(noteAt(y) & kCodeMask)];
                if (sign == kSharp)
                    ++shift;
                else if (sign == kFlat)
                    --shift;
                else
                    shift = 0;
            }
        }
        TimeLeft += getTime(c) * kCountdownPerGridTick;
        const std::uint8_t b = noteAt(c);
        if (b != kDot && b != kDash) {
            if (LianYinFlag == -1) {
                LianYinFlag = 0;
            } else {
                const int code = b & kCodeMask;
                int pitch = getYinGao(c);
                if (code != kRest)
                    pitch += ShengJiang[static_cast<std::size_t>(code)];
                CurYin = static_cast<std::uint8_t>(pitch);
                sendKeyOff(*song_, LastYinSent, Volume);
                LastYin = CurYin;
                LastYinSent = static_cast<std::int16_t>(
                    SendMidiMsg(*song_, kNoteOn, Chanel, pitch, Volume, 0, getDiaoPianYi()));
            }
            if (b & kTieFlag) {
                const int y = nextYin(c);
                if (y >= 0 && getYinGao(c) == getYinGao(y))
                    LianYinFlag = -1;
            }
        }
    }
    TimeLeft -= ps.SuDuStep;
}

void track::walkBeats(bool chord)
{
    PlayState& ps = song_->play;
    std::int16_t& playing = ps.LinePlaying[static_cast<std::size_t>(LineHao)];
    if (TimeLeft <= 0) {
        ps.SendEarly = -TimeLeft;
        bool restarted = false;
        for (;;) {
            const int c = nextChar(CurrentPlayCOL);
            CurrentPlayCOL = static_cast<std::int16_t>(c);
            if (c == -1) {
                playing = 0;
                return;
            }
            const std::uint8_t b = noteAt(c);
            if (b == kBarLine) {
                init_hexian();
                restarted = true;
                continue;
            }
            if (chord && b != 1) {
                HexianCode = b;
                init_hexian();
                restarted = true;
            }
            if (const std::uint8_t pattern = attrAt(c); pattern != 0) {
                JieZouHao = pattern;
                init_hexian();
                restarted = true;
            }
            break;
        }
        // A restarted pattern starts where the beat is due, not where this
        // tick is: the voices take the walker's overshoot along.
        if (restarted)
            VoiceLeft.fill(TimeLeft);
        TimeLeft += kBeat;
    }
    TimeLeft -= ps.SuDuStep;
}

void track::PlayHexianYinFu() { walkBeats(true); }
void track::PlayDaJiYinFu() { walkBeats(false); }

void track::runVoices(bool chord)
{
    const BanzouTables& tables = banzouTables();
    const int p = JieZouHao;
    const int step = song_->play.SuDuStep;
    const std::uint8_t ch = chord ? Chanel : kPercussionChannel;
    const int oct = chord ? -1 : 0;
    // A pattern number beyond the table reads as empty cells: silence.
    auto T = [&](int field, int s, int voice) {
        return chord ? tables.HeshengJieZou(field, s, voice, p) : tables.DaJiJieZou(field, s, voice, p);
    };
    for (int i = 0; i < kVoices; ++i) {
        const auto v = static_cast<std::size_t>(i);
        if (VoiceOn[v] == 0)
            continue;
        if (VoiceLeft[v] >= 1) {
            VoiceLeft[v] -= step;
            continue;
        }
        song_->play.SendEarly = -VoiceLeft[v];
        const int s = VoiceStep[v];
        // The overshoot carries over, as on the walkers: the voices stay on the beat.
        VoiceLeft[v] += T(kJieZouTicks, s, i) * kCountdownPerGridTick;
        const int what = T(kJieZouSlot, s, i);
        VoiceYin[v] = static_cast<std::uint8_t>(chord ? tables.ChordVoicing(what, HexianCode) : what);
        SendMidiMsg(*song_, kNoteOff, ch, VoiceLastYin[v], Volume, oct, 0);
        VoiceLastYin[v] = VoiceYin[v];
        SendMidiMsg(*song_, kNoteOn, ch, VoiceYin[v], Volume, oct, 0);
        VoiceLeft[v] -= step;
        ++VoiceStep[v];
        if (T(kJieZouTicks, VoiceStep[v], i) == 0)
            VoiceOn[v] = 0;
    }
}

void track::PlayHexian() { runVoices(true); }
void track::PlayDaJi() { runVoices(false); }

void track::init_hexian()
{
    const int oct = LineHao == 0 ? -1 : 0;
    for (int i = 0; i < kVoices; ++i) {
        const auto v = static_cast<std::size_t>(i);
        SendMidiMsg(*song_, kNoteOff, Chanel, VoiceLastYin[v], Volume, oct, 0);
        // Ended: no later Note Off of this voice may cut what another voice strikes.
        VoiceLastYin[v] = 0;
        VoiceLeft[v] = 0;
        VoiceStep[v] = 0;
        VoiceOn[v] = -1;
    }
}

} // namespace jy
