#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jianyun"));
    QTextStream out(stdout);
    out << QStringLiteral("简韵工坊 — 简谱编辑器\n")
        << QStringLiteral("用法: jianyun [-o 输出文件 输入文件.MUS]\n");
    return 0;
}
