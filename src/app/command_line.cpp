#include "app/command_line.h"

#include "arrange/auto_bass.h"
#include "arrange/auto_chords.h"
#include "arrange/auto_percussion.h"
#include "model/song.h"
#include "model/song_file.h"
#include "play/audio/audio_engine.h"
#include "play/audio/fluid_synth_out.h"
#include "play/audio/offline_render.h"
#include "play/player.h"
#include "view/print_layout.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QThread>
#include <mutex>

namespace jy {

namespace {

// Runs the automatic chords, bass line and percussion, in the menu's order.
// The chords' note on an undecided mode is a warning; the others stop the run.
Refusal arrange(Song& song, QTextStream& err)
{
    std::scoped_lock lock(song.mutex);
    if (auto note = auto_peizhi_hexian(song))
        err << note->text << Qt::endl;
    if (Refusal r = auto_peizhi_dishengbu(song))
        return r;
    return auto_peizhi_daji(song);
}

Refusal writeWav(Song& song, const QString& path)
{
    FluidSynthOut synth;
    Player player(song, &synth);
    player.rewind();
    if (!player.StartPlay())
        return Message{applicationTitle(), QStringLiteral("乐曲中没有可以演奏的音符。")};
    if (auto reason = renderToWav(synth, player, path))
        return Message{applicationTitle(), *reason};
    return std::nullopt;
}

Refusal writeSong(Song& song, const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mid") || suffix == QLatin1String("midi"))
        return Player(song, nullptr).exportMidi(path);
    if (suffix == QLatin1String("mus"))
        return SaveGequ(song, path, song.GequInfo.MingCheng);
    if (suffix == QLatin1String("wav"))
        return writeWav(song, path);
    if (suffix == QLatin1String("pdf") || suffix == QLatin1String("png")) {
        if (auto reason = view::exportScore(song, path))
            return Message{applicationTitle(), *reason};
        return std::nullopt;
    }
    return Message{applicationTitle(), QStringLiteral("不认识输出文件的类型：%1（可用 .mid、.MUS、.wav、.pdf、.png）").arg(path)};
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

} // namespace

int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("简韵工坊：简谱歌曲的转换"));
    parser.addHelpOption();
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("写出的文件，按扩展名：.mid、.MUS、.wav、.pdf 或 .png。"), QStringLiteral("OUT"));
    const QCommandLineOption arrangeOption(QStringLiteral("arrange"),
                                           QStringLiteral("写出之前自动配置和弦、低声部和打击乐器。"));
    const QCommandLineOption playOption(QStringLiteral("play"), QStringLiteral("演奏歌曲（在写出之前）。"));
    parser.addOption(output);
    parser.addOption(arrangeOption);
    parser.addOption(playOption);
    parser.addPositionalArgument(QStringLiteral("IN.MUS"), QStringLiteral("要打开的歌曲文件。"));

    if (!parser.parse(arguments)) {
        err << parser.errorText() << Qt::endl;
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText();
        return 0;
    }
    const QStringList inputs = parser.positionalArguments();
    if (!(parser.isSet(output) || parser.isSet(playOption)) || inputs.size() != 1) {
        err << QStringLiteral("用法：jianyun [--arrange] [--play] [-o 输出文件] 输入文件.MUS") << Qt::endl;
        return 2;
    }

    Song song;
    if (Refusal r = OpenGequ(song, inputs.front())) {
        err << inputs.front() << QStringLiteral("：") << r->text << Qt::endl;
        return 1;
    }
    if (parser.isSet(arrangeOption)) {
        if (Refusal r = arrange(song, err)) {
            err << r->text << Qt::endl;
            return 1;
        }
    }
    if (parser.isSet(playOption))
        playSong(song, err);
    if (!parser.isSet(output))
        return 0;
    if (Refusal r = writeSong(song, parser.value(output))) {
        err << parser.value(output) << QStringLiteral("：") << r->text << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace jy
