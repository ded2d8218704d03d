/*
 * Runs the program without a window: it reads one .MUS or MusicXML input and can arrange, play and
 * write it, then maps the outcome to exit code 0..3. runCommandLine first moves file names that
 * begin with a dash behind "--" and rewrites --arrange=smart, then parses the arguments with
 * QCommandLineParser. The work then goes in a fixed order: load, arrange, play, write. A failure
 * to load, play or write returns 1 and skips every later step. A skipped arrangement step or an
 * import warning does not stop the writing, but it turns the result 0 into 3.
 */
#include "app/command_line.h"

#include "arrange/auto_bass.h"
#include "arrange/auto_chords.h"
#include "arrange/auto_percussion.h"
#include "arrange/smart_chords.h"
#include "model/song.h"
#include "model/song_file.h"
#include "musicxml/musicxml_export.h"
#include "musicxml/musicxml_import.h"
#include "musicxml/mxl_archive.h"
#include "play/audio/audio_engine.h"
#include "play/audio/fluid_synth_out.h"
#include "play/audio/offline_render.h"
#include "play/player.h"
#include "view/score_export.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <mutex>

namespace jy {

namespace {

// Runs the automatic chords (the smart ones when `smart`), bass line and
// percussion, in the menu's order. A step that refuses is told as a warning
// and the others still run. Returns whether every step ran.
bool arrange(Song& song, QTextStream& err, bool smart)
{
    // song.mutex is held once, around all three steps together.
    std::scoped_lock lock(song.mutex);
    bool allRan = true;
    auto warn = [&](const QString& step, const QString& text) {
        err << QStringLiteral("警告：%1：%2").arg(step, text) << Qt::endl;
    };
    if (smart) {
        // A Refusal is set only when the step refused. A skipped smart-chord step clears allRan,
        // while the plain chord step's note is only a warning.
        if (Refusal r = zhineng_peizhi_hexian(song)) {
            warn(QStringLiteral("智能配和弦（跳过）"), r->text);
            allRan = false;
        }
    } else if (auto note = auto_peizhi_hexian(song)) {
        warn(QStringLiteral("自动配和弦"), note->text);
    }
    if (Refusal r = auto_peizhi_dishengbu(song)) {
        warn(QStringLiteral("自动配低声部（跳过）"), r->text);
        allRan = false;
    }
    if (Refusal r = auto_peizhi_daji(song)) {
        warn(QStringLiteral("自动配打击乐器（跳过）"), r->text);
        allRan = false;
    }
    return allRan;
}

// Renders offline through FluidSynth. The expected length is taken after rewind and before
// StartPlay. A song that StartPlay rejects has nothing to play and becomes a message.
Refusal writeWav(Song& song, const QString& path)
{
    FluidSynthOut synth;
    Player player(song, &synth);
    player.rewind();
    RenderOptions options;
    options.expectedTicks = player.lengthInTicks();
    if (!player.StartPlay())
        return Message{applicationTitle(), QStringLiteral("乐曲中没有可以演奏的音符。")};
    if (auto reason = renderToWav(synth, player, path, options))
        return Message{applicationTitle(), *reason};
    return std::nullopt;
}

// The kind of output: the one asked for, else by the file's extension
// ("mid", "mus", "musicxml", "mxl", "wav", "pdf", "png"); empty when unknown.
QString outputKind(const QString& path, const QString& asked)
{
    // A --type value overrides the extension. Lower-casing makes "MUS" and ".Mid" match, and
    // "midi" and "xml" are folded into their usual kinds below.
    const QString kind = (asked.isEmpty() ? QFileInfo(path).suffix() : asked).toLower();
    if (kind == QLatin1String("midi"))
        return QStringLiteral("mid");
    if (kind == QLatin1String("xml"))
        return QStringLiteral("musicxml");
    static const QStringList known{QStringLiteral("mid"), QStringLiteral("mus"), QStringLiteral("musicxml"),
                                   QStringLiteral("mxl"), QStringLiteral("wav"), QStringLiteral("pdf"),
                                   QStringLiteral("png")};
    // An unknown kind comes back empty. runCommandLine rejects it when --type was given, and
    // writeSong reports it otherwise.
    return known.contains(kind) ? kind : QString();
}

Refusal writeSong(Song& song, const QString& path, const QString& kind, const view::PrintOptions& print)
{
    // Here the Player has no output device and is used only for its MIDI export.
    if (kind == QLatin1String("mid"))
        return Player(song, nullptr).exportMidi(path);
    if (kind == QLatin1String("musicxml"))
        return writeMusicXmlFile(exportMusicXml(song), path);
    if (kind == QLatin1String("mxl"))
        return writeMxl(path, exportMusicXml(song));
    // The .MUS is saved under the song's own title.
    if (kind == QLatin1String("mus"))
        return SaveGequ(song, path, song.GequInfo.MingCheng);
    if (kind == QLatin1String("wav"))
        return writeWav(song, path);
    if (kind == QLatin1String("pdf") || kind == QLatin1String("png")) {
        // The reason exportScore returns is wrapped into a Message that carries the application
        // title.
        if (auto reason = view::exportScore(song, path, print, kind))
            return Message{applicationTitle(), *reason};
        return std::nullopt;
    }
    return Message{applicationTitle(),
                   QStringLiteral("不认识输出文件的类型：%1（可用 .mid、.MUS、.musicxml、.xml、.mxl、.wav、.pdf、.png，"
                                  "或用 --type 指定）").arg(path)};
}

// Plays the song through the synthesiser until it ends. Without a SoundFont
// or a sound device nothing is played: false, and err says why.
bool playSong(Song& song, QTextStream& err)
{
    AudioEngine engine;
    if (auto reason = engine.takeSilenceReason()) {
        err << QStringLiteral("不能演奏：%1").arg(*reason) << Qt::endl;
        return false;
    }
    Player player(song, &engine.midiOut());
    // A song with nothing to play is not an error, so it returns true and leaves the exit code
    // alone.
    if (!player.StartPlay())
        return true;
    engine.start(player);
    // Polls every 20 ms, so the command line blocks for the whole length of the song.
    while (engine.isRunning())
        QThread::msleep(20);
    engine.stop();
    return true;
}

// Whether argument is one of the options' spellings ("-o", "--output",
// "-oOUT", "--output=OUT").
bool isOptionSpelling(const QString& argument, const QList<QCommandLineOption>& options)
{
    for (const QCommandLineOption& option : options) {
        for (const QString& name : option.names()) {
            // One-letter names take one dash and longer names take two.
            const QString dashed = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
            if (argument == dashed)
                return true;
            // Options that take a value also match their attached forms: "-oOUT" for a short name,
            // "--output=OUT" for a long one.
            if (!option.valueName().isEmpty()
                && argument.startsWith(name.size() == 1 ? dashed : dashed + u'='))
                return true;
        }
    }
    return false;
}

// The arguments with every existing file whose name starts with a dash moved
// behind "--", so that it is never read as option letters. "--" ends the
// options.
QStringList fileNamesAfterDoubleDash(const QStringList& arguments, const QList<QCommandLineOption>& options)
{
    // The first element, the program name, always stays first.
    if (arguments.isEmpty())
        return arguments;
    QStringList front{arguments.front()};
    QStringList names;
    bool ended = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (ended) {
            names << a;
        } else if (a == QLatin1String("--")) {
            ended = true;
        } else if (isOptionSpelling(a, options)) {
            front << a;
            // An option's value is taken as it is, dash or not.
            const bool takesNext = std::any_of(options.begin(), options.end(), [&](const QCommandLineOption& o) {
                if (o.valueName().isEmpty())
                    return false;
                const QStringList names = o.names();
                return std::any_of(names.begin(), names.end(), [&](const QString& n) {
                    return a == (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
                });
            });
            // The value moves with its option even when it begins with a dash or names an existing
            // file, as in "-o -out.mid".
            if (takesNext && i + 1 < arguments.size())
                front << arguments[++i];
        } else if (a.startsWith(u'-') && a.size() > 1 && QFileInfo::exists(a)) {
            names << a;
        } else {
            front << a;
        }
    }
    // Example: ["jianyun", "-o", "x.mid", "-in.MUS"] becomes ["jianyun", "-o", "x.mid", "--",
    // "-in.MUS"].
    if (ended || !names.isEmpty())
        front << QStringLiteral("--") << names;
    return front;
}

// A message about a file: the file's name first unless the message names it
// (or another file it failed on).
QString aboutFile(const QString& what, const QString& path, const QString& text)
{
    // The text is returned unchanged when it already names the path, in either separator style, or
    // begins with a write or read-back message that names its own file.
    if (text.contains(path) || text.contains(QDir::toNativeSeparators(path)) || text.startsWith(QStringLiteral("不能写入")) || text.startsWith(QStringLiteral("不能读回")))
        return text;
    return QStringLiteral("%1 %2：%3").arg(what, path, text);
}

// Why an input file cannot be opened, in the system's words where it has them.
QString openProblem(const QString& path, const QString& songText)
{
    QFile file(path);
    // A folder gets its own text. Next comes the system's reason when the file will not open;
    // otherwise the reader's text is used.
    if (QFileInfo(path).isDir())
        return aboutFile(QStringLiteral("不能打开文件"), path, QStringLiteral("这是一个文件夹"));
    if (!file.open(QIODevice::ReadOnly))
        return aboutFile(QStringLiteral("不能打开文件"), path, file.errorString());
    return aboutFile(QStringLiteral("不能打开文件"), path, songText);
}

} // namespace

QString helpText()
{
    // A new option, output kind or exit code gets its line here, and in the README.
    struct Row {
        const char* left;
        const char* text;
    };
    static const Row usage[] = {
        {"jianyun [歌曲.MUS]", "打开编辑窗口（需要图形显示）"},
        {"jianyun [选项] -o 输出文件 输入文件.MUS", "转换歌曲，不需要图形显示"},
        {"jianyun [选项] -o 输出文件 乐谱.musicxml", "打开 MusicXML 乐谱（.musicxml、.xml、.mxl）并转换"},
        {"jianyun [选项] --play 输入文件.MUS", "演奏歌曲"},
        {"jianyun [选项] -o 输出文件 -- -输入文件.MUS", "-- 之后的参数都是文件名，也可以以“-”开头"},
    };
    static const Row options[] = {
        {"-o, --output 输出文件", "写出歌曲，类型按输出文件的扩展名（见下）"},
        {"--arrange", "写出之前自动配置和弦、低声部和打击乐器；做不了的一步只给出警告"},
        {"--arrange=smart", "同上，和弦用智能配和弦"},
        {"--play", "用 FluidSynth 演奏歌曲（在写出之前）"},
        {"--type 类型", "按这里的类型写出，不看扩展名：mid、MUS、musicxml、mxl、wav、pdf 或 png（如写到 /dev/stdout）"},
        {"--layout lead|full", "乐谱（.pdf、.png）的版式：lead 歌谱（主旋律、和弦、歌词），full 总谱；默认有旋律声部时为歌谱"},
        {"-v, --version", "显示程序名称和版本"},
        {"-h, --help", "显示这份说明"},
    };
    static const Row outputs[] = {
        {".mid", "标准 MIDI 文件（也可以写 .midi）"},
        {".MUS", "简韵工坊歌曲文件：打开再保存"},
        {".wav", "音频，离线合成（48 kHz 立体声，峰值 -1 dBFS）"},
        {".pdf", "打印的乐谱，A4"},
        {".png", "打印的乐谱，300 dpi：一页为 OUT.png，多页为 OUT-1.png、OUT-2.png……"},
        {".musicxml", "MusicXML 4.0 乐谱，给五线谱软件用（.xml 相同，.mxl 为压缩的）"},
    };
    static const Row exitCodes[] = {
        {"0", "成功"},
        {"1", "不能打开或写出文件（消息在标准错误上，已有的输出文件保持原样），或 --play 没有音色库或声音设备"},
        {"2", "用法不对，或者要打开编辑窗口却没有图形显示"},
        {"3", "--arrange（或 --arrange=smart）有一步没有做，或 MusicXML 乐谱有改成最接近写法的地方（给出警告，其余照常做完并写出）"},
    };
    static const Row environment[] = {
        {"JIANYUN_SOUNDFONT", "演奏和 .wav 用的 General MIDI 音色库（SoundFont）文件"},
    };

    // Width on a terminal: two columns for a full-width character.
    auto width = [](const QString& text) {
        int w = 0;
        // Characters from U+1100 up count as two columns, so that Chinese labels line up.
        for (QChar c : text)
            w += c.unicode() >= 0x1100 ? 2 : 1;
        return w;
    };
    QString help;
    auto section = [&](const char* title, const auto& rows, int gap) {
        int leftWidth = 0;
        for (const Row& r : rows)
            leftWidth = std::max(leftWidth, width(QString::fromUtf8(r.left)));
        help += QString::fromUtf8(title) + QLatin1Char('\n');
        for (const Row& r : rows) {
            const QString left = QString::fromUtf8(r.left);
            // With gap 0 each label is followed by a single space. Otherwise the label is padded
            // to the widest label plus the gap: with widths 2 and 5 and a gap of 3, the first
            // label gets 6 spaces.
            const int pad = gap ? leftWidth - width(left) + gap : 1;
            help += QStringLiteral("  ") + left + QString(pad, QLatin1Char(' ')) + QString::fromUtf8(r.text)
                + QLatin1Char('\n');
        }
        help += QLatin1Char('\n');
    };
    help += QStringLiteral("简韵工坊：简谱歌曲的编辑、转换和演奏\n\n");
    section("用法：", usage, 3);
    section("选项：", options, 3);
    section("输出文件的类型（按扩展名，大小写都可以）：", outputs, 3);
    section("退出码：", exitCodes, 0);
    section("环境变量：", environment, 3);
    // Every section ends with a blank line, so the text ends in "\n\n". Chopping one character
    // leaves a single final newline, which matters because it is printed without endl.
    help.chop(1);
    return help;
}

QString versionText()
{
    return QStringLiteral("简韵工坊 (jianyun) %1").arg(QStringLiteral(JIANYUN_VERSION));
}

int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addHelpOption();  // --help prints helpText()
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("显示程序名称和版本。"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("写出的文件，按扩展名：.mid、.MUS、.musicxml、.xml、.mxl、.wav、.pdf 或 .png。"), QStringLiteral("OUT"));
    const QCommandLineOption arrangeOption(
        QStringLiteral("arrange"),
        QStringLiteral("写出之前自动配置和弦、低声部和打击乐器（--arrange=smart：和弦用智能配和弦）；做不了的一步只给出警告，退出码为 3。"));
    const QCommandLineOption playOption(QStringLiteral("play"), QStringLiteral("演奏歌曲（在写出之前）。"));
    const QCommandLineOption layoutOption(
        QStringLiteral("layout"),
        QStringLiteral("乐谱（.pdf、.png）的版式：lead 歌谱（主旋律、和弦、歌词），full 总谱（所有用到的声部）；"
                       "默认有旋律声部时为歌谱。"),
        QStringLiteral("lead|full"));
    const QCommandLineOption typeOption(
        QStringLiteral("type"),
        QStringLiteral("输出文件的类型，不看扩展名：mid、MUS、musicxml、mxl、wav、pdf 或 png。"),
        QStringLiteral("类型"));
    // The same list is given to fileNamesAfterDoubleDash and isOptionSpelling, so they know which
    // options take a value.
    const QList<QCommandLineOption> options{versionOption, output, arrangeOption, playOption, layoutOption, typeOption};
    parser.addOptions(options);
    parser.addPositionalArgument(QStringLiteral("IN.MUS"), QStringLiteral("要打开的歌曲文件（.MUS），或 MusicXML 乐谱（.musicxml、.xml、.mxl）。"));

    const QString usage = QStringLiteral("用法：jianyun [--arrange[=smart]] [--play] [--layout lead|full] [--type 类型] [-o 输出文件] [--] 输入文件.MUS\n"
                                         "（-- 之后的都是文件名，也可以以“-”开头）");
    QStringList args = fileNamesAfterDoubleDash(arguments, options);
    // --arrange=smart: the same steps with the smart chords.
    bool smart = false;
    // The scan stops at "--", so a file named like the option is left alone. The option is
    // declared without a value, so smart is rewritten to the plain flag and any other value exits
    // with 2.
    for (QString& a : args) {
        if (a == QLatin1String("--"))
            break;
        if (!a.startsWith(QLatin1String("--arrange=")))
            continue;
        if (a != QLatin1String("--arrange=smart")) {
            err << QStringLiteral("--arrange 只能不带值或写作 --arrange=smart：%1").arg(a) << Qt::endl << usage << Qt::endl;
            return 2;
        }
        a = QStringLiteral("--arrange");
        smart = true;
    }
    if (!parser.parse(args)) {
        const QStringList unknown = parser.unknownOptionNames();
        // An argument like "-dash.MUS" is not told back letter by letter.
        QStringList names;
        for (const QString& a : args) {
            if (a == QLatin1String("--"))
                break;
            // Single-dash arguments longer than two characters that contain '.' or '/' and are no
            // option spelling look like file names. They are reported whole, together with the
            // "--" hint.
            if (a.startsWith(u'-') && !a.startsWith(QLatin1String("--")) && a.size() > 2
                && (a.contains(u'.') || a.contains(u'/')) && !isOptionSpelling(a, options))
                names << a;
        }
        if (!names.isEmpty())
            err << QStringLiteral("不认识的选项：%1（文件名以“-”开头时，写在 -- 之后，例如 jianyun -o OUT.mid -- %2）")
                       .arg(names.join(QStringLiteral("、")), names.front())
                << Qt::endl;
        else if (!unknown.isEmpty())
            err << QStringLiteral("不认识的选项：%1").arg(unknown.join(QStringLiteral("、"))) << Qt::endl;
        else
            err << QStringLiteral("选项缺少它的值（如 -o 后面的输出文件）。") << Qt::endl;
        err << usage << Qt::endl;
        return 2;
    }
    // Help and version are checked before anything else, so they win over the other options and
    // inputs.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        out << helpText();
        return 0;
    }
    if (parser.isSet(versionOption)) {
        out << versionText() << Qt::endl;
        return 0;
    }
    view::PrintOptions print;
    if (parser.isSet(layoutOption)) {
        // An unknown layout name leaves the optional empty.
        print.layout = view::parsePrintLayout(parser.value(layoutOption));
        if (!print.layout) {
            err << QStringLiteral("不认识的版式：%1（可用 lead、full）").arg(parser.value(layoutOption)) << Qt::endl;
            err << usage << Qt::endl;
            return 2;
        }
    }
    const QString outPath = parser.value(output);
    const QString kind = outputKind(outPath, parser.value(typeOption));
    // An unknown extension without --type is not rejected here. writeSong reports it later, after
    // loading and playing, with exit code 1.
    if (parser.isSet(typeOption) && kind.isEmpty()) {
        err << QStringLiteral("不认识的输出类型：%1（可用 mid、MUS、musicxml、mxl、wav、pdf、png）").arg(parser.value(typeOption))
            << Qt::endl << usage << Qt::endl;
        return 2;
    }
    const QStringList inputs = parser.positionalArguments();
    // Either -o or --play is required, together with exactly one input.
    if (!(parser.isSet(output) || parser.isSet(playOption)) || inputs.size() != 1) {
        err << usage << Qt::endl;
        return 2;
    }

    Song song;
    bool imported = true;   // a MusicXML score came in without a change worth a warning
    if (isMusicXmlPath(inputs.front())) {
        const MusicXmlImport in = importMusicXml(song, inputs.front());
        if (in.refusal) {
            err << in.refusal->text << Qt::endl;
            return 1;
        }
        for (const QString& w : in.warningTexts())
            err << QStringLiteral("警告：") << w << Qt::endl;
        // Warnings do not stop the run, but they make the exit code 3.
        imported = in.warnings.empty();
    } else if (Refusal r = OpenGequ(song, inputs.front())) {
        err << openProblem(inputs.front(), r->text) << Qt::endl;
        return 1;
    }
    // arrange runs only when --arrange was set, because of the short-circuit.
    const bool allArranged = !parser.isSet(arrangeOption) || arrange(song, err, smart);
    const bool sounds = parser.isSet(playOption) || kind == QLatin1String("wav");
    if (sounds) {
        // A problem with the SoundFont variable is printed as a note only. playSong or the
        // renderer decides whether any sound comes out.
        if (const QString problem = soundFontVariableProblem(); !problem.isEmpty())
            err << problem << Qt::endl;
    }
    // Playing comes before writing, so a failed play leaves the output file unwritten.
    if (parser.isSet(playOption) && !playSong(song, err))
        return 1;
    if (parser.isSet(output)) {
        if (Refusal r = writeSong(song, outPath, kind, print)) {
            err << aboutFile(QStringLiteral("不能写入文件"), outPath, r->text) << Qt::endl;
            return 1;
        }
    }
    // Exit code 3 means a skipped arrangement step or an import warning; 0 means neither happened.
    return allArranged && imported ? 0 : 3;
}

} // namespace jy
