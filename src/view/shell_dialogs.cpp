/*
 * Provides small pieces of the application shell: finding the HTML manual and the links built on
 * it, the start window and the about box, the system summary, Qt's Chinese translations and the
 * message for a song file that cannot be opened. links() builds its URLs from manualPath() once
 * and keeps them. The about box reads links().mainPage for its link and calls systemInformation()
 * when its second button is pressed.
 */
#include "view/shell_dialogs.h"

#include "play/audio/fluid_synth_out.h"
#include "view/links.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <fluidsynth.h>

namespace jy::view {

// Tries the two paths relative to the executable's folder in order, then the generic data
// locations. When none exists it still returns the cleaned installed path, so the result is never
// empty but may name a missing file.
QString manualPath()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        appDir + QStringLiteral("/../share/jianyun/manual.html"),          // installed
        appDir + QStringLiteral("/../../../share/jianyun/manual.html"),    // build tree: build/src/app
    };
    for (const QString& c : candidates)
        if (QFileInfo::exists(c))
            return QDir::cleanPath(c);
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("jianyun/manual.html"));
    return found.isEmpty() ? QDir::cleanPath(candidates.front()) : found;
}

const Links& links()
{
    // A function-local static is initialised once, even when several threads call at the same
    // time, so every caller gets the same URLs, built from the manual path found on first use.
    static const Links l = [] {
        const QUrl manual = QUrl::fromLocalFile(manualPath());
        // The two further links are the manual's own URL with a fragment, so they open sections of
        // the same local file.
        QUrl forum = manual;
        forum.setFragment(QStringLiteral("交流"));
        QUrl guestBook = manual;
        guestBook.setFragment(QStringLiteral("留言"));
        return Links{manual, forum, guestBook, QUrl(QStringLiteral("mailto:author@jianyun.studio?subject=简韵工坊"))};
    }();
    return l;
}

StartWindow::StartWindow(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    // Integer division gives a fixed window of 488 × 288 px.
    setFixedSize(7320 / 15, 4320 / 15);
    setStyleSheet(QStringLiteral("StartWindow { background: white; }"));
    auto* outer = new QVBoxLayout(this);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setStyleSheet(QStringLiteral("QFrame { background: #F4F6FA; border: 1px solid #7080A0; }"));
    auto* inner = new QVBoxLayout(frame);
    auto* name = new QLabel(QStringLiteral("简韵工坊"), frame);
    QFont big(QStringLiteral("Arial"));
    big.setPointSizeF(15.75 * 1.6);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("border: none; color: #203060;"));
    auto* version = new QLabel(QStringLiteral("2007版"), frame);
    QFont small(QStringLiteral("Arial"));
    small.setPointSizeF(9.75);
    small.setBold(true);
    version->setFont(small);
    version->setAlignment(Qt::AlignCenter);
    version->setStyleSheet(QStringLiteral("border: none;"));
    auto* line = new QLabel(QStringLiteral("简谱歌曲的编写、配器与演奏"), frame);
    line->setAlignment(Qt::AlignCenter);
    line->setStyleSheet(QStringLiteral("border: none; color: #505050;"));
    inner->addStretch();
    inner->addWidget(name);
    inner->addWidget(version);
    inner->addSpacing(12);
    inner->addWidget(line);
    inner->addStretch();
    outer->addWidget(frame);
    // The timer has this dialog as its context, so it is dropped if the window is destroyed first;
    // a click or a key closes the window sooner through accept().
    QTimer::singleShot(2500, this, &QDialog::accept);
}

void StartWindow::mousePressEvent(QMouseEvent*)
{
    accept();
}

void StartWindow::keyPressEvent(QKeyEvent*)
{
    accept();
}

QString systemInformation()
{
    // An empty SoundFont path is reported in words below, since playback then has no sound.
    const QString soundFont = findSoundFont(defaultSoundFontPaths());
    // The multi-argument arg() fills %1..%8 in one pass, so a percent sign inside one value is
    // never taken for a later placeholder.
    return QStringLiteral("操作系统：%1\n内核：%2 %3\n处理器架构：%4\nQt 版本：%5（编译时 %6）\nFluidSynth 版本：%7\n音色库：%8")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture(), QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR),
             QString::fromLatin1(fluid_version_str()),
             soundFont.isEmpty() ? QStringLiteral("没有找到（播放没有声音）") : soundFont);
}

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("关于 简韵工坊"));
    // Integer division gives a fixed box of 473 × 255 px.
    setFixedSize(7095 / 15, 3825 / 15);
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QStringLiteral("简韵工坊"), this);
    QFont big = name->font();
    big.setPointSizeF(15.75);
    big.setBold(true);
    name->setFont(big);
    layout->addWidget(name);
    layout->addWidget(new QLabel(QStringLiteral("版本：2007"), this));
    auto* site = new QLabel(QStringLiteral("<a href=\"%1\">简韵工坊使用说明</a>").arg(links().mainPage.toString()), this);
    site->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The slot ignores the activated link text and opens links().mainPage, the same URL the label
    // shows.
    connect(site, &QLabel::linkActivated, this, [] { QDesktopServices::openUrl(links().mainPage); });
    layout->addWidget(site);
    layout->addStretch();
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setDefault(true);
    auto* info = new QPushButton(QStringLiteral("系统信息"), this);
    // With auto-default off, this button does not become the default when it gets focus, so Enter
    // still presses 确认.
    info->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(info);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(info, &QPushButton::clicked, this,
            [this] { QMessageBox::information(this, QStringLiteral("系统信息"), systemInformation()); });
}

bool installChineseTranslations()
{
    // Kept across calls. Once a translator is installed, later calls return true without loading
    // again. After a failed load it stays null, so a later call tries again.
    static QTranslator* translator = nullptr;
    if (translator)
        return true;
    // Parented to the application object, so it lives as long as the application does.
    auto* t = new QTranslator(QCoreApplication::instance());
    // Looks in Qt's translations folder for the qtbase catalogue for zh_CN, with the name parts
    // joined by "_".
    if (!t->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    // The default locale changes only after the catalogue is found, so on failure the number
    // formatting stays as it was.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return true;
}

// The song reader's message is the fallback. A folder, or a file the system cannot open for
// reading, replaces it with the system's reason. For example, a missing file gives the system's
// not-found text, wrapped as 不能打开文件 <path>：<text>.
QString openFailureText(const QString& path, const QString& songText)
{
    const QString what = QStringLiteral("不能打开文件");
    QString reason = songText;
    QFile file(path);
    if (QFileInfo(path).isDir())
        reason = QStringLiteral("这是一个文件夹");
    else if (!file.open(QIODevice::ReadOnly))
        reason = file.errorString();
    // A reason that already names the file, with either kind of separator, is returned unchanged
    // so the path is not shown twice.
    if (reason.contains(path) || reason.contains(QDir::toNativeSeparators(path)))
        return reason;
    return QStringLiteral("%1 %2：%3").arg(what, QDir::toNativeSeparators(path), reason);
}

} // namespace jy::view
