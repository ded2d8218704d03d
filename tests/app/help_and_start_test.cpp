// The program's own words to its user: --help against the parser and the
// README, and the start of the editor without a graphical display.

#include "app/command_line.h"
#include "app/display_check.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace jy {
namespace {

// Returns the text from the title's first occurrence up to the next blank line, or to the end when
// none follows. A missing title gives an empty string, which leaves the sets matched from it empty
// and fails the checks on them.
QString section(const QString& help, const QString& title)
{
    const qsizetype start = help.indexOf(title);
    if (start < 0)
        return {};
    const qsizetype end = help.indexOf(QStringLiteral("\n\n"), start);
    return help.mid(start, end < 0 ? -1 : end - start);
}

// Collects the chosen capture group of every match. The set drops repeats, so a name that appears
// several times counts once.
QSet<QString> matches(const QString& text, const QString& pattern, int group = 1)
{
    QSet<QString> found;
    auto it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured(group));
    return found;
}

// Sorting gives a stable space-separated string, so two sets compare and print on failure
// regardless of hash order.
std::string listed(const QSet<QString>& names)
{
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted.join(QLatin1Char(' ')).toStdString();
}

QString readme()
{
    QFile f(QStringLiteral(JY_README));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Prepends the program name as argument 0. Standard output is discarded, and the error text is
// handed back only after a flush, because QTextStream buffers.
int run(const QStringList& args, QString* err = nullptr)
{
    QString out;
    QString errText;
    QTextStream outStream(&out);
    QTextStream errStream(&errText);
    const int code = runCommandLine(QStringList{QStringLiteral("jianyun")} + args, outStream, errStream);
    errStream.flush();
    if (err)
        *err = errText;
    return code;
}

// Every option, output kind and exit code of --help is the program's, and
// the README's command list and exit codes name the same ones.
TEST(Help, ListsWhatTheProgramAcceptsAsTheReadmeDoes)
{
    QString out;
    QTextStream outStream(&out);
    QTextStream errStream(stderr);
    // Errors go to the real stderr. The captured output must equal helpText() before that text is
    // parsed section by section.
    ASSERT_EQ(runCommandLine({QStringLiteral("jianyun"), QStringLiteral("--help")}, outStream, errStream), 0);
    outStream.flush();
    EXPECT_EQ(out, helpText());
    const QString help = helpText();

    // The lookbehind rejects a dash inside a word, so options are tokens that open with one or two
    // dashes and a lowercase letter. Output kinds are lines indented two spaces that start with a
    // dot, and exit codes are lines indented two spaces that start with a single digit.
    const QSet<QString> options = matches(section(help, QStringLiteral("选项：")), QStringLiteral("(?<![\\w-])(--?[a-z][a-z-]*)"));
    const QSet<QString> kinds = matches(section(help, QStringLiteral("输出文件的类型")), QStringLiteral("(?m)^  \\.(\\w+)"));
    const QSet<QString> codes = matches(section(help, QStringLiteral("退出码：")), QStringLiteral("(?m)^  (\\d) "));
    EXPECT_TRUE(options.contains(QStringLiteral("--output")) && options.contains(QStringLiteral("--help"))) << help.toStdString();
    EXPECT_TRUE(kinds.contains(QStringLiteral("mid")) && kinds.contains(QStringLiteral("png"))) << help.toStdString();
    EXPECT_EQ(listed(codes), "0 1 2 3");

    // Each listed option is one the parser knows, with its value where it takes one.
    for (const QString& option : options) {
        QString err;
        // The exit code is ignored, since the input path does not exist. The only check is that
        // the parser does not answer with its unrecognised-option message.
        run({option, QStringLiteral("/nonexistent/in.MUS")}, &err);
        EXPECT_FALSE(err.contains(QStringLiteral("不认识的选项"))) << option.toStdString() << ": " << err.toStdString();
    }

    const QString text = readme();
    ASSERT_FALSE(text.isEmpty());
    QString commands;
    // Only README lines indented four spaces that start with the program name count as commands,
    // so options mentioned in the surrounding prose are not compared.
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("    jianyun ")))
            commands += line + QLatin1Char('\n');
    const QSet<QString> readmeOptions = matches(commands, QStringLiteral("(?<![\\w-])(--?[a-z][a-z-]*)"));
    const QSet<QString> readmeKinds = matches(commands, QStringLiteral("OUT\\.(\\w+)"));
    // The exit status paragraph runs from its heading to the next blank line. A code counts only
    // when a lone digit is followed by "on", "when" or "for".
    const QString exitStatus = text.mid(text.indexOf(QStringLiteral("Exit status:")),
                                        text.indexOf(QStringLiteral("\n\n"), text.indexOf(QStringLiteral("Exit status:")))
                                            - text.indexOf(QStringLiteral("Exit status:")));
    const QSet<QString> readmeCodes = matches(exitStatus, QStringLiteral("(?<![\\w-])(\\d) (?:on|when|for)"));
    ASSERT_FALSE(readmeOptions.isEmpty());

    // The short and long forms of one option count once.
    auto longForms = [&](QSet<QString> names) {
        for (const QString& line : section(help, QStringLiteral("选项：")).split(QLatin1Char('\n'))) {
            const QSet<QString> onLine = matches(line, QStringLiteral("(?<![\\w-])(--?[a-z][a-z-]*)"));
            for (const QString& n : onLine)
                if (names.contains(n))
                    names += onLine;
        }
        QSet<QString> result;
        for (const QString& n : names)
            if (n.startsWith(QStringLiteral("--")))
                result.insert(n);
        return result;
    };
    EXPECT_EQ(listed(longForms(readmeOptions)), listed(longForms(options))) << "README: " << commands.toStdString();
    // Kinds are compared without case, so OUT.MID in the README matches .mid in the help.
    QSet<QString> lowerKinds;
    for (const QString& k : kinds)
        lowerKinds.insert(k.toLower());
    QSet<QString> lowerReadmeKinds;
    for (const QString& k : readmeKinds)
        lowerReadmeKinds.insert(k.toLower());
    EXPECT_EQ(listed(lowerReadmeKinds), listed(lowerKinds)) << "README: " << commands.toStdString();
    EXPECT_EQ(listed(readmeCodes), listed(codes)) << exitStatus.toStdString();
}

// The editor started without a usable display: a Chinese message naming the
// way to convert without one, and exit code 2 (not Qt's abort).
TEST(EditorStart, WithoutADisplaySaysSoAndExitsWithTwo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString song = dir.filePath(QStringLiteral("song.MUS"));
    const struct {
        const char* display;   // DISPLAY, or nullptr for unset
        const char* platform;  // QT_QPA_PLATFORM, or nullptr for unset
        QStringList args;
        const char* says;
    } cases[] = {
        {nullptr, nullptr, {}, "没有找到图形显示（没有设置 DISPLAY）"},
        {nullptr, nullptr, {song}, "没有找到图形显示（没有设置 DISPLAY）"},
        {":93817", nullptr, {}, "没有找到可用的图形显示：:93817 连接不上，或者 Qt 的平台插件 xcb 载入不了"},
        {":93817", "xcb", {song}, "没有找到可用的图形显示：:93817 连接不上"},
        {":93817", "nosuchplatform", {}, "Qt 的平台插件 nosuchplatform 载入不了"},
    };
    for (const auto& c : cases) {
        // All three display variables are removed first so the host's own display cannot leak into
        // a case. Only the case's values are put back.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (c.display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        if (c.platform)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.platform));
        env.insert(QStringLiteral("JIANYUN_NO_START_WINDOW"), QStringLiteral("1"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(JIANYUN_BINARY), c.args);
        // A process that does not finish within 30 seconds stops the whole test rather than moving
        // on to the next case.
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const std::string what = (c.display ? c.display : "-") + std::string(" ") + (c.platform ? c.platform : "-");
        // A normal exit with code 2 separates the program's own exit from a crash or an abort.
        // Nothing may reach standard output.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(p.exitCode(), 2) << what << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << what << ": " << err.toStdString();
        EXPECT_TRUE(err.endsWith(QStringLiteral("不用图形显示也能转换歌曲：jianyun -o 输出文件 输入文件.MUS（jianyun --help 列出全部用法）。\n")))
            << what << ": " << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Qt platform plugin")) || err.contains(QStringLiteral("qt.qpa")))
            << "Qt's own words held back: " << err.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << what;
    }
}

// A plain function used as a message handler cannot capture state, so the caught messages live in
// this global list.
QStringList caught;
void catchMessage(QtMsgType, const QMessageLogContext&, const QString& text) { caught << text; }

// Qt's words during a start that succeeds are not lost: held back, then
// passed on in their order once the application stands.
TEST(EditorStart, QtMessagesAreHeldUntilTheStartAndThenPassedOn)
{
    const QtMessageHandler before = qInstallMessageHandler(catchMessage);
    caught.clear();
    {
        // While the check is alive and not yet passed, messages are held. passed() replays them in
        // order, later messages go straight through, and leaving the scope replays nothing again.
        DisplayCheck check;
        qWarning("one");
        qInfo("two");
        EXPECT_TRUE(caught.isEmpty());
        check.passed();
        EXPECT_EQ(caught, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
        qWarning("three");
        EXPECT_EQ(caught.size(), 3);
    }
    EXPECT_EQ(caught.size(), 3) << "passed once";
    qInstallMessageHandler(before);
}

} // namespace
} // namespace jy
