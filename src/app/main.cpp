#include "app/command_line.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
