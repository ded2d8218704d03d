#include "app/command_line.h"
#include "app/display_check.h"
#include "view/main_window.h"
#include "view/shell_dialogs.h"
#include "view/toolbar_icons.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <cstring>
#include <memory>

namespace {

// No arguments, or one song file (also "-- FILE", or an existing file whose
// name starts with a dash): the editor window.
bool wantsEditor(int argc, char** argv)
{
    if (argc <= 1)
        return true;
    if (argc == 3)
        return std::strcmp(argv[1], "--") == 0;
    return argc == 2 && (argv[1][0] != '-' || (argv[1][1] != '\0' && QFileInfo::exists(QString::fromLocal8Bit(argv[1]))));
}

// Whether the command line is to write a printed score.
bool writesScore(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]).toLower();
        if (argument.endsWith(QLatin1String(".pdf")) || argument.endsWith(QLatin1String(".png")))
            return true;
        // --type pdf, --type=png
        const bool typeNext = argument == QLatin1String("--type") && i + 1 < argc;
        const QString type = typeNext ? QString::fromLocal8Bit(argv[i + 1]).toLower()
                                      : argument.startsWith(QLatin1String("--type=")) ? argument.mid(7) : QString();
        if (type == QLatin1String("pdf") || type == QLatin1String("png"))
            return true;
    }
    return false;
}

int runEditor(int argc, char** argv)
{
    jy::DisplayCheck displayCheck;  // no display: a Chinese message and exit code 2
    QApplication app(argc, argv);
    displayCheck.passed();
    QApplication::setApplicationName(QStringLiteral("jianyun"));
    jy::view::installChineseTranslations();
    QApplication::setWindowIcon(jy::view::applicationIcon());
    QApplication::setDesktopFileName(QStringLiteral("jianyun"));

    jy::view::MainWindow window;
    const QStringList arguments = QApplication::arguments();
    // Opened once the window shows, so that a failure is told over it.
    if (arguments.size() >= 2)
        QTimer::singleShot(0, &window, [&window, path = arguments.back()] { window.openFile(path); });
    // Without a window manager a maximised window keeps its size: take the screen's room.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    if (!qEnvironmentVariableIsSet("JIANYUN_NO_START_WINDOW")) {
        auto* start = new jy::view::StartWindow(&window);
        start->setAttribute(Qt::WA_DeleteOnClose);
        QTimer::singleShot(0, start, [start] { start->open(); });
    }
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (wantsEditor(argc, argv))
        return runEditor(argc, argv);
    // A printed score (PDF, PNG) needs fonts: a graphical application, on the
    // offscreen platform unless another one is asked for. Everything else
    // runs without one.
    std::unique_ptr<QCoreApplication> app;
    if (writesScore(argc, argv)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("jianyun"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return jy::runCommandLine(QCoreApplication::arguments(), out, err);
}
