#include "view/main_window.h"

#include "arrange/auto_bass.h"
#include "arrange/auto_chords.h"
#include "arrange/auto_percussion.h"
#include "view/chord_dialog.h"
#include "view/lyrics_field.h"
#include "view/palette_icons.h"
#include "view/percussion_dialog.h"
#include "view/score_renderer.h"
#include "model/song_file.h"
#include "model/song_properties.h"
#include "play/audio/audio_engine.h"
#include "play/audio/fluid_synth_out.h"
#include "play/audio/offline_render.h"
#include "play/player.h"
#include "view/instrument_dialog.h"
#include "view/key_dialog.h"
#include "view/line_grid.h"
#include "view/links.h"
#include "view/new_song_dialog.h"
#include "view/print_layout.h"
#include "view/score_widget.h"
#include "view/shell_dialogs.h"
#include "view/toolbar_icons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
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

const QString kUntitled = QStringLiteral("无标题.MUS");
const QString kSongFilter = QStringLiteral("简韵工坊文件 (*.MUS *.mus)");

// The printable score of the song as a PDF file.
Refusal writeScorePdf(const Song& song, const QString& path)
{
    if (auto problem = exportPdf(song, path))
        return Message{applicationTitle(), *problem};
    return std::nullopt;
}

QFont headerFont(double points)
{
    QFont f;
    f.setFamilies({QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Zen Hei")});
    f.setPointSizeF(points);
    return f;
}

} // namespace

// The play thread's only ways into the window: a queued wake-up when the
// play position grows (one outstanding at a time) and one at the song's end.
class MainWindow::PlayWake final : public PlayPositionListener, public PlayEndListener {
public:
    explicit PlayWake(MainWindow* window) : window_(window) {}

    void playPositionAdvanced(int) noexcept override
    {
        if (pending.exchange(true, std::memory_order_acq_rel))
            return;
        MainWindow* w = window_;
        QMetaObject::invokeMethod(w, [w] { w->onPlayPosition(); }, Qt::QueuedConnection);
    }
    void playEnded() noexcept override
    {
        MainWindow* w = window_;
        QMetaObject::invokeMethod(w, [w] { w->onPlayEnded(); }, Qt::QueuedConnection);
    }

    std::atomic<bool> pending{false};

private:
    MainWindow* window_;
};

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
    hscroll_->setRange(0, 10000);
    hscroll_->setSingleStep(1);
    hscroll_->setPageStep(20);
    vscroll_->setRange(0, 16);
    vscroll_->setSingleStep(1);
    vscroll_->setPageStep(3);
    central_->installEventFilter(this);
    score_->installEventFilter(this);

    connect(hscroll_, &QScrollBar::valueChanged, this, &MainWindow::onHScroll);
    connect(vscroll_, &QScrollBar::valueChanged, this, [this](int v) {
        grid_->setFirstScrolledLine(v);
        score_->setVScroll(v);
        if (playView_.active())
            score_->prepareNext(playView_.nextPage());
    });
    connect(score_, &ScoreWidget::mouseDown, this, &MainWindow::scoreMouseDown);
    connect(score_, &ScoreWidget::clicked, this, [this](QPoint) { scoreClicked(); });
    connect(score_, &ScoreWidget::keyDown, this, &MainWindow::scoreKey);
    connect(grid_, &LineGrid::edited, this, [this] { history_.commit(song_); });
    percussion_ = new Select_DaJi_jiezou(this);
    lyrics_ = new GeCiEdit(score_);
    connect(lyrics_, &GeCiEdit::stored, this, [this](int) {
        history_.commit(song_);
        songChanged();
    });
    connect(grid_, &LineGrid::scrollLines, this, [this](int d) { vscroll_->setValue(vscroll_->value() + d); });
    connect(grid_, &LineGrid::linesRewritten, this, &MainWindow::songChanged);
    connect(grid_, &LineGrid::message, this, &MainWindow::showMessage);
    grid_->instrumentDialog()->setAudition(
        [this](std::uint8_t s, std::uint8_t d1, std::uint8_t d2) { midiOut().shortMessage(s, d1, d2); },
        [this] { return isPlaying(); });

    buildToolBars();
    buildMenus();

    song_.initGequ();
    song_.play.listener = wake_.get();
    history_.clear(song_);
    grid_->grid_refresh();
    ShowGequInfo();
    setCaption(QStringLiteral("简韵工坊---"));
    markSaved();
    syncPalette();
    showEditFrame();
    resize(1100, 760);
    score_->setFocus();
}

MainWindow::~MainWindow()
{
    stopEngine();
    std::scoped_lock lock(song_.mutex);
    song_.play.listener = nullptr;
}

void MainWindow::buildToolBars()
{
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
        if (QByteArrayView(b.key) == "Open")
            connect(a, &QAction::triggered, this, &MainWindow::openCommand);
        else if (QByteArrayView(b.key) == "Save")
            connect(a, &QAction::triggered, this, &MainWindow::saveCommand);
        else if (!b.command)
            a->setEnabled(false);  // 剪切, 复制, 粘贴, 快进: nothing to do yet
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
    auto open = [](const QUrl& url) { return [url] { QDesktopServices::openUrl(url); }; };
    addMenu("file", "文件", {
        {"new", "新建", "Ctrl+N", [this] { CreateGequ(); }},
        {"openfile", "打开", "Ctrl+O", [this] { openCommand(); }},
        {"savefile", "存盘", "Ctrl+S", [this] { saveCommand(); }},
        {"saveasfile", "存为...", nullptr, [this] { saveAsCommand(); }},
        {"saveformidi", "存为 MID格式文件...", nullptr, [this] { saveMidiCommand(); }},
        {"exportpdf", "导出PDF...", nullptr, [this] { exportPdfCommand(); }},
        {"exportwav", "导出声音文件...", nullptr, [this] { exportWavCommand(); }},
        {nullptr, nullptr, nullptr, {}},
        {"colsefile", "退出", "Ctrl+X", [this] { close(); }},
    });
    addMenu("edit", "编辑", {
        {"undo", "撤销", "Ctrl+Z", [this] { undoCommand(); }},
        {"redo", "重做", "Ctrl+Y", [this] { redoCommand(); }},
    });
    if (QAction* redo = menuBar()->findChild<QAction*>(QStringLiteral("redo")))
        redo->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
    addMenu("function_menu", "功能菜单", {
        {"Auto_hexian", "自动配置和弦", nullptr, [this] { autoChordsCommand(); }},
        {"auto_peizhi_dajiyue", "自动配置打击乐器", nullptr, [this] { autoPercussionCommand(); }},
        {"dishengbu", "自动配置低声部", nullptr, [this] { autoBassCommand(); }},
        {"Play_menu", "播放", "F5", [this] { startPlay(); }},
        {"Stop_menu", "停止", "F6", [this] { stopPlay(); }},
        {"pause_menu", "暂停", "F7", [this] { pausePlay(); }},
        {"play_from_cursor", "从光标处播放", "Shift+F5", [this] { playFromCursor(); }},
    });
    addMenu("web", "官方网站", {
        {"mainweb", "简韵工坊主站", nullptr, open(links().mainPage)},
        {"luntan", "简韵工坊论坛--与网友交流乐谱", nullptr, open(links().forum)},
        {"liuyan", "给简韵工坊网站留言", nullptr, open(links().guestBook)},
        {"mailto", "给作者发邮件", nullptr, open(links().mail)},
    });
    addMenu("helpmenu", "帮助", {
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
        if (wheel->modifiers() & Qt::ShiftModifier || d.x() != 0)
            hscroll_->setValue(hscroll_->value() - (d.x() != 0 ? d.x() : d.y()) / 120 * 4);
        else
            vscroll_->setValue(vscroll_->value() - d.y() / 120);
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
        score_->raise();
    }
}

void MainWindow::ShowGequInfo()
{
    const SongHeader info = [this] {
        std::scoped_lock lock(song_.mutex);
        return song_.GequInfo;
    }();
    title_->setText(info.MingCheng);
    keyButton_->setText(keyButtonText(info.Diao));
    {
        const QSignalBlocker block(tempoSlider_);
        tempoSlider_->setValue(info.SuDu);
    }
    tempoText_->setText(tempoText(info.SuDu));
    const QString meter = meterText(info.JiePai);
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
    hscroll_->setMaximum(end);
    MPaintAll();
}

void MainWindow::showMessage(const Message& message)
{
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

QString MainWindow::chooseFile(bool save, const QString& title, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(this, title);
    dialog.setNameFilter(filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save)
        dialog.setDefaultSuffix(suffix);
    const QString current = song_.GequFile;
    if (current != kUntitled && QFileInfo(current).isAbsolute())
        dialog.setDirectory(QFileInfo(current).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

void MainWindow::CreateGequ()
{
    if (!maybeSave())
        return;
    if (newSong_->display() != -1)
        return;
    stopEngine();
    {
        std::scoped_lock lock(song_.mutex);
        jy::CreateGequ(song_, newSong_->title(), newSong_->JiePai, newSong_->Diao);
    }
    history_.clear(song_);
    {
        const QSignalBlocker block(hscroll_);
        hscroll_->setMaximum(song_.GequInfo.EndCOL);
        hscroll_->setValue(0);
    }
    score_->setFirstCol(0);
    grid_->grid_refresh();
    ShowGequInfo();
    setCaption(QStringLiteral("简韵工坊---"));
    markSaved();
    MPaintAll();
}

bool MainWindow::openCommand()
{
    if (!maybeSave())
        return false;
    const QString path = chooseFile(false, QStringLiteral("打开简韵工坊文件"), kSongFilter, {});
    if (path.isEmpty())
        return false;
    return openFile(path);
}

bool MainWindow::openFile(const QString& path)
{
    stopEngine();
    Refusal refusal;
    {
        std::scoped_lock lock(song_.mutex);
        refusal = OpenGequ(song_, path);
    }
    if (refusal) {
        showMessage(*refusal);
        return false;
    }
    {
        const QSignalBlocker block(hscroll_);
        hscroll_->setMaximum(song_.GequInfo.EndCOL);
        hscroll_->setValue(0);
    }
    score_->setFirstCol(0);
    history_.clear(song_);
    grid_->grid_refresh();
    ShowGequInfo();
    setCaption(QStringLiteral("简韵工坊2004版---"));
    markSaved();
    MPaintAll();
    return true;
}

bool MainWindow::saveCommand()
{
    if (song_.GequFile == kUntitled)
        return saveAsCommand();
    Refusal refusal;
    {
        std::scoped_lock lock(song_.mutex);
        refusal = SaveGequ(song_, song_.GequFile, title_->text());
    }
    if (refusal) {
        showMessage(*refusal);
        return false;
    }
    setCaption(QStringLiteral("简韵工坊---"));
    markSaved();
    return true;
}

bool MainWindow::saveAsCommand()
{
    const QString path = chooseFile(true, QStringLiteral("将歌曲存为..."), kSongFilter, QStringLiteral("MUS"));
    if (path.isEmpty())
        return false;
    Refusal refusal;
    {
        std::scoped_lock lock(song_.mutex);
        refusal = SaveGequ(song_, path, title_->text());
    }
    if (refusal) {
        showMessage(*refusal);
        return false;
    }
    setCaption(QStringLiteral("简韵工坊---"));
    markSaved();
    return true;
}

void MainWindow::saveMidiCommand()
{
    const QString path = chooseFile(true, QStringLiteral("将歌曲存为MIDI文件"), QStringLiteral("MIDI文件 (*.mid)"), QStringLiteral("mid"));
    if (path.isEmpty())
        return;
    // The export drives the same players as playback: playback stops first.
    stopEngine();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Refusal refusal = Player(song_, nullptr).exportMidi(path);
    QApplication::restoreOverrideCursor();
    if (refusal)
        showMessage(*refusal);
}

void MainWindow::exportWavCommand()
{
    const QString path = chooseFile(true, QStringLiteral("将歌曲存为声音文件"), QStringLiteral("声音文件 (*.wav)"), QStringLiteral("wav"));
    if (path.isEmpty())
        return;
    stopEngine();
    std::int16_t resume = 0;
    {
        std::scoped_lock lock(song_.mutex);
        resume = song_.play.ResumeCOL;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Refusal refusal;
    {
        FluidSynthOut synth;
        Player player(song_, &synth);
        player.rewind();
        if (!player.StartPlay())
            refusal = Message{applicationTitle(), QStringLiteral("乐曲中没有可以演奏的音符。")};
        else if (auto reason = renderToWav(synth, player, path))
            refusal = Message{applicationTitle(), *reason};
        player.StopPlay();
    }
    {
        std::scoped_lock lock(song_.mutex);
        song_.play.ResumeCOL = resume;
    }
    QApplication::restoreOverrideCursor();
    if (refusal)
        showMessage(*refusal);
}

void MainWindow::exportPdfCommand()
{
    const QString path = chooseFile(true, QStringLiteral("将歌曲存为PDF文件"), QStringLiteral("PDF文件 (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    if (Refusal refusal = writeScorePdf(song_, path))
        showMessage(*refusal);
}

void MainWindow::runArranger(const std::function<Refusal(Song&)>& arranger)
{
    const Refusal refusal = history_.perform(song_, [&] { return arranger(song_); });
    if (refusal)
        showMessage(*refusal);
    grid_->grid_refresh();
    songChanged();
}

void MainWindow::autoChordsCommand()
{
    runArranger([](Song& s) -> Refusal { return auto_peizhi_hexian(s); });
}

void MainWindow::autoPercussionCommand()
{
    runArranger([](Song& s) { return auto_peizhi_daji(s); });
}

void MainWindow::autoBassCommand()
{
    runArranger([](Song& s) { return auto_peizhi_dishengbu(s); });
}

void MainWindow::keyButtonClicked()
{
    int current = 0;
    {
        std::scoped_lock lock(song_.mutex);
        current = song_.GequInfo.Diao;
    }
    if (keyDialog_->display(current) != -1)
        return;
    changeSongKey(song_, keyDialog_->Diao);
    history_.commit(song_);
    keyButton_->setText(keyButtonText(keyDialog_->Diao));
    MPaintAll();
}

MidiOut& MainWindow::midiOut()
{
    if (midiOverride_)
        return *midiOverride_;
    if (!engine_) {
        engine_ = std::make_unique<AudioEngine>();
        if (auto reason = engine_->takeSilenceReason())
            QMessageBox::warning(this, applicationTitle(), *reason);
    }
    return engine_->midiOut();
}

bool MainWindow::isPlaying() const
{
    return player_ && player_->isPlaying();
}

void MainWindow::setMidiOutOverride(MidiOut* out)
{
    stopEngine();
    midiOverride_ = out;
    // The chord dialog takes its output again when it next opens.
    if (chord_)
        chord_->setAuditionOutput(nullptr);
}

void MainWindow::startPlay()
{
    startPlayAt(0);
}

void MainWindow::playFromCursor()
{
    const PageView view = pageView();
    int col = 0;
    {
        std::scoped_lock lock(song_.mutex);
        col = measureStartColumn(song_, input_.editColumn(view));
        song_.play.ResumeCOL = static_cast<std::int16_t>(col);
    }
    // The page holding the edit position stays; a resume column off the page shows its own page.
    const int first = col >= view.HSCROLL && col - view.HSCROLL <= PlayView::kTurnAt ? view.HSCROLL : col;
    startPlayAt(first);
}

void MainWindow::startPlayAt(int firstCol)
{
    if (lyrics_->isOpen())
        lyrics_->commit();
    MidiOut& out = midiOut();
    if (!player_ || playerOut_ != &out) {
        stopEngine();
        player_ = std::make_unique<Player>(song_, &out);
        player_->setEndListener(wake_.get());
        playerOut_ = &out;
    }
    if (engine_)
        engine_->stop();
    EndPlayView();
    hscroll_->setValue(firstCol);
    if (!player_->StartPlay())
        return;
    BeginPlayView(firstCol);
    if (engine_ && !midiOverride_)
        engine_->start(*player_);
}

void MainWindow::stopPlay()
{
    if (!player_)
        return;
    player_->StopPlay();
    if (engine_)
        engine_->stop();
    EndPlayView();
}

void MainWindow::pausePlay()
{
    if (!player_)
        return;
    player_->PausePlay();
    if (engine_)
        engine_->stop();
    EndPlayView();
}

void MainWindow::stopFromStart()
{
    if (!player_) {
        std::scoped_lock lock(song_.mutex);
        song_.play.ResumeCOL = 0;
        return;
    }
    player_->rewind();
    stopPlay();
}

void MainWindow::BeginPlayView(int firstCol)
{
    playView_.BeginPlayView(firstCol);
    score_->setMarker(-1);
    score_->prepareNext(playView_.nextPage());
    // Positions announced before the view began (the fast-forward) are shown now.
    onPlayPosition();
}

// The live page shows where the scroll bar stands (the page of the last turn).
void MainWindow::EndPlayView()
{
    const bool wasActive = playView_.active();
    playView_.EndPlayView();
    score_->setMarker(-1);
    if (wasActive)
        score_->setFirstCol(hscroll_->value());
}

void MainWindow::onPlayPosition()
{
    wake_->pending.store(false, std::memory_order_release);
    if (!playView_.active())
        return;
    const int maxPlay = song_.play.MaxPlayCOL.load(std::memory_order_acquire);
    int end = 0;
    {
        std::scoped_lock lock(song_.mutex);
        end = song_.GequInfo.EndCOL;
    }
    const int pageColumns = score_->pageColumns();
    const PlayView::Update u = playView_.WriteLine(maxPlay, hscroll_->value(), end, pageColumns);
    if (u.turned) {
        turning_ = true;
        if (hscroll_->maximum() < u.firstCol)
            hscroll_->setMaximum(u.firstCol);
        hscroll_->setValue(u.firstCol);
        turning_ = false;
        score_->setMarker(-1);
        score_->showPrepared(u.firstCol);
        // The following page is drawn once the marker has been shown.
        const int next = u.prepareNext;
        QTimer::singleShot(0, this, [this, next] {
            if (playView_.active() && playView_.nextPage() == next)
                score_->prepareNext(next);
        });
    }
    const int pageCol = u.marker - u.firstCol;
    score_->setMarker(pageCol >= 0 && pageCol < pageColumns ? pageCol : -1);
    emit playMarkerMoved(u.marker, u.firstCol);
}

void MainWindow::onPlayEnded()
{
    if (engine_)
        engine_->stop();
    EndPlayView();
    emit playFinished();
}

void MainWindow::onHScroll(int value)
{
    if (turning_) {
        score_->setFirstColQuiet(value);
        return;
    }
    score_->setFirstCol(value);
    if (playView_.active()) {
        // Scrolled by hand while playing: this page and the next one are drawn for the new place.
        score_->setMarker(-1);
        score_->prepareNext(playView_.scrolled(value));
    }
    showEditFrame();
}

PageView MainWindow::pageView() const
{
    return PageView{hscroll_->value(), vscroll_->value(), score_->pageColumns(), score_->pageRows()};
}

void MainWindow::scoreMouseDown(QPoint pos)
{
    const ScoreMetrics& m = scoreMetrics();
    input_.mouseDown(pos.x() * 15, pos.y() * 15, m.ColWid, m.HangGao);
    showEditFrame();
}

void MainWindow::scoreClicked()
{
    const PageView view = pageView();
    const EditOutcome outcome = history_.perform(song_, [&] { return input_.BianJi(song_, view); });
    handleOutcome(outcome);
}

bool MainWindow::scoreKey(int qtKey, Qt::KeyboardModifiers)
{
    int key = 0;
    switch (qtKey) {
    case Qt::Key_Escape: key = editkey::Esc; break;
    case Qt::Key_Left: key = editkey::Left; break;
    case Qt::Key_Right: key = editkey::Right; break;
    case Qt::Key_Up: key = editkey::Up; break;
    case Qt::Key_Down: key = editkey::Down; break;
    default:
        if (qtKey == Qt::Key_Space || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
            key = qtKey;
        break;
    }
    const PageView view = pageView();
    EditOutcome outcome;
    bool known = false;
    if (key == editkey::Space)
        known = history_.perform(song_, [&] { return input_.keyDown(song_, view, key, outcome); });
    else
        known = input_.keyDown(song_, view, key, outcome);
    syncPalette();
    ShowDongTaiMouse();
    if (known)
        handleOutcome(outcome);
    return known;
}

void MainWindow::handleOutcome(const EditOutcome& o)
{
    if (o.changed)
        songChanged();
    if (o.HSCROLL != hscroll_->value()) {
        if (o.HSCROLL > hscroll_->maximum())
            hscroll_->setMaximum(o.HSCROLL);
        hscroll_->setValue(o.HSCROLL);
    }
    showEditFrame();
    if (o.message)
        showMessage(*o.message);
    switch (o.open) {
    case EditOutcome::Open::ChordDialog:
        chordDialog()->setAuditionOutput(&midiOut());
        if (chord_->display(o.note, o.attr)) {
            const std::uint8_t hexian = chord_->hexian();
            const std::uint8_t jieZou = chord_->JieZou();
            const Refusal r = history_.perform(song_, [&] { return setChordCell(song_, o.column, hexian, jieZou); });
            if (r)
                showMessage(*r);
            songChanged();
        }
        break;
    case EditOutcome::Open::PercussionDialog:
        if (percussion_->display(o.attr)) {
            const auto jieZou = static_cast<std::uint8_t>(percussion_->JieZou());
            const Refusal r = history_.perform(song_, [&] { return setPercussionCell(song_, o.line, o.column, jieZou); });
            if (r)
                showMessage(*r);
            songChanged();
        }
        break;
    case EditOutcome::Open::LyricsField:
        lyrics_->open(song_, o.line, o.column, hscroll_->value(), input_.EditRow);
        break;
    case EditOutcome::Open::Nothing:
        break;
    }
}

HeshengSelect* MainWindow::chordDialog()
{
    if (!chord_)
        chord_ = new HeshengSelect(&midiOut(), this);
    return chord_;
}

void MainWindow::showEditFrame()
{
    score_->setEditFrame(input_.EditCOL, input_.EditRow);
}

void MainWindow::ShowDongTaiMouse()
{
    score_->setCursor(dongTaiCursor(input_));
}

void MainWindow::undoCommand()
{
    if (lyrics_->isOpen())
        lyrics_->commit();
    if (history_.undo(song_))
        historyMoved();
}

void MainWindow::redoCommand()
{
    if (lyrics_->isOpen())
        lyrics_->commit();
    if (history_.redo(song_))
        historyMoved();
}

void MainWindow::historyMoved()
{
    grid_->grid_refresh();
    ShowGequInfo();
    if (player_ && player_->isPlaying())
        player_->setTempo(tempoSlider_->value());
    songChanged();
}

void MainWindow::buildPalette()
{
    struct P {
        PaletteButton b;
        const char* key;
    };
    const P palette[] = {
        {PaletteButton::Kong, "Kong"}, {PaletteButton::Rubber, "Rubber"}, {PaletteButton::Y0, "Y0"},
        {PaletteButton::Y1, "Y1"}, {PaletteButton::Y2, "Y2"}, {PaletteButton::Y3, "Y3"}, {PaletteButton::Y4, "Y4"},
        {PaletteButton::Y5, "Y5"}, {PaletteButton::Y6, "Y6"}, {PaletteButton::Y7, "Y7"},
        {PaletteButton::YSharp, "Y#"}, {PaletteButton::YFlat, "Yb"}, {PaletteButton::YHuanYuan, "YHuanYuan"},
        {PaletteButton::YFuDian, "YFuDian"}, {PaletteButton::YFuHeng, "YFuHeng"}, {PaletteButton::YYueQi, "YYueQi"},
        {PaletteButton::YSuDu, "YSuDu"}, {PaletteButton::YYinLiang, "YYinLiang"}, {PaletteButton::Y8Du, "Y8Du"},
        {PaletteButton::Y3LianYin, "Y3LianYin"}, {PaletteButton::YLianYin, "YLianYin"},
    };
    tool_->setIconSize(QSize(24, 24));
    toolDian_->setIconSize(QSize(24, 24));
    toolTime_->setIconSize(QSize(24, 24));
    for (const P& p : palette) {
        const int tool = toolOfButton(p.b);
        const int picture = p.b == PaletteButton::Y3LianYin ? kPictureTriplet : tool;
        QAction* a = tool_->addAction(toolIcon(picture), paletteTooltip(p.b));
        a->setObjectName(QString::fromUtf8(p.key));
        a->setToolTip(paletteTooltip(p.b).isEmpty() ? QString::fromUtf8(p.key) : paletteTooltip(p.b));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, b = p.b] {
            input_.pressPalette(b);
            syncPalette();
            ShowDongTaiMouse();
        });
        paletteActions_[static_cast<int>(p.b)] = a;
        if (p.b == PaletteButton::Rubber || p.b == PaletteButton::Y7 || p.b == PaletteButton::YFuHeng
            || p.b == PaletteButton::Y8Du)
            tool_->addSeparator();
    }
    QAction* titleAction = toolDian_->actions().value(0);
    QAction* keyAction = toolTime_->actions().value(0);
    const char* dotKeys[] = {"KongDian", "X1Dian", "X2Dian", "X3Dian", "S1Dian", "S2Dian", "S3Dian"};
    for (int i = 0; i < kDotButtonCount; ++i) {
        const auto b = static_cast<DotButton>(i);
        auto* a = new QAction(dotIcon(dotsOfButton(b)), dotTooltip(b), toolDian_);
        toolDian_->insertAction(titleAction, a);
        a->setObjectName(QString::fromUtf8(dotKeys[i]));
        a->setToolTip(dotTooltip(b).isEmpty() ? QStringLiteral("无点") : dotTooltip(b));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, b] {
            input_.pressDot(b);
            syncPalette();
            ShowDongTaiMouse();
        });
        dotActions_[i] = a;
    }
    toolDian_->insertSeparator(titleAction);
    toolTime_->insertSeparator(keyAction);
    const char* timeKeys[] = {"Time4", "Time8", "Time16", "Time32"};
    for (int e = 0; e < 4; ++e) {
        auto* a = new QAction(durationIcon(e), durationTooltip(e), toolTime_);
        toolTime_->insertAction(keyAction, a);
        a->setObjectName(QString::fromUtf8(timeKeys[e]));
        a->setToolTip(durationTooltip(e).isEmpty() ? QStringLiteral("四分音符") : durationTooltip(e));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, e] {
            input_.pressDuration(e);
            syncPalette();
            ShowDongTaiMouse();
        });
        durationActions_[e] = a;
    }
    toolTime_->insertSeparator(keyAction);
}

void MainWindow::syncPalette()
{
    for (int i = 0; i < kPaletteButtonCount; ++i)
        paletteActions_[i]->setChecked(input_.isPressed(static_cast<PaletteButton>(i)));
    for (int i = 0; i < kDotButtonCount; ++i)
        dotActions_[i]->setChecked(input_.isPressed(static_cast<DotButton>(i)));
    for (int e = 0; e < 4; ++e) {
        durationActions_[e]->setChecked(input_.isDurationPressed(e));
        durationActions_[e]->setEnabled(input_.isDurationEnabled(e));
    }
}

void MainWindow::stopEngine()
{
    if (player_ && player_->isPlaying())
        player_->StopPlay();
    if (engine_)
        engine_->stop();
    EndPlayView();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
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
    bool opened = false;
    for (const QString& path : paths) {
        if (!opened && QFileInfo(path).suffix().compare(QLatin1String("mus"), Qt::CaseInsensitive) == 0) {
            opened = true;
            if (maybeSave())
                openFile(path);
            continue;
        }
        QMessageBox::information(this, applicationTitle(), path.left(127));
    }
}

} // namespace jy::view
