/*
 * Installs a Qt message handler for the span between construction and passed(). A fatal message
 * about the platform plugin ends the program with noDisplayMessage() and exit code 2. Any other
 * non-fatal message is queued in held and replayed through the previous handler once passed()
 * restores it. The handler, queue and flag are file-wide, so only one DisplayCheck can watch at a
 * time.
 */
#include "app/display_check.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace jy {

namespace {

// A queued message; its category is kept as bytes so that a context can be rebuilt from it at
// replay.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
QList<HeldMessage> held;
bool watching = false;

// Forwards to the handler that was installed before, or, when there was none, writes Qt's
// formatted line to standard error.
void pass(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
}

void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // std::_Exit skips destructors and atexit handlers, so nothing after the failed application
    // start runs.
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        std::fputs(noDisplayMessage().toUtf8().constData(), stderr);
        std::fflush(stderr);
        std::_Exit(2);
    }
    // Other fatal messages pass straight on, as Qt ends the process after them; messages arriving
    // after passed() are not held either.
    if (type == QtFatalMsg || !watching) {
        pass(type, context, text);
        return;
    }
    held.append({type, QByteArray(context.category ? context.category : ""), text});
}

} // namespace

// Two cases: neither DISPLAY nor WAYLAND_DISPLAY is set, or one is set but unusable. In that case
// DISPLAY is named in preference to WAYLAND_DISPLAY, and the plugin is named as xcb when
// QT_QPA_PLATFORM is empty.
QString noDisplayMessage()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.isEmpty())
        platform = QStringLiteral("xcb");
    QString why;
    if (display.isEmpty() && wayland.isEmpty())
        why = QStringLiteral("没有找到图形显示（没有设置 DISPLAY），打不开编辑窗口。\n");
    else
        why = QStringLiteral("没有找到可用的图形显示：%1 连接不上，或者 Qt 的平台插件 %2 载入不了，打不开编辑窗口。\n")
                  .arg(display.isEmpty() ? wayland : display, platform);
    return why
        + QStringLiteral("不用图形显示也能转换歌曲：jianyun -o 输出文件 输入文件.MUS"
                         "（jianyun --help 列出全部用法）。\n");
}

DisplayCheck::DisplayCheck()
{
    // watching is set before the handler goes in, so the very first start message is already held.
    watching = true;
    previousHandler = qInstallMessageHandler(onStartMessage);
}

DisplayCheck::~DisplayCheck()
{
    // The destructor replays too, so the queue is not lost when passed() is never reached.
    passed();
}

void DisplayCheck::passed()
{
    if (!watching)
        return;
    watching = false;
    qInstallMessageHandler(previousHandler);
    // Takes the queue and leaves held empty for any later DisplayCheck.
    const QList<HeldMessage> messages = std::exchange(held, {});
    for (const HeldMessage& m : messages) {
        // Only the category survives the replay: file, line and function are null.
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        pass(m.type, context, m.text);
    }
}

} // namespace jy
