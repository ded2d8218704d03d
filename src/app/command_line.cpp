#include "app/command_line.h"

#include "arrange/auto_bass.h"
#include "arrange/auto_chords.h"
#include "arrange/auto_percussion.h"
#include "model/song.h"
#include "model/song_file.h"
#include "musicxml/musicxml_export.h"
#include "musicxml/musicxml_import.h"
#include "musicxml/mxl_archive.h"
#include "play/audio/audio_engine.h"
#include "play/audio/fluid_synth_out.h"
#include "play/audio/offline_render.h"
#include "play/player.h"
#include "view/print_layout.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <mutex>

namespace jy {

namespace {

// Runs the automatic chords, bass line and percussion, in the menu's order.
// A step that refuses is told as a warning and the others still run.
// Returns whether every step ran.
bool arrange(Song& song, QTextStream& err)
{
    std::scoped_lock lock(song.mutex);
    bool allRan = true;
    auto warn = [&](const QString& step, const QString& text) {
        err << QStringLiteral("警告：%1：%2").arg(step, text) << Qt::endl;
    };
    if (auto note = auto_peizhi_hexian(song))
        warn(QStringLiteral("自动配和弦"), note->text);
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

Refusal writeSong(Song& song, const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mid") || suffix == QLatin1String("midi"))
        return Player(song, nullptr).exportMidi(path);
    if (suffix == QLatin1String("mxl"))
        return writeMxl(path, exportMusicXml(song));
    if (suffix == QLatin1String("musicxml") || suffix == QLatin1String("xml"))
        return exportMusicXmlFile(song, path);
    if (suffix == QLatin1String("mus"))
        return SaveGequ(song, path, song.GequInfo.MingCheng);
    if (suffix == QLatin1String("wav"))
        return writeWav(song, path);
    if (suffix == QLatin1String("pdf") || suffix == QLatin1String("png")) {
        if (auto reason = view::exportScore(song, path))
            return Message{applicationTitle(), *reason};
        return std::nullopt;
    }
    return Message{applicationTitle(), QStringLiteral("不认识输出文件的类型：%1（可用 .mid、.MUS、.musicxml、.xml、.mxl、.wav、.pdf、.png）").arg(path)};
}

// Plays the song through the synthesiser until it ends.
void playSong(Song& song, QTextStream& err)
{
    AudioEngine engine;
    if (auto reason = engine.takeSilenceReason())
        err << *reason << Qt::endl;
    Player player(song, &engine.midiOut());
    if (!player.StartPlay())
        return;
    engine.start(player);
    while (engine.isRunning())
        QThread::msleep(20);
    engine.stop();
}

// A message about a file: the file's name first unless the message names it.
QString aboutFile(const QString& what, const QString& path, const QString& text)
{
    if (text.contains(path) || text.contains(QDir::toNativeSeparators(path)))
        return text;
    return QStringLiteral("%1 %2：%3").arg(what, path, text);
}

// Why an input file cannot be opened, in the system's words where it has them.
QString openProblem(const QString& path, const QString& songText)
{
    QFile file(path);
    if (QFileInfo(path).isDir())
        return aboutFile(QStringLiteral("不能打开文件"), path, QStringLiteral("这是一个文件夹"));
    if (!file.open(QIODevice::ReadOnly))
        return aboutFile(QStringLiteral("不能打开文件"), path, file.errorString());
    return aboutFile(QStringLiteral("不能打开文件"), path, songText);
}

} // namespace

QString versionText()
{
    return QStringLiteral("简韵工坊 (jianyun) %1").arg(QStringLiteral(JIANYUN_VERSION));
}

int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "简韵工坊：简谱歌曲的转换\n"
        "退出码：0 成功；1 不能打开或写出文件；2 用法不对；3 --arrange 有一步没有做，或 MusicXML 乐谱有改成最接近写法的地方（警告列出，其余照常写出）。"));
    parser.addHelpOption();
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("显示程序名称和版本。"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("写出的文件，按扩展名：.mid、.MUS、.musicxml、.xml、.mxl、.wav、.pdf 或 .png。"), QStringLiteral("OUT"));
    const QCommandLineOption arrangeOption(
        QStringLiteral("arrange"),
        QStringLiteral("写出之前自动配置和弦、低声部和打击乐器；做不了的一步只给出警告，退出码为 3。"));
    const QCommandLineOption playOption(QStringLiteral("play"), QStringLiteral("演奏歌曲（在写出之前）。"));
    parser.addOption(versionOption);
    parser.addOption(output);
    parser.addOption(arrangeOption);
    parser.addOption(playOption);
    parser.addPositionalArgument(QStringLiteral("IN.MUS"), QStringLiteral("要打开的歌曲文件（.MUS），或 MusicXML 乐谱（.musicxml、.xml、.mxl）。"));

    const QString usage = QStringLiteral("用法：jianyun [--arrange] [--play] [-o 输出文件] 输入文件.MUS");
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            err << QStringLiteral("不认识的选项：%1").arg(unknown.join(QStringLiteral("、"))) << Qt::endl;
        else
            err << QStringLiteral("选项缺少它的值（如 -o 后面的输出文件）。") << Qt::endl;
        err << usage << Qt::endl;
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText();
        return 0;
    }
    if (parser.isSet(versionOption)) {
        out << versionText() << Qt::endl;
        return 0;
    }
    const QStringList inputs = parser.positionalArguments();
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
        imported = in.warnings.empty();
    } else if (Refusal r = OpenGequ(song, inputs.front())) {
        err << openProblem(inputs.front(), r->text) << Qt::endl;
        return 1;
    }
    const bool allArranged = !parser.isSet(arrangeOption) || arrange(song, err);
    const QString outPath = parser.value(output);
    const bool sounds = parser.isSet(playOption) || QFileInfo(outPath).suffix().toLower() == QLatin1String("wav");
    if (sounds) {
        if (const QString problem = soundFontVariableProblem(); !problem.isEmpty())
            err << problem << Qt::endl;
    }
    if (parser.isSet(playOption))
        playSong(song, err);
    if (parser.isSet(output)) {
        if (Refusal r = writeSong(song, outPath)) {
            err << aboutFile(QStringLiteral("不能写入文件"), outPath, r->text) << Qt::endl;
            return 1;
        }
    }
    return allArranged && imported ? 0 : 3;
}

} // namespace jy
