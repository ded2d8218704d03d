/*
 * Holds the harmonisers' evaluation set as a table of recipes, each a melody in the notation
 * writeMelody accepts, a metre, a key and the chords a musician writes, given relative to C.
 * chordSetSongs exposes the file name, title and chord line of each entry, and buildChordSetSong
 * turns entry i into a song; both walk the same table in the same order, so one index names the
 * same song in each. make_chord_set calls them in turn to write the .MUS files and chords.txt,
 * which chord_eval later reads back. buildChordSetSong sets only title, metre, key and melody, so
 * the harmonisers add every chord themselves.
 */
#include "chord_set.h"

#include "example_songs.h"
#include "model/song.h"

namespace jy {

namespace {

// One song of the set; chord_eval scores chord group m against measure m of the melody, so the
// chord line needs one group for each measure the melody string writes.
struct Recipe {
    // Name under which make_chord_set saves the song and by which chords.txt refers to it.
    const char* file;
    // Stored as the song's title; chord_eval prints the title as read back from the saved file.
    const char* title;
    // chord_eval scores one chord slot per measure for 1 and two for the others.
    int jiePai;   // 0 4/4, 1 3/4, 2 2/4
    // Stored unchanged in the song's Diao field; chord_eval turns that field into a pitch to make
    // the chords it reads back relative to the key.
    int key;      // key code
    // Symbols within a measure are separated by spaces, and a sign such as "#" is a symbol of its
    // own before the note it alters, as in "# 5,"; a pick-up is padded with rests, as in "0 0 0 1_
    // 2_" of the sushanna entry.
    const char* measures;  // separated by "|"
    // Read by chord_eval as described in chord_set.h: in a 4/4 song "C|F C|G/G7 C" scores C on
    // both halves of measure 1, F then C in measure 2, and G or G7 then C in measure 3.
    const char* chords;    // as written in C, see chord_set.h
};

// Melodies written from the traditional tunes; pick-up measures are filled
// with rests in front.
const Recipe kSet[] = {
    // 4/4, major
    {"xiaoxingxing.MUS", "小星星", 0, 3,
     "1 1 5 5|6 6 5 -|4 4 3 3|2 2 1 -|5 5 4 4|3 3 2 -|5 5 4 4|3 3 2 -|1 1 5 5|6 6 5 -|4 4 3 3|2 2 1 -",
     "C|F C|F C|G/G7 C|C F/G7|C G/G7|C F/G7|C G/G7|C|F C|F C|G/G7 C"},
    {"huanlesong.MUS", "欢乐颂", 0, 3,
     "3 3 4 5|5 4 3 2|1 1 2 3|3 . 2_ 2 -|3 3 4 5|5 4 3 2|1 1 2 3|2 . 1_ 1 -|"
     "2 2 3 1|2 3_ 4_ 3 1|2 3_ 4_ 3 2|1 2 5, -|3 3 4 5|5 4 3 2|1 1 2 3|2 . 1_ 1 -",
     "C|C/G/G7 G/G7|C|C/G G/G7|C|C/G/G7 G/G7|C|G/G7 C|"
     "G/G7 C|G/G7 C|G/G7 C/G|C/Am/F G/G7/D/D7|C|C/G/G7 G/G7|C|G/G7 C"},
    {"liangzhilaohu.MUS", "两只老虎", 0, 3,
     "1 2 3 1|1 2 3 1|3 4 5 -|3 4 5 -|5_ 6_ 5_ 4_ 3 1|5_ 6_ 5_ 4_ 3 1|1 5, 1 -|1 5, 1 -",
     "C|C|C|C|C|C|C/G C|C/G C"},
    {"lingerxiangdingdang.MUS", "铃儿响叮当", 0, 3,
     "3 3 3 -|3 3 3 -|3 5 1 . 2_|3 - - -|4 4 4 . 4_|4 3 3 3_ 3_|3 2 2 1|2 - 5 -|"
     "3 3 3 -|3 3 3 -|3 5 1 . 2_|3 - - -|4 4 4 . 4_|4 3 3 3_ 3_|5 5 4 2|1 - - -",
     "C|C|C|C|F|F/C C|D7/D/G/G7|G/G7|C|C|C|C|F|F/C C|G/G7|C"},
    {"songbie.MUS", "送别", 0, 6,
     "5 3_ 5_ 1' -|6 1' 5 -|5 1_ 2_ 3 2_ 1_|2 - - -|5 3_ 5_ 1' . 7_|6 1' 5 -|5 2_ 3_ 4 . 7,_|1 - - -|"
     "6 1' 1' -|7 6_ 7_ 1' -|6_ 7_ 1'_ 6_ 6_ 5_ 3_ 1_|2 - - -|5 3_ 5_ 1' . 7_|6 1' 5 -|5 2_ 3_ 4 . 7,_|1 - - -",
     "C|F C|C|G/G7|C|F C|G/G7|C|F|G/Em C|F/Am/Dm C/Am|G/G7|C|F C|G/G7|C"},
    {"sushanna.MUS", "噢！苏珊娜", 0, 7,
     "0 0 0 1_ 2_|3 5 5 . 6_|5 3 1 . 2_|3 3 2 1|2 - - 1_ 2_|3 5 5 . 6_|5 3 1 . 2_|3 3 2 2|1 - - -",
     "*|C|C|C C/G/G7|G/G7|C|C|C/G/G7 G/G7|C"},
    {"mali.MUS", "玛丽有只小羊羔", 0, 3,
     "3 2 1 2|3 3 3 -|2 2 2 -|3 5 5 -|3 2 1 2|3 3 3 3|2 2 3 2|1 - - -",
     "C C/G|C|G/G7|C|C C/G|C|G/G7|C"},
    {"youyidijiutianchang.MUS", "友谊地久天长", 0, 6,
     "0 0 0 5,|1 . 1_ 1 3|2 . 1_ 2 3_ 2_|1 . 1_ 3 5|6 - - 6|5 . 3_ 3 1|2 . 1_ 2 3_ 2_|1 . 6,_ 6, 5,|1 - - 6|"
     "5 . 3_ 3 1|2 . 1_ 2 6|5 . 3_ 3 5|6 - - 1'|5 . 3_ 3 1|2 . 1_ 2 3_ 2_|1 . 6,_ 6, 5,|1 - - -",
     "*|C|G/G7|C|F|C|G/G7|C/Am/F F/Dm/G/G7|C C/F/Am|"
     "C|G/G7 G/G7/D7/Dm|C|F|C|G/G7|C/Am/F F/Dm/G/G7|C"},
    {"shengzhejinxingqu.MUS", "圣者进行曲", 0, 3,
     "0 1 3 4|5 - - -|0 1 3 4|5 - - -|0 1 3 4|5 - 3 -|1 - 3 -|2 - - -|"
     "0 3 3 2|1 - - 1|3 - 5 5|5 4 - -|0 0 3 4|5 - 3 -|1 - 2 -|1 - - -",
     "C|C|C|C|C|C|C|G/G7|C|C|C/C7|F/Fm|C|C|C G/G7|C"},
    {"laomaikedangnuo.MUS", "老麦克唐纳", 0, 3,
     "1 1 1 5,|6, 6, 5, -|3 3 2 2|1 - - 5,|1 1 1 5,|6, 6, 5, -|3 3 2 2|1 - - -",
     "C|F C|C G/G7|C|C|F C|C G/G7|C"},
    {"yesuaiwo.MUS", "耶稣爱我", 0, 4,
     "5 3 3 2|3 5 5 -|6 6 1' 6|6 5 5 -|5 3 3 2|3 5 5 -|6 6 5 1|3 2 1 -|"
     "5 - 3 5|6 - 1' -|5 - 3 1|3 2 - -|5 - 3 5|6 1' 6 -|5 3 1 2|1 - - -",
     "C|C|F|C|C|C|F C|C/G/G7 C|C|F|C|C/G/G7 G/G7|C|F|C G/G7|C"},
    {"xiaohansi.MUS", "小汉斯", 0, 3,
     "5 3 3 -|4 2 2 -|1 2 3 4|5 5 5 -|5 3 3 -|4 2 2 -|1 3 5 5|3 - - -|"
     "2 2 2 2|2 3 4 -|3 3 3 3|3 4 5 -|5 3 3 -|4 2 2 -|1 3 5 5|1 - - -",
     "C|G/G7|C C/G7|C|C|G/G7|C|C|G/G7|G/G7|C|C|C|G/G7|C C/G/G7|C"},
    {"xiaoyazi.MUS", "小鸭子", 0, 3,
     "1 2 3 4|5 - 5 -|6 6 6 6|5 - - -|6 6 6 6|5 - - -|4 4 4 4|3 - 3 -|2 2 2 2|1 - - -",
     "C C/G7|C|F|C|F|C|G7/F/Dm|C|G/G7|C"},
    {"recichaobao.MUS", "热十字包", 0, 3,
     "3 2 1 -|3 2 1 -|1_ 1_ 1_ 1_ 2_ 2_ 2_ 2_|3 2 1 -",
     "C|C|C G/G7|C/G/G7 C"},
    // 4/4, minor (6-mode)
    {"liangzhilaohu_xiaodiao.MUS", "两只老虎（小调）", 0, 3,
     "6, 7, 1 6,|6, 7, 1 6,|1 2 3 -|1 2 3 -|3_ 4_ 3_ 2_ 1 6,|3_ 4_ 3_ 2_ 1 6,|6, 3, 6, -|6, 3, 6, -",
     "Am|Am|Am|Am|Am|Am|Am/E Am|Am/E Am"},
    {"huolang.MUS", "货郎", 0, 3,
     "3 7,_ 1_ 2 1_ 7,_|6, 6,_ 1_ 3 2_ 1_|7, . 1_ 2 3|1 6, 6, -|0_ 2 4_ 6 5_ 4_|3 . 1_ 3 2_ 1_|7, 7,_ 1_ 2 3|1 6, 6, 0",
     "Am/E E/E7|Am|E/E7 Am/E/E7|Am|Dm|C/Am|E/E7 Am/E/E7|Am"},
    {"yinghua.MUS", "樱花", 0, 3,
     "6 6 7 -|6 6 7 -|6 7 1' 7|6 7_ 6_ 4 -|3 1 3 4|3 3_ 1_ 7, -|6 7 1' 7|6 7_ 6_ 4 -|"
     "3 1 3 4|3 3_ 1_ 7, -|6 6 7 -|6 6 7 -|3 4 7_ 6_ 4|3 - - -",
     "Am Am/E/Em|Am Am/E/Em|Am|Dm/F|Am/C F/Dm/Am|Am/C E/Em|Am|Dm/F|"
     "Am/C F/Dm/Am|Am/C E/Em|Am Am/E/Em|Am Am/E/Em|Am/C Dm/F/E|Am"},
    // 3/4
    {"xinnianhao.MUS", "新年好", 1, 3,
     "1_ 1_ 1 5,|3_ 3_ 3 1|1_ 3_ 5 5|4_ 3_ 2 -|2_ 3_ 4 4|3_ 2_ 3 1|1_ 3_ 2 5,|7,_ 2_ 1 -",
     "C|C|C|G/G7|G/G7|C|G/G7|C"},
    {"shengrikuaile.MUS", "生日快乐", 1, 7,
     "0 0 5,_ . 5,__|6, 5, 1|7, - 5,_ . 5,__|6, 5, 2|1 - 5,_ . 5,__|5 3 1|7, 6, 4_ . 4__|3 1 2|1 - -",
     "*|C|G/G7|G/G7|C|C/C7|F|C/G/G7|C"},
    {"pinganye.MUS", "平安夜", 1, 0x22,
     "5 . 6_ 5|3 - -|5 . 6_ 5|3 - -|2' - 2'|7 - -|1' - 1'|5 - -|6 - 6|1' . 7_ 6|5 . 6_ 5|3 - -|"
     "6 - 6|1' . 7_ 6|5 . 6_ 5|3 - -|2' - 2'|4' . 2'_ 7|1' - -|3' - -|1' 5 3|5 . 4_ 2|1 - -|1 - -",
     "C|C|C|C|G/G7|G/G7|C|C|F|C|C|C|F|C|C|C|G/G7|G/G7|C|C|C|G/G7|C|C"},
    {"qiyienDian.MUS", "奇异恩典", 1, 3,
     "0 0 5,|1 - 3_ 1_|3 - 2|1 - 6,|5, - 5,|1 - 3_ 1_|3 - 2|5 - -|5 - 3_ 5_|5 - 3_ 1_|3 - 2|1 - 6,|5, - 5,|1 - 3_ 1_|3 - 2|1 - -",
     "*|C|C/C7|F|C|C|C/Am/G|G/G7|G/G7/C|C|C/C7|F|C|C|C/G/G7|C"},
    {"wodebangni.MUS", "我的邦妮", 1, 3,
     "0 0 5,|3 2 1|2 1 6,|5, 3, -|0 0 5,|3 2 1|1 7, 1|2 - -|0 0 5,|3 2 1|2 1 6,|5, 3, -|0 0 5,|6, 2 1|7, 6, 7,|1 - -",
     "*|C|F|C|C|C|D7/D|G/G7|G/G7|C|F|C|C/Am/A7|F/Dm/D7|G/G7|C"},
    {"lvxiuzi.MUS", "绿袖子", 1, 3,
     "0 0 6,|1 - 2|3 . 4_ 3|2 - 7,|5, . 6,_ 7,|1 - 6,|6, . # 5,_ 6,|7, - # 5,|3, - 6,|"
     "1 - 2|3 . 4_ 3|2 - 7,|5, . 6,_ 7,|1 . 7,_ 6,|# 5, . # 4,_ 5,|6, - -",
     "*|Am/C|C/Am|G|Em/G|Am|F/E/Am/Dm|E/E7|E/E7/Am|Am/C|C/Am|G|Em/G|Am/F|E/E7|Am"},
    {"sikabuluojishi.MUS", "斯卡布罗集市", 1, 3,
     "6, - 6,|3 - 3|7, . 1_ 7,|6, - -|0 0 3|5 - 6|5 - 3|4 . 3_ 2|3 - -|"
     "0 0 6|6 - 6|5 - 3|3 2 1|7, 6, 5,|6, - 3|2 - 1|7, 6, 5,|6, - -",
     "Am|Am/C|G/E/Em|Am|Am|C/G|C|Dm/F/G|Am/Em/E|Am|Am/F|C|C/Am/G|G/E/Em|Am|Dm/F/G|G/E/E7|Am"},
    {"womensanwang.MUS", "我们三王", 1, 3,
     "3 - 2|1 - 6,|7, 1 7,|6, - -|3 - 2|1 - 6,|7, 1 7,|6, - -|1 - 1|2 - 2|3 - 3|5 4 3|2 3 2|1 - 7,|6, - -",
     "Am|Am|E/E7/G|Am|Am|Am|E/E7/G|Am|C/Am|G/Dm|Am/C|G/C|Dm/G/E|E/E7/G|Am"},
    // 2/4
    {"xiaomaolv.MUS", "小毛驴", 2, 3,
     "1_ 1_ 1_ 3_|5_ 5_ 5_ 5_|6_ 6_ 6_ 1'_|5 -|4_ 4_ 4_ 6_|3_ 3_ 3|2_ 2_ 2_ 2_|5 -|"
     "1_ 1_ 1_ 3_|5_ 5_ 5_ 5_|6_ 6_ 6_ 1'_|5 -|4_ 4_ 4_ 6_|3_ 3_ 3|2_ 2_ 2_ 3_|1 -",
     "C|C|F|C|F|C|G/G7|G/G7|C|C|F|C|F|C|G/G7 G/G7/C|C"},
    {"yangjige.MUS", "扬基歌", 2, 3,
     "1_ 1_ 2_ 3_|1_ 3_ 2_ 5,_|1_ 1_ 2_ 3_|1 7,|1_ 1_ 2_ 3_|4_ 3_ 2_ 1_|7,_ 5,_ 6,_ 7,_|1 1",
     "C|C G/G7|C|C G/G7|C|F/C/G7 C/G/G7|G/G7|C"},
    {"lundunqiao.MUS", "伦敦桥", 2, 3,
     "5_ . 6__ 5_ 4_|3_ 4_ 5|2_ 3_ 4|3_ 4_ 5|5_ . 6__ 5_ 4_|3_ 4_ 5|2 5|3_ 1_ 0",
     "C|C|G/G7|C|C|C|G/G7|C"},
    {"molihua.MUS", "茉莉花", 2, 3,
     "3 3_ 5_|6_ 1'_ 1'_ 6_|5 5_ 6_|5 -|3 3_ 5_|6_ 1'_ 1'_ 6_|5 5_ 6_|5 -|5 5|5 3_ 5_|6 6|5 -|"
     "3 2_ 3_|5 3_ 2_|1 1_ 2_|1 -|3_ 2_ 1_ 3_|2 -|3 5_ 6_|1' 6_ 5_|3 2_ 3_|5 -|2 3_ 5_|3_ 2_ 1_ 6,_|5, -",
     "C|F/Am|C|C|C|F/Am|C|C|C|C|F/Am|C|C/Am|C/G|C|C|C/Am|G/Dm|C/Am|F/C/Am|C/Am|C/G|G/C|C/Am/F|C/G"},
    // Added after the harmoniser's weights were chosen, scored as they came.
    {"yueguang.MUS", "月光下", 0, 3,
     "1 1 1 2|3 - 2 -|1 3 2 2|1 - - -|1 1 1 2|3 - 2 -|1 3 2 2|1 - - -|"
     "2 2 2 2|6, - 6, -|2 1 7, 6,|5, - - -|1 1 1 2|3 - 2 -|1 3 2 2|1 - - -",
     "C|C G/G7|C G/G7|C|C|C G/G7|C G/G7|C|G/G7|Dm/D/D7|G/G7/D/D7|G/G7|C|C G/G7|C G/G7|C"},
    {"shengdankuaile.MUS", "祝你圣诞快乐", 1, 6,
     "0 0 5,|1 1_ 2_ 1_ 7,_|6, 6, 6,|2 2_ 3_ 2_ 1_|7, 5, 5,|3 3_ 4_ 3_ 2_|1 6, 5,_ 5,_|6, 2 7,|1 - -",
     "*|C|F|D7/D|G/G7|E7/E|Am|F/Dm|C"},
    {"xiaoxiaowuqu.MUS", "G大调小步舞曲", 1, 7,
     "5 1_ 2_ 3_ 4_|5 1 1|6 4_ 5_ 6_ 7_|1' 1 1|4 5_ 4_ 3_ 2_|3 4_ 3_ 2_ 1_|7, 1_ 2_ 3_ 1_|2 - -|"
     "5 1_ 2_ 3_ 4_|5 1 1|6 4_ 5_ 6_ 7_|1' 1 1|4 5_ 4_ 3_ 2_|3 4_ 3_ 2_ 1_|2 3_ 2_ 1_ 7,_|1 - -",
     "C|C|F|C|F/Dm|C|G/G7|G/G7|C|C|F|C|F/Dm|C|G/G7|C"},
};

} // namespace

std::vector<ChordSetSong> chordSetSongs()
{
    // Only file, title and chords leave the table; metre, key and melody stay internal for
    // buildChordSetSong.
    std::vector<ChordSetSong> out;
    for (const Recipe& r : kSet)
        out.push_back({QString::fromUtf8(r.file), QString::fromUtf8(r.title), QString::fromUtf8(r.chords)});
    return out;
}

// i is used directly as an index into the table, so it must lie below the size chordSetSongs
// returns.
Refusal buildChordSetSong(Song& song, int i)
{
    const Recipe& r = kSet[i];
    // initGequ resets the song first, so a reused Song starts from the same state; tempo and
    // instruments keep whatever it sets.
    song.initGequ();
    song.GequInfo.MingCheng = QString::fromUtf8(r.title);
    // The casts narrow the table's ints to the 16-bit fields; every metre and key in the table
    // fits.
    song.GequInfo.JiePai = static_cast<std::int16_t>(r.jiePai);
    song.GequInfo.Diao = static_cast<std::int16_t>(r.key);
    // Split on "|", the melody gives one string per measure as writeMelody expects; its Refusal,
    // empty on success, is passed back unchanged.
    return writeMelody(song, QString::fromUtf8(r.measures).split(u'|'));
}

} // namespace jy
