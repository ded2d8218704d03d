#include "app/command_line.h"

#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    // The headless command line draws scores too (PDF, PNG): a graphical
    // application on the offscreen platform unless another one is asked for.
    if (argc > 1 && argv[1][0] == '-' && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jianyun"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() <= 1 || (arguments.size() == 2 && !arguments[1].startsWith(u'-'))) {
        // The editor window is not part of this build yet.
        err << QStringLiteral("简韵工坊：编辑窗口尚未提供。演奏或转换歌曲：jianyun [--arrange] [--play] [-o 输出文件] 输入文件.MUS")
            << Qt::endl;
        return arguments.size() <= 1 ? 0 : 2;
    }
    return jy::runCommandLine(arguments, out, err);
}
