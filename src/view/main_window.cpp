/*
 * Builds the main window around one Song shared by the line grid, the score widget and the player.
 * The two scroll bars drive the grid and score together, and the toolbars, menus and drag-and-drop
 * feed the window's commands. Edits from the grid, the lyrics field and the tempo slider each end
 * in history_.commit(song_), one undo step. songChanged() then resets the scroll range, redraws
 * and updates the clipboard actions. Unsaved changes are detected by comparing the encoded song
 * with the bytes kept by the last markSaved().
 */
#include "view/main_window.h"

#include "arrange/song_operations.h"
#include "model/song_file.h"
#include "musicxml/musicxml_import.h"
#include "model/song_properties.h"
#include "play/audio/audio_engine.h"
#include "play/audio/fluid_synth_out.h"
#include "play/player.h"
#include "view/instrument_dialog.h"
#include "view/key_dialog.h"
#include "view/line_grid.h"
#include "view/links.h"
#include "view/lyrics_field.h"
#include "view/new_song_dialog.h"
#include "view/play_wake.h"
#include "view/percussion_dialog.h"
#include "view/score_widget.h"
#include "view/shell_dialogs.h"
#include "view/toolbar_icons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolBar>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <mutex>

namespace jy::view {

namespace {

QFont headerFont(double points)
{
    // Qt tries the families in order and uses the first one installed.
    QFont f;
    f.setFamilies({QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Zen Hei")});
    f.setPointSizeF(points);
    return f;
}

} // namespace

// wake_ is made in the initializer list because the song's play listener is pointed at it later in
// this constructor.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), wake_(std::make_unique<PlayWake>(this))
{
    setWindowTitle(applicationTitle());
    setWindowIcon(applicationIcon());
    setAcceptDrops(true);

    keyDialog_ = new KeyDialog(this);
    newSong_ = new NewSongDialog(keyDialog_, this);

    central_ = new QWidget(this);
    central_->setAutoFillBackground(true);
    QPalette pal = central_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    central_->setPalette(pal);
    setCentralWidget(central_);
    grid_ = new LineGrid(song_, central_);
    score_ = new ScoreWidget(song_, central_);
    hscroll_ = new QScrollBar(Qt::Horizontal, central_);
    vscroll_ = new QScrollBar(Qt::Vertical, central_);
    // A provisional range, until songChanged() sets the maximum to the song's end column.
    hscroll_->setRange(0, 10000);
    hscroll_->setSingleStep(1);
    hscroll_->setPageStep(20);
    vscroll_->setRange(0, 16);
    vscroll_->setSingleStep(1);
    vscroll_->setPageStep(3);
    // The central widget's resizes run layoutCentral(), and the score's wheel events are taken
    // over in eventFilter().
    central_->installEventFilter(this);
    score_->installEventFilter(this);

    connect(hscroll_, &QScrollBar::valueChanged, this, &MainWindow::onHScroll);
    // Grid and score follow the same value. During playback the score also prepares the page that
    // comes next at the new scroll position.
    connect(vscroll_, &QScrollBar::valueChanged, this, [this](int v) {
        grid_->setFirstScrolledLine(v);
        score_->setVScroll(v);
        if (playView_.active())
            score_->prepareNext(playView_.nextPage());
    });
    connect(score_, &ScoreWidget::mouseDown, this, &MainWindow::scoreMouseDown);
    connect(score_, &ScoreWidget::dragged, this, &MainWindow::scoreDragged);
    connect(score_, &ScoreWidget::clicked, this, [this](QPoint) { scoreClicked(); });
    connect(score_, &ScoreWidget::keyDown, this, &MainWindow::scoreKey);
    // A change made in the grid becomes one undo step.
    connect(grid_, &LineGrid::edited, this, [this] { history_.commit(song_); });
    percussion_ = new Select_DaJi_jiezou(this);
    lyrics_ = new GeCiEdit(score_);
    // Stored lyrics become one undo step and are then redrawn.
    connect(lyrics_, &GeCiEdit::stored, this, [this](int) {
        history_.commit(song_);
        songChanged();
    });
    // The grid's wheel goes through the scroll bar, so both views move by the same path as the
    // bar.
    connect(grid_, &LineGrid::scrollLines, this, [this](int d) { vscroll_->setValue(vscroll_->value() + d); });
    connect(grid_, &LineGrid::linesRewritten, this, &MainWindow::songChanged);
    connect(grid_, &LineGrid::message, this, &MainWindow::showMessage);
    // Lets the instrument dialog send short MIDI messages to the output and ask whether playback
    // is running.
    grid_->instrumentDialog()->setAudition(
        [this](std::uint8_t s, std::uint8_t d1, std::uint8_t d2) { midiOut().shortMessage(s, d1, d2); },
        [this] { return isPlaying(); });

    buildToolBars();
    buildMenus();

    song_.initGequ();
    song_.play.listener = wake_.get();
    // The history starts from the freshly initialised song, so that song is its first state.
    history_.clear(song_);
    grid_->grid_refresh();
    ShowGequInfo();
    setCaption(QStringLiteral("简韵工坊---"));
    // The bytes are taken after the song and title field are set, so a new window counts as
    // unmodified.
    markSaved();
    syncPalette();
    syncClipboardActions();
    showEditFrame();
    resize(1100, 760);
    score_->setFocus();
}

MainWindow::~MainWindow()
{
    // Playback stops before the listener is cleared under the song's mutex, so the player no
    // longer reaches the window's wake object.
    stopEngine();
    {
        std::scoped_lock lock(song_.mutex);
        song_.play.listener = nullptr;
    }
    // The child widgets outlive the song: editors that lose their focus while
    // they are taken down must neither store into it nor reach this window.
    lyrics_->cancel();
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

void MainWindow::buildToolBars()
{
    // Each toolbar button is a row here. A non-null command is connected directly, and five keys
    // are wired by name below.
    struct Button {
        const char* key;
        const char* tooltip;
        const char* icon;
        void (MainWindow::*command)();
    };
    const Button buttons[] = {
        {"New", "新建歌曲", "new", &MainWindow::CreateGequ},
        {"Open", "打开歌曲", "open", nullptr},
        {"Save", "保存歌曲", "save", nullptr},
        {"Cut", "剪切", "cut", nullptr},
        {"Copy", "复制", "copy", nullptr},
        {"粘贴", "粘贴", "paste", nullptr},
        {"演奏", "演奏", "play", &MainWindow::startPlay},
        {"快进", "快进", "forward", nullptr},
        {"停止", "停止", "stop", &MainWindow::stopFromStart},
        {"暂停", "暂停", "pause", &MainWindow::stopPlay},
    };
    mainToolBar_ = addToolBar(QStringLiteral("主工具栏"));
    mainToolBar_->setObjectName(QStringLiteral("MainToolBar"));
    mainToolBar_->setIconSize(QSize(22, 22));
    mainToolBar_->setMovable(false);
    for (const Button& b : buttons) {
        QAction* a = mainToolBar_->addAction(toolbarIcon(b.icon), QString::fromUtf8(b.tooltip));
        a->setObjectName(QString::fromUtf8(b.key));
        a->setToolTip(QString::fromUtf8(b.tooltip));
        if (b.command)
            connect(a, &QAction::triggered, this, b.command);
        // The keys are compared as UTF-8 byte strings, which also matches the Chinese key of the
        // paste button.
        if (QByteArrayView(b.key) == "Cut")
            connect(a, &QAction::triggered, this, &MainWindow::cutCommand);
        else if (QByteArrayView(b.key) == "Copy")
            connect(a, &QAction::triggered, this, &MainWindow::copyCommand);
        else if (QByteArrayView(b.key) == "粘贴")
            connect(a, &QAction::triggered, this, &MainWindow::pasteCommand);
        else if (QByteArrayView(b.key) == "Open")
            connect(a, &QAction::triggered, this, &MainWindow::openCommand);
        else if (QByteArrayView(b.key) == "Save")
            connect(a, &QAction::triggered, this, &MainWindow::saveCommand);
        else if (!b.command)
            a->setEnabled(false);  // 快进: nothing to do yet
        // Separators follow the save and paste buttons, splitting file, clipboard and playback
        // groups.
        if (QByteArrayView(b.key) == "粘贴" || QByteArrayView(b.key) == "Save")
            mainToolBar_->addSeparator();
    }

    addToolBarBreak();
    tool_ = addToolBar(QStringLiteral("音符"));
    tool_->setObjectName(QStringLiteral("Tool"));
    tool_->setMovable(false);
    tool_->setMinimumHeight(28);

    addToolBarBreak();
    toolDian_ = addToolBar(QStringLiteral("八度点"));
    toolDian_->setObjectName(QStringLiteral("Tool_dian"));
    toolDian_->setMovable(false);
    toolDian_->setMinimumHeight(28);
    // The title's text goes into songBytes(), so editing the title counts as an unsaved change.
    title_ = new QLineEdit(QStringLiteral("歌曲标题"), toolDian_);
    title_->setObjectName(QStringLiteral("GeQuMingCheng"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setFrame(false);
    title_->setFont(headerFont(12));
    title_->setMinimumWidth(320);
    title_->setToolTip(QStringLiteral("歌曲标题"));
    toolDian_->addWidget(title_);

    addToolBarBreak();
    toolTime_ = addToolBar(QStringLiteral("时值"));
    toolTime_->setObjectName(QStringLiteral("Tool_Time"));
    toolTime_->setMovable(false);
    toolTime_->setMinimumHeight(28);
    keyButton_ = new QPushButton(QStringLiteral("1=C"), toolTime_);
    keyButton_->setObjectName(QStringLiteral("Diao_button"));
    keyButton_->setToolTip(QStringLiteral("调"));
    connect(keyButton_, &QPushButton::clicked, this, &MainWindow::keyButtonClicked);
    toolTime_->addWidget(keyButton_);
    meter_ = new QLineEdit(QStringLiteral("4/4"), toolTime_);
    meter_->setObjectName(QStringLiteral("JiePai"));
    meter_->setReadOnly(true);
    meter_->setAlignment(Qt::AlignCenter);
    meter_->setFixedWidth(48);
    meter_->setToolTip(QStringLiteral("节拍"));
    toolTime_->addWidget(meter_);
    tempoText_ = new QLineEdit(tempoText(120), toolTime_);
    tempoText_->setObjectName(QStringLiteral("SuDu_Text"));
    tempoText_->setReadOnly(true);
    tempoText_->setAlignment(Qt::AlignCenter);
    tempoText_->setFixedWidth(110);
    toolTime_->addWidget(tempoText_);
    tempoSlider_ = new QSlider(Qt::Horizontal, toolTime_);
    tempoSlider_->setObjectName(QStringLiteral("SUDU_SLIDE"));
    tempoSlider_->setRange(60, 200);
    tempoSlider_->setSingleStep(1);
    tempoSlider_->setPageStep(5);
    tempoSlider_->setTickInterval(5);
    tempoSlider_->setTickPosition(QSlider::TicksBelow);
    tempoSlider_->setFixedWidth(200);
    tempoSlider_->setToolTip(QStringLiteral("速度"));
    toolTime_->addWidget(tempoSlider_);
    // During playback the tempo goes to the player; otherwise it is written into the song header
    // under the mutex.
    connect(tempoSlider_, &QSlider::valueChanged, this, [this](int v) {
        tempoText_->setText(tempoText(v));
        if (player_)
            player_->setTempo(v);
        else {
            std::scoped_lock lock(song_.mutex);
            song_.GequInfo.SuDu = static_cast<std::int16_t>(v);
        }
        // A drag is one step, taken when the slider is let go.
        if (!tempoSlider_->isSliderDown())
            history_.commit(song_);
    });
    // Commits the one undo step of a slider drag, which valueChanged skipped while the slider was
    // held down.
    connect(tempoSlider_, &QSlider::sliderReleased, this, [this] { history_.commit(song_); });
    buildPalette();
}

void MainWindow::buildMenus()
{
    struct Item {
        const char* id;
        const char* caption;
        const char* shortcut;
        std::function<void()> action;
    };
    // Builds one menu from a table; an item whose id is null becomes a separator.
    auto addMenu = [this](const char* id, const char* caption, const std::vector<Item>& items) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(caption));
        menu->setObjectName(QString::fromUtf8(id));
        for (const Item& item : items) {
            if (!item.id) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(QString::fromUtf8(item.caption));
            a->setObjectName(QString::fromUtf8(item.id));
            if (item.shortcut)
                a->setShortcut(QKeySequence(QString::fromUtf8(item.shortcut)));
            connect(a, &QAction::triggered, this, item.action);
        }
    };
    // Returns a closure holding its own copy of the URL, which opens it with the desktop's
    // handler.
    auto open = [](const QUrl& url) { return [url] { QDesktopServices::openUrl(url); }; };
    addMenu("file", "文件(&F)", {
        {"new", "新建", "Ctrl+N", [this] { CreateGequ(); }},
        {"openfile", "打开", "Ctrl+O", [this] { openCommand(); }},
        {"savefile", "存盘", "Ctrl+S", [this] { saveCommand(); }},
        {"saveasfile", "存为...", nullptr, [this] { saveAsCommand(); }},
        {"saveformidi", "存为 MID格式文件...", nullptr, [this] { saveMidiCommand(); }},
        {"exportpdf", "导出PDF...", nullptr, [this] { exportPdfCommand(); }},
        {"exportwav", "导出声音文件...", nullptr, [this] { exportWavCommand(); }},
        {"exportmusicxml", "导出MusicXML...", nullptr, [this] { exportMusicXmlCommand(); }},
        {"printfile", "打印...", "Ctrl+P", [this] { printCommand(); }},
        {"printpreview", "打印预览", nullptr, [this] { printPreviewCommand(); }},
        {nullptr, nullptr, nullptr, {}},
        {"colsefile", "退出", "Ctrl+X", [this] { close(); }},
    });
    addMenu("edit", "编辑(&E)", {
        {"undo", "撤销", "Ctrl+Z", [this] { undoCommand(); }},
        {"redo", "重做", "Ctrl+Y", [this] { redoCommand(); }},
        {nullptr, nullptr, nullptr, {}},
        {"cutmeasures", "剪切(&T)", "Shift+Del", [this] { cutCommand(); }},
        {"copymeasures", "复制(&C)", "Ctrl+C", [this] { copyCommand(); }},
        {"pastemeasures", "粘贴(&P)", "Ctrl+V", [this] { pasteCommand(); }},
        {"insertmeasure", "插入小节(&I)", "Ins", [this] { insertMeasureCommand(); }},
        {"deletemeasure", "删除小节(&D)", nullptr, [this] { deleteMeasureCommand(); }},
    });
    // The redo action is found by its object name after the menu exists, and gets a second
    // shortcut.
    if (QAction* redo = menuBar()->findChild<QAction*>(QStringLiteral("redo")))
        redo->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
    addMenu("function_menu", "功能菜单(&G)", {
        {"Auto_hexian", "自动配置和弦", nullptr, [this] { autoChordsCommand(); }},
        {"zhineng_hexian", "智能配和弦", nullptr, [this] { smartChordsCommand(); }},
        {"auto_peizhi_dajiyue", "自动配置打击乐器", nullptr, [this] { autoPercussionCommand(); }},
        {"dishengbu", "自动配置低声部", nullptr, [this] { autoBassCommand(); }},
        {"Play_menu", "播放", "F5", [this] { startPlay(); }},
        {"Stop_menu", "停止", "F6", [this] { stopPlay(); }},
        {"pause_menu", "暂停", "F7", [this] { pausePlay(); }},
        {"play_from_cursor", "从光标处播放", "Shift+F5", [this] { playFromCursor(); }},
    });
    addMenu("web", "官方网站(&W)", {
        {"mainweb", "简韵工坊主站", nullptr, open(links().mainPage)},
        {"luntan", "简韵工坊论坛--与网友交流乐谱", nullptr, open(links().forum)},
        {"liuyan", "给简韵工坊网站留言", nullptr, open(links().guestBook)},
        {"mailto", "给作者发邮件", nullptr, open(links().mail)},
    });
    addMenu("helpmenu", "帮助(&H)", {
        {"helpcontent", "帮助主题", nullptr, open(links().mainPage)},
        {nullptr, nullptr, nullptr, {}},
        {"aboutmenu", "关于", nullptr, [this] { AboutDialog(this).exec(); }},
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == central_ && event->type() == QEvent::Resize)
        layoutCentral();
    if (watched == score_ && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint d = wheel->angleDelta();
        // A notch is 120 units. Shift or a sideways wheel scrolls 4 columns a notch, so Shift with
        // d.y() = 120 lowers hscroll by 4. Otherwise each notch is one line, so d.y() = -240
        // raises vscroll by 2. Integer division turns a delta under 120, such as 60, into no
        // scroll.
        if (wheel->modifiers() & Qt::ShiftModifier || d.x() != 0)
            hscroll_->setValue(hscroll_->value() - (d.x() != 0 ? d.x() : d.y()) / 120 * 4);
        else
            vscroll_->setValue(vscroll_->value() - d.y() / 120);
        // Returning true keeps the score widget from handling the wheel as well.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// The grid fills the area above the horizontal scroll bar; the score window
// lies over it right of the grid's columns, its top at the grid's first line
// row, so score rows and grid row pairs stand side by side.
void MainWindow::layoutCentral()
{
    const int W = central_->width();
    const int H = central_->height();
    const int vsw = vscroll_->sizeHint().width();
    const int hsh = hscroll_->sizeHint().height();
    // The grid's header height and column width set the score's top-left corner.
    puTop_ = grid_->headerHeight();
    puLeft_ = grid_->columnsWidth();
    if (W - vsw > 0)
        hscroll_->setGeometry(0, H - hsh, W - vsw, hsh);
    const int gridHeight = H - hsh;
    if (gridHeight > 0) {
        vscroll_->setGeometry(W - vsw, 0, vsw, gridHeight);
        if (W - vsw > 0)
            grid_->setGeometry(0, 0, W - vsw, gridHeight);
    }
    const int scoreWidth = W - vsw - puLeft_;
    const int scoreHeight = gridHeight - puTop_;
    if (scoreWidth > 0 && scoreHeight > 0) {
        score_->setGeometry(puLeft_, puTop_, scoreWidth, scoreHeight);
        // The score covers the grid area it lies on.
        score_->raise();
    }
}

void MainWindow::ShowGequInfo()
{
    // The header is copied under the lock, so the widgets below are set without holding it.
    const SongHeader info = [this] {
        std::scoped_lock lock(song_.mutex);
        return song_.GequInfo;
    }();
    title_->setText(info.MingCheng);
    keyButton_->setText(keyButtonText(info.Diao));
    {
        // Blocking the slider's signals keeps this display update from writing the tempo back or
        // committing an undo step.
        const QSignalBlocker block(tempoSlider_);
        tempoSlider_->setValue(info.SuDu);
    }
    tempoText_->setText(tempoText(info.SuDu));
    const QString meter = meterText(info.JiePai);
    // An empty meter text keeps the text shown before.
    if (!meter.isEmpty())
        meter_->setText(meter);
}

void MainWindow::MPaintAll()
{
    score_->MPaintAll();
}

void MainWindow::songChanged()
{
    int end = 0;
    {
        std::scoped_lock lock(song_.mutex);
        end = song_.GequInfo.EndCOL;
    }
    // The horizontal scroll reaches the song's end column.
    hscroll_->setMaximum(end);
    MPaintAll();
    showEditFrame();
    syncClipboardActions();
}

void MainWindow::showMessage(const Message& message)
{
    // Messages titled with the editor's title are shown under the application title.
    const QString title = message.title == editorTitle() ? applicationTitle() : message.title;
    QMessageBox::information(this, title, message.text);
}

void MainWindow::setCaption(const QString& prefix)
{
    std::scoped_lock lock(song_.mutex);
    setWindowTitle(prefix + song_.GequFile);
}

QByteArray MainWindow::songBytes() const
{
    std::scoped_lock lock(song_.mutex);
    // A song that fails to encode gives empty bytes.
    return encodeGequ(song_, title_->text()).value_or(QByteArray());
}

void MainWindow::markSaved()
{
    savedBytes_ = songBytes();
}

bool MainWindow::isModified() const
{
    return songBytes() != savedBytes_;
}

bool MainWindow::maybeSave()
{
    // Returns true when the caller may go on: nothing changed, the save succeeded, or the user
    // chose not to save. Cancel, Esc or a failed save returns false.
    if (!isModified())
        return true;
    QMessageBox box(QMessageBox::Question, applicationTitle(), QStringLiteral("保存对歌曲的修改吗？"), QMessageBox::NoButton, this);
    QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return saveCommand();
    return box.clickedButton() == discard;
}

void MainWindow::stopEngine()
{
    // Playback stops before the audio engine, and the play view ends last.
    if (player_ && player_->isPlaying())
        player_->StopPlay();
    if (engine_)
        engine_->stop();
    EndPlayView();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A refused or failed save keeps the window open.
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    stopEngine();
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    event->acceptProposedAction();
    // Answered after the drop has ended, so that its source is not kept waiting.
    QTimer::singleShot(0, this, [this, paths] { openDropped(paths); });
}

void MainWindow::openDropped(const QStringList& paths)
{
    // Only the first path with a .mus suffix or a MusicXML path is tried, even if the user then
    // cancels at the save prompt. Every other path is shown in a message box, cut to 127
    // characters. Dropping a.mus and b.mus opens a.mus and reports b.mus.
    bool opened = false;
    for (const QString& path : paths) {
        if (!opened && (QFileInfo(path).suffix().compare(QLatin1String("mus"), Qt::CaseInsensitive) == 0
                        || isMusicXmlPath(path))) {
            opened = true;
            if (maybeSave())
                openFile(path);
            continue;
        }
        QMessageBox::information(this, applicationTitle(), path.left(127));
    }
}

} // namespace jy::view
