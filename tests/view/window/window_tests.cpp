// The main window under the offscreen platform: start-up state, menus and
// toolbar, the layout rule, the line grid's editors, the song property
// dialogs, file commands and the unsaved-changes question, the arrangers.

#include "accomp/chord_code.h"
#include "arrange/arrange_common.h"
#include "edit/measure_clipboard.h"
#include "edit/measure_layout.h"
#include "model/song.h"
#include "model/song_file.h"
#include "play/midi_out.h"
#include "support/file_limit.h"
#include "support/song_builder.h"
#include "view/instrument_dialog.h"
#include "view/key_dialog.h"
#include "view/line_grid.h"
#include "view/main_window.h"
#include "view/new_song_dialog.h"
#include "view/print_dialogs.h"
#include "view/print_score.h"
#include "view/score_renderer.h"
#include "view/score_widget.h"
#include "view/lyrics_field.h"
#include "view/shell_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <functional>
#include <memory>

using namespace jy;
using namespace jy::view;

namespace {

// Runs fn on the first modal widget of type T once the event loop shows it.
// The wait is event-driven (a zero timer that looks again), never a sleep.
template <class T>
void whenModal(std::function<void(T*)> fn, QWidget* notThis = nullptr, int tries = 2000)
{
    // Each attempt posts a zero-delay single-shot timer and looks at the active modal widget once
    // it fires, so the call must be made before the action that opens the dialog; the dialog's own
    // event loop then runs the timer. The lambda holds copies of fn, notThis and tries, so the
    // retry chain owns what it needs after the caller's frame is gone. After the last try it only
    // warns, and the test then fails at its own later check.
    QTimer::singleShot(0, [fn, notThis, tries] {
        // qobject_cast gives null when no modal widget is active or when it is of another type, so
        // a dialog of the wrong class keeps the chain waiting instead of being answered.
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        // notThis lets a nested wait skip the dialog that is already open. For example, the key
        // dialog is awaited while the new-song dialog is still the modal widget. The visibility
        // check waits until the dialog is actually shown.
        if (w && w != notThis && w->isVisible())
            fn(w);
        else if (tries > 0)
            whenModal<T>(fn, notThis, tries - 1);
        else
            qWarning("no modal dialog appeared");
    });
}

// Searches every descendant push button and returns the first whose text matches exactly, or null
// when none does. A caption with a mnemonic ampersand would have to be passed with the ampersand.
QPushButton* buttonNamed(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// QVERIFY2 here returns only from this helper when the button is missing. The failure is still
// recorded, and the caller goes on without the click.
void clickButton(QWidget* w, const QString& text)
{
    QPushButton* b = buttonNamed(w, text);
    QVERIFY2(b, qPrintable(text));
    b->click();
}

// Answers the message box that shows next with the button of this caption.
void answerBox(const QString& button, QString* textSeen = nullptr)
{
    // The lambda copies the caption and the pointer. Any string that textSeen points to must
    // outlive the box, which is why callers pass locals of the test function.
    whenModal<QMessageBox>([button, textSeen](QMessageBox* box) {
        if (textSeen)
            *textSeen = box->text();
        // The button is matched by its shown caption. For a translated box this means the Chinese
        // text or "OK", not the standard-button role.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) {
                b->click();
                return;
            }
        // When no caption matches, the box is rejected so the test does not hang on an unanswered
        // modal loop.
        box->reject();
    });
}

// Chooses path in the file dialog that shows next (empty: cancel).
void answerFileDialog(const QString& path, QString* titleSeen = nullptr, QStringList* filtersSeen = nullptr)
{
    // An empty path means cancel. Title and filters are recorded before any answer, so a test can
    // check them even when it cancels.
    whenModal<QFileDialog>([path, titleSeen, filtersSeen](QFileDialog* d) {
        if (titleSeen)
            *titleSeen = d->windowTitle();
        if (filtersSeen)
            *filtersSeen = d->nameFilters();
        if (path.isEmpty()) {
            d->reject();
            return;
        }
        // selectFile fills in the name as a user would type it. Accept is then called through the
        // meta-object, which dispatches to QFileDialog's own accept override and makes it handle
        // the chosen file.
        d->selectFile(path);
        QMetaObject::invokeMethod(d, "accept");
    });
}

// Finds an action by object name among all descendant actions; the first match wins. Null comes
// back when none exists, and most callers dereference the result directly.
QAction* actionNamed(QWidget* w, const QString& name)
{
    for (QAction* a : w->findChildren<QAction*>())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void clickCell(MainWindow& w, int row, int col)
{
    LineGrid* g = w.grid();
    const QRect r = g->cellRect(row, col);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
}

// A melody of `measures` measures on line 1.
void writeMelody(Song& song, int measures)
{
    const char* bars[] = {"1 3 5 1", "5 3 1 -", "6 1 3 1", "5 5 5 5", "4 6 1 6", "5 - - -"};
    for (int m = 0; m < measures; ++m)
        test::typeInto(song, 1, m, bars[m % 6]);
}

// The window is shown and exposure is awaited so geometry and painting are real under the
// offscreen platform. A failed wait only warns.
std::unique_ptr<MainWindow> shownWindow(QSize size = {1100, 760})
{
    auto w = std::make_unique<MainWindow>();
    w->resize(size);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

} // namespace

// Each slot builds its own windows through shownWindow. The unique_ptr destroys them at the slot's
// end, so no state carries from one test to the next except dialog settings held by the window
// classes themselves.
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other slot. Every caption compared below is the Chinese translation,
    // so without it the comparisons would see English text.
    void initTestCase() { QVERIFY(installChineseTranslations()); }
    void startUpState();
    void dialogsAnswerEnterAndEsc();
    void qtDialogsSpeakChinese();
    void altChordsOpenMenusNotTheKeyMap();
    void openFailureNamesTheFile();
    void editFrameFollowsItsSongColumn();
    void escapeClosesEditorsWithoutStoring();
    void measuresCopiedAndPastedByKeys();
    void measuresSelectedByDragging();
    void menusAndToolbar();
    void scoreRowsAndGridRowsAlign();
    void volumeAndNameEditors();
    void kindEditor();
    void instrumentDialogAuditionsAndSets();
    void channelDialog();
    void newSongAndKeyDialogs();
    void keyChangeMovesChords();
    void saveReopenAndCaptions();
    void failedSaveAndExportSayWhy();
    void unsavedChangesQuestion();
    void arrangersRefreshGridAndScore();
    void smartChordsAreOneUndoStep();
    void scrollRedrawsPage();
    void printPreviewAndPdfLayouts();
    void openMusicXml();
};

// Checks the fresh window: untitled caption, C major, 4/4, tempo 120, unmodified, and the grid's
// fixed text and sizes.
void WindowTest::startUpState()
{
    auto w = shownWindow();
    QCOMPARE(w->windowTitle(), QStringLiteral("简韵工坊---无标题.MUS"));
    QCOMPARE(w->titleField()->text(), QStringLiteral("无标题"));
    QCOMPARE(w->keyButton()->text(), QStringLiteral("1=C"));
    QCOMPARE(w->meterField()->text(), QStringLiteral("4/4"));
    QCOMPARE(w->tempoField()->text(), QStringLiteral("每分钟120拍"));
    QCOMPARE(w->tempoSlider()->value(), 120);
    // The horizontal bar starts with a large maximum and a page of 20 columns. After a song loads
    // or changes, the maximum becomes the song's end column (see saveReopenAndCaptions).
    QCOMPARE(w->hScroll()->maximum(), 10000);
    QCOMPARE(w->hScroll()->pageStep(), 20);
    QCOMPARE(w->vScroll()->maximum(), 16);
    QCOMPARE(w->vScroll()->pageStep(), 3);
    QVERIFY(!w->isModified());

    LineGrid* g = w->grid();
    // rowCount is 44. cellText rows count a header at 0, then two rows per line for 21 lines (rows
    // 1 to 42), then spare row 43.
    QCOMPARE(g->rowCount() + 1, 45);
    QCOMPARE(g->columnCount(), 4);
    // Each entry names a text row, a column and the expected text. Top rows hold line number,
    // name, instrument and channel; bottom rows hold volume and kind. Rows 42 and 44 are expected
    // to be empty.
    const struct {
        int row, col;
        const char* text;
    } cells[] = {
        {0, 1, "名称/音量"}, {0, 2, "乐器/属性"}, {0, 3, "通道"},
        {1, 0, "1"}, {1, 1, "和声部"}, {1, 2, "1 钢琴(壮丽的)"}, {1, 3, "0"},
        {2, 1, "音量=100"}, {2, 2, "和声"},
        {3, 1, "主旋律"}, {4, 2, "主旋律"}, {41, 0, "21"}, {41, 3, "4"}, {42, 2, ""},
        {43, 0, "22"}, {44, 1, ""},
    };
    // fromUtf8 is needed because the table holds UTF-8 byte strings with Chinese text.
    for (const auto& c : cells)
        QCOMPARE(g->cellText(c.row, c.col), QString::fromUtf8(c.text));
    // Each line number covers both rows of its line.
    for (int line = 0; line < 21; ++line)
        QCOMPARE(g->rowSpan(2 * line, 0), 2);
    // cellText rows are offset by one from rowHeight's argument here. The loop checks view rows 0
    // to 43, each 35 pixels high, so a line's two rows make 70.
    for (int r = 1; r <= 44; ++r)
        QCOMPARE(g->rowHeight(r - 1), 35);
}

// Checks every menu action's object name, caption and shortcut, the menu bar titles, the toolbar
// buttons' names, tooltips, enabled state and icons, and the stacking of the four toolbars.
void WindowTest::menusAndToolbar()
{
    auto w = shownWindow();
    const struct {
        const char* id;
        const char* caption;
        const char* shortcut;
    } items[] = {
        {"new", "新建", "Ctrl+N"},
        {"openfile", "打开", "Ctrl+O"},
        {"savefile", "存盘", "Ctrl+S"},
        {"saveasfile", "存为...", ""},
        {"saveformidi", "存为 MID格式文件...", ""},
        {"exportpdf", "导出PDF...", ""},
        {"exportwav", "导出声音文件...", ""},
        {"exportmusicxml", "导出MusicXML...", ""},
        {"printfile", "打印...", "Ctrl+P"},
        {"printpreview", "打印预览", ""},
        {"colsefile", "退出", "Ctrl+X"},
        {"Auto_hexian", "自动配置和弦", ""},
        {"zhineng_hexian", "智能配和弦", ""},
        {"auto_peizhi_dajiyue", "自动配置打击乐器", ""},
        {"dishengbu", "自动配置低声部", ""},
        {"Play_menu", "播放", "F5"},
        {"Stop_menu", "停止", "F6"},
        {"pause_menu", "暂停", "F7"},
        {"mainweb", "简韵工坊主站", ""},
        {"luntan", "简韵工坊论坛--与网友交流乐谱", ""},
        {"liuyan", "给简韵工坊网站留言", ""},
        {"mailto", "给作者发邮件", ""},
        {"helpcontent", "帮助主题", ""},
        {"aboutmenu", "关于", ""},
    };
    // QVERIFY2 stops at the first missing object name, and the id is printed as the failure
    // message.
    for (const auto& item : items) {
        QAction* a = actionNamed(w.get(), QString::fromUtf8(item.id));
        QVERIFY2(a, item.id);
        QCOMPARE(a->text(), QString::fromUtf8(item.caption));
        // An empty shortcut string builds an empty QKeySequence, so those entries assert that the
        // action has no shortcut at all.
        QCOMPARE(a->shortcut(), QKeySequence(QString::fromUtf8(item.shortcut)));
    }
    QStringList menus;
    for (QAction* a : w->menuBar()->actions())
        menus << a->text();
    // The expected titles keep their mnemonic ampersands. altChordsOpenMenusNotTheKeyMap relies on
    // them for Alt+letter.
    QCOMPARE(menus, (QStringList{"文件(&F)", "编辑(&E)", "功能菜单(&G)", "官方网站(&W)", "帮助(&H)"}));

    const struct {
        const char* key;
        const char* tooltip;
        bool enabled;
    } buttons[] = {
        {"New", "新建歌曲", true}, {"Open", "打开歌曲", true}, {"Save", "保存歌曲", true},
        {"Cut", "剪切", false}, {"Copy", "复制", false}, {"粘贴", "粘贴", false},
        {"演奏", "演奏", true}, {"快进", "快进", false}, {"停止", "停止", true}, {"暂停", "暂停", true},
    };
    // Separators are dropped so the ten names compare by position with the buttons table.
    QStringList keys;
    for (QAction* a : w->mainToolBar()->actions())
        if (!a->isSeparator())
            keys << a->objectName();
    QCOMPARE(keys.size(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(keys[i], QString::fromUtf8(buttons[i].key));
        // Finds the toolbar's action by its object name and takes it from the toolbar's action
        // list, so tooltip and enabled state are read from the toolbar's own action.
        QAction* a = w->mainToolBar()->actions().at(w->mainToolBar()->actions().indexOf(actionNamed(w->mainToolBar(), keys[i])));
        QCOMPARE(a->toolTip(), QString::fromUtf8(buttons[i].tooltip));
        // Cut, copy, paste and fast forward start disabled on an empty song;
        // editFrameFollowsItsSongColumn shows cut and copy enabling once measures exist.
        QCOMPARE(a->isEnabled(), buttons[i].enabled);
        QVERIFY(!a->icon().isNull());
    }
    // Four toolbars, one under the other.
    QCOMPARE(w->findChildren<QToolBar*>().size(), 4);
    // Strict comparisons mean each toolbar's top lies below the previous one's bottom, so none
    // share a row.
    QVERIFY(w->mainToolBar()->geometry().bottom() < w->paletteToolBar()->geometry().top());
    QVERIFY(w->paletteToolBar()->geometry().bottom() < w->dotToolBar()->geometry().top());
    QVERIFY(w->dotToolBar()->geometry().bottom() < w->timeToolBar()->geometry().top());
}

// For three window sizes and three vertical scroll values, the score widget sits at PuTop/PuLeft,
// right of the grid. Each 70-pixel score row lines up with the two grid rows of the line it shows.
void WindowTest::scoreRowsAndGridRowsAlign()
{
    auto w = shownWindow();
    for (QSize size : {QSize(800, 600), QSize(1280, 900), QSize(1100, 700)}) {
        w->resize(size);
        // qWait(0) and processEvents let the resize's layout pass run before geometry is read.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        for (int v : {0, 5, 16}) {
            w->vScroll()->setValue(v);
            LineGrid* g = w->grid();
            ScoreWidget* s = w->scoreWidget();
            QWidget* central = w->centralWidget();
            const QPoint scoreTopLeft = s->geometry().topLeft();
            QCOMPARE(scoreTopLeft.y(), w->PuTop());
            QCOMPARE(scoreTopLeft.x(), w->PuLeft());
            QCOMPARE(s->vscroll(), v);
            // The score window starts right of the grid's columns.
            const QRect lastColumn = g->cellRect(1, 3).translated(g->viewport()->mapTo(central, QPoint()));
            QVERIFY(lastColumn.right() < scoreTopLeft.x());
            // Score row r shows line 0, 1, then V + r; the grid's row pair of
            // that line stands beside it.
            for (int r = 0; (r + 1) * 70 <= s->height(); ++r) {
                const int line = r < 2 ? r : v + r;
                if (line > 20)
                    break;
                const QRect pair = g->cellRect(2 * line + 1, 0).translated(g->viewport()->mapTo(central, QPoint()));
                // The grid row of that line's number must start exactly where its score row
                // starts.
                QCOMPARE(pair.top(), scoreTopLeft.y() + 70 * r);
                QCOMPARE(g->rowHeight(2 * line) + g->rowHeight(2 * line + 1), 70);
                QCOMPARE(g->cellText(2 * line + 1, 0), QString::number(line + 1));
            }
            // The lines scrolled away have no rows on show.
            for (int line = 2; line < v + 2; ++line)
                QVERIFY(g->isRowHidden(2 * line));
            if (v + 2 <= 20)
                QVERIFY(!g->isRowHidden(2 * (v + 2)));
        }
    }
    // V = 5: lines 0, 1, 7, 8 from the top.
    w->vScroll()->setValue(5);
    LineGrid* g = w->grid();
    QList<int> shown;
    // Walks view rows two at a time and records the first four visible line pairs as r / 2.
    for (int r = 0; r < g->rowCount() && shown.size() < 4; r += 2)
        if (!g->isRowHidden(r))
            shown << r / 2;
    QCOMPARE(shown, (QList<int>{0, 1, 7, 8}));
    // A tiny window is laid out without complaint.
    w->resize(20, 20);
    QCoreApplication::processEvents();
}

// Clicking a bottom row's name column opens a volume slider; clicking a top row's name column
// opens a name editor. Both write into the song at once.
void WindowTest::volumeAndNameEditors()
{
    auto w = shownWindow();
    clickCell(*w, 12, 1);  // volume of line 5
    QSlider* slider = w->grid()->volumeEditor();
    QVERIFY(slider->isVisible());
    QCOMPARE(slider->value(), 100);
    const QRect cell = w->grid()->cellRect(12, 1);
    // The slider is placed 35 pixels, one row, below the clicked cell's top. It sits over the next
    // row, aligned with the cell's left edge.
    QCOMPARE(slider->geometry().top(), cell.top() + 35);
    QCOMPARE(slider->geometry().left(), cell.left());
    // setValue alone updates the cell text, the line's Volume and the modified state, with no
    // confirm step.
    slider->setValue(80);
    QCOMPARE(w->grid()->cellText(12, 1), QStringLiteral("音量=80"));
    QCOMPARE(w->song().line(5).Volume, 80);
    QVERIFY(w->isModified());

    clickCell(*w, 11, 1);  // name of line 5
    QLineEdit* name = w->grid()->nameEditor();
    QVERIFY(name->isVisible());
    // Opening the name editor moves the focus, and the slider hides when it loses it.
    QVERIFY(!slider->isVisible());  // hidden once it lost the focus
    name->selectAll();
    // selectAll makes the typed text replace the old name. The song's name matches after the
    // keystrokes, so each edit is stored as it is typed.
    QTest::keyClicks(name, QStringLiteral("Violin"));
    QCOMPARE(w->song().line(5).name, QStringLiteral("Violin"));
    QCOMPARE(w->grid()->cellText(11, 1), QStringLiteral("Violin"));

    // Clicks that do nothing: the header's neighbours, the spare rows, the
    // channel row of the volume line.
    clickCell(*w, 43, 1);
    clickCell(*w, 12, 3);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void WindowTest::kindEditor()
{
    auto w = shownWindow();
    Song& song = w->song();
    writeMelody(song, 4);
    w->songChanged();
    const int end = song.GequInfo.EndCOL;
    // Four measures make the end column exceed 30, so the reset loop below covers many cells.
    QVERIFY(end > 30);

    // Lines 0 and 1 keep their kinds.
    for (int row : {2, 4}) {
        clickCell(*w, row, 2);
        QVERIFY(!w->grid()->kindEditor()->isVisible());
    }
    clickCell(*w, 14, 2);  // kind of line 6
    QComboBox* combo = w->grid()->kindEditor();
    QVERIFY(combo->isVisible());
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("旋律"));
    QCOMPARE(combo->itemText(1), QStringLiteral("打击乐器"));
    QCOMPARE(combo->itemText(2), QStringLiteral("歌词"));
    song.NoteGrid.setNote(6, 3, 5);  // something to be reset
    combo->setCurrentIndex(2);
    // QComboBox emits textActivated only on user interaction, not on setCurrentIndex, so the test
    // emits it to drive the window's handler.
    emit combo->textActivated(combo->itemText(2));
    QCOMPARE(song.line(6).shuxing, QStringLiteral("歌词"));
    QCOMPARE(song.line(6).geci, getKongGe(end + 1));
    QCOMPARE(w->grid()->cellText(14, 2), QStringLiteral("歌词"));
    // The notes follow the chord line's skeleton.
    for (int c = 0; c <= end; ++c) {
        const int chord = song.NoteGrid.note(0, c);
        const int expected = chord > 30 || chord == 1 ? 1 : chord;
        QCOMPARE(int(song.NoteGrid.note(6, c)), expected);
    }
}

// The instrument dialog sounds an audition note through the override MIDI output on each list
// click. Confirm stores the instrument, cancel keeps the old one, and every audition ends with a
// single note-off.
void WindowTest::instrumentDialogAuditionsAndSets()
{
    auto w = shownWindow();
    RecordingMidiOut out;
    // The window sends to this recorder instead of a device until the override is cleared at the
    // end.
    w->setMidiOutOverride(&out);
    // Channel 5 makes the status bytes carry 5. By the MIDI standard, 0xC5 is a program change,
    // 0x95 a note-on and 0x85 a note-off, all on channel 5.
    w->song().line(5).Chanel = 5;
    w->grid()->grid_refresh();

    // Confirmed: the list's click sounds middle C in the new instrument.
    whenModal<InstrumentDialog>([](InstrumentDialog* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("乐器选择"));
        QCOMPARE(d->list()->count(), 128);
        QCOMPARE(d->list()->currentRow(), 0);
        QListWidget* list = d->list();
        // The item is scrolled into view first so its visual rect lies inside the viewport and the
        // click hits it.
        list->scrollToItem(list->item(40));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(40)).center());
        // The label numbers instruments from one, so list row 40 shows as 41.
        QCOMPARE(d->nameLabel()->text(), QStringLiteral("41 小提琴"));
        clickButton(d, QStringLiteral("确认"));
    });
    clickCell(*w, 11, 2);
    QCOMPARE(w->song().line(5).yueqi_bianhao, 40);
    QCOMPARE(w->grid()->cellText(11, 2), QStringLiteral("41 小提琴"));
    using E = RecordingMidiOut::Event;
    QVERIFY(out.events.size() >= 3);
    // The program change comes first and carries row 40; the note-on for key 60 at velocity 100
    // follows, and a note-off for key 60 ends it.
    QCOMPARE(out.events[0], (E{0xC5, 40, 40}));
    QCOMPARE(out.events[1], (E{0x95, 60, 100}));
    QCOMPARE(out.events.back(), (E{0x85, 60, 0}));

    // Cancelled: the line keeps its instrument, the audition ends.
    out.events.clear();
    whenModal<InstrumentDialog>([](InstrumentDialog* d) {
        // The dialog opens on the line's stored instrument, row 40 after the confirm above.
        QCOMPARE(d->list()->currentRow(), 40);
        QListWidget* list = d->list();
        list->scrollToItem(list->item(42));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(42)).center());
        clickButton(d, QStringLiteral("取消"));
    });
    clickCell(*w, 11, 2);
    QCOMPARE(w->song().line(5).yueqi_bianhao, 40);
    QCOMPARE(w->grid()->cellText(11, 2), QStringLiteral("41 小提琴"));
    // Cancel restores nothing in the song, but still sends the note-off for the audition started
    // by the click on row 42.
    QCOMPARE(out.events.back(), (E{0x85, 60, 0}));

    // A held note (an organ) ends by itself while the dialog stays open.
    out.events.clear();
    whenModal<InstrumentDialog>([&out](InstrumentDialog* d) {
        QListWidget* list = d->list();
        list->scrollToItem(list->item(19));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(19)).center());
        QCOMPARE(out.events.back(), (E{0x95, 60, 100}));
        // The audition ends on a timer while the dialog stays open. QTRY keeps the event loop
        // running for up to five audition lengths while it waits for the note-off.
        QTRY_COMPARE_WITH_TIMEOUT(out.events.back(), (E{0x85, 60, 0}), 5 * InstrumentDialog::kAuditionMs);
        QVERIFY(d->isVisible());
        clickButton(d, QStringLiteral("取消"));
    });
    clickCell(*w, 11, 2);
    // Exactly one note-off in this round shows that cancelling after the timer ended the note does
    // not send a second one.
    QCOMPARE(std::count(out.events.begin(), out.events.end(), E{0x85, 60, 0}), 1);
    w->setMidiOutOverride(nullptr);
}

// The channel dialog opens on the line's channel with a 0 to 15 range, the sixteen MIDI channels.
// Only confirm stores the stepped value.
void WindowTest::channelDialog()
{
    auto w = shownWindow();
    QCOMPARE(int(w->song().line(3).Chanel), 3);
    // Cancel runs first, so the confirm round starts again from channel 3. 3 + 6 gives 9.
    for (bool confirm : {false, true}) {
        whenModal<ChannelDialog>([confirm](ChannelDialog* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("通道选择"));
            QCOMPARE(d->upDown()->value(), 3);
            QCOMPARE(d->upDown()->minimum(), 0);
            QCOMPARE(d->upDown()->maximum(), 15);
            QVERIFY(d->findChild<QLabel*>()->text().contains(QStringLiteral("演奏打击乐器")));
            d->upDown()->stepBy(6);
            clickButton(d, confirm ? QStringLiteral("确认") : QStringLiteral("取消"));
        });
        clickCell(*w, 7, 3);  // channel of line 3
        QCOMPARE(int(w->song().line(3).Chanel), confirm ? 9 : 3);
        QCOMPARE(w->grid()->cellText(7, 3), confirm ? QStringLiteral("9") : QStringLiteral("3"));
    }
}

// The new-song dialog takes a title, meter and key; the key is picked in a nested key dialog. The
// new song starts unmodified and untitled, and a second opening keeps title and meter but resets
// the key.
void WindowTest::newSongAndKeyDialogs()
{
    auto w = shownWindow();
    whenModal<NewSongDialog>([](NewSongDialog* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("新建歌曲"));
        QCOMPARE(d->keyField()->text(), QStringLiteral("1=C"));
        d->titleField()->setText(QStringLiteral("春天来了"));
        d->meterList()->setCurrentText(QStringLiteral("3/4"));
        // notThis = d keeps this nested wait from taking the new-song dialog, which is still modal
        // until the key dialog opens over it.
        whenModal<KeyDialog>([](KeyDialog* k) {
            QCOMPARE(k->windowTitle(), QStringLiteral("调"));
            // The key dialog opens on C with the first sign option checked. Letter 6 with sign 1
            // gives the label #F.
            QVERIFY(k->letterOption(3)->isChecked());
            QVERIFY(k->signOption(0)->isChecked());
            k->letterOption(6)->click();
            k->signOption(1)->click();
            QCOMPARE(k->keyLabel()->text(), QStringLiteral("#F"));
            clickButton(k, QStringLiteral("确认"));
        }, d);
        // Clicking the key field is what opens the key dialog, after the nested wait is already
        // set.
        QTest::mouseClick(d->keyField(), Qt::LeftButton);
        QCOMPARE(d->keyField()->text(), QStringLiteral("1=#F"));
        clickButton(d, QStringLiteral("确认"));
    });
    actionNamed(w.get(), QStringLiteral("new"))->trigger();
    // The test expects 3/4 stored as JiePai 1 and the chosen key as Diao 0x16.
    QCOMPARE(w->song().GequInfo.JiePai, 1);
    QCOMPARE(w->song().GequInfo.Diao, 0x16);
    QCOMPARE(w->titleField()->text(), QStringLiteral("春天来了"));
    QCOMPARE(w->meterField()->text(), QStringLiteral("3/4"));
    QCOMPARE(w->keyButton()->text(), QStringLiteral("1=#F"));
    QCOMPARE(w->tempoField()->text(), QStringLiteral("每分钟120拍"));
    // A new song keeps the untitled caption and starts unmodified whatever its title field says.
    QCOMPARE(w->windowTitle(), QStringLiteral("简韵工坊---无标题.MUS"));
    QVERIFY(!w->isModified());

    // The second time: title and meter as before, the key back at C; a
    // cancel changes nothing.
    whenModal<NewSongDialog>([](NewSongDialog* d) {
        QCOMPARE(d->titleField()->text(), QStringLiteral("春天来了"));
        QCOMPARE(d->meterList()->currentText(), QStringLiteral("3/4"));
        QCOMPARE(d->keyField()->text(), QStringLiteral("1=C"));
        clickButton(d, QStringLiteral("取消"));
    });
    // "New" is the toolbar action; "new" was the menu item above. Both open the same dialog.
    actionNamed(w.get(), QStringLiteral("New"))->trigger();
    // Cancel leaves the song's key and the key button as they were.
    QCOMPARE(w->song().GequInfo.Diao, 0x16);
    QCOMPARE(w->keyButton()->text(), QStringLiteral("1=#F"));
}

void WindowTest::keyChangeMovesChords()
{
    auto w = shownWindow();
    Song& song = w->song();
    writeMelody(song, 2);
    // The chord is placed on the first beat column of measure 0 so it lines up with a melody note.
    const int beat = firstBeatColumn(song, 0);
    song.NoteGrid.setNote(0, beat, 96);  // C
    const int melodyNote = song.NoteGrid.note(1, beat);
    // The second pass picks D again. A shift from D to D is zero, so the chord must stay 128, not
    // move a second step.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first time D is chosen; the second time D again, which moves nothing.
        whenModal<KeyDialog>([](KeyDialog* k) {
            k->letterOption(4)->click();
            clickButton(k, QStringLiteral("确认"));
        });
        w->keyButton()->click();
        QCOMPARE(song.GequInfo.Diao, 4);
        QCOMPARE(int(song.NoteGrid.note(0, beat)), 128);  // D
        QCOMPARE(int(song.NoteGrid.note(1, beat)), melodyNote);
        QCOMPARE(w->keyButton()->text(), QStringLiteral("1=D"));
    }
    // Cancelled: nothing moves.
    whenModal<KeyDialog>([](KeyDialog* k) {
        k->letterOption(7)->click();
        clickButton(k, QStringLiteral("取消"));
    });
    w->keyButton()->click();
    QCOMPARE(song.GequInfo.Diao, 4);
    QCOMPARE(int(song.NoteGrid.note(0, beat)), 128);
}

// Covers save with a cancelled and an accepted dialog, a second save with no dialog, reopening in
// another window, a refused file, and the MIDI and MusicXML exports, which leave the song's file
// and modified state alone.
void WindowTest::saveReopenAndCaptions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("歌.MUS"));
    auto w = shownWindow();
    writeMelody(w->song(), 3);
    w->songChanged();
    w->titleField()->setText(QStringLiteral("小河"));
    QVERIFY(w->isModified());

    // Cancel in the dialog: nothing is written.
    answerFileDialog(QString());
    QVERIFY(!w->saveCommand());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(w->windowTitle(), QStringLiteral("简韵工坊---无标题.MUS"));

    QString title;
    QStringList filters;
    answerFileDialog(path, &title, &filters);
    actionNamed(w.get(), QStringLiteral("savefile"))->trigger();
    QCOMPARE(title, QStringLiteral("将歌曲存为..."));
    QCOMPARE(filters, QStringList{QStringLiteral("简韵工坊文件 (*.MUS *.mus)")});
    QVERIFY(QFile::exists(path));
    // After saving, the caption shows the full path, and the song is unmodified.
    QCOMPARE(w->windowTitle(), QStringLiteral("简韵工坊---") + path);
    QVERIFY(!w->isModified());
    const int end = w->song().GequInfo.EndCOL;

    // A second save writes there without a dialog.
    w->song().line(2).Volume = 77;
    QVERIFY(w->saveCommand());

    auto other = shownWindow();
    answerFileDialog(path, &title, &filters);
    actionNamed(other.get(), QStringLiteral("openfile"))->trigger();
    QCOMPARE(title, QStringLiteral("打开简韵工坊文件"));
    // A window that opened a file shows a different caption prefix from one that saved it. The
    // test expects both forms.
    QCOMPARE(other->windowTitle(), QStringLiteral("简韵工坊2004版---") + path);
    QCOMPARE(other->titleField()->text(), QStringLiteral("小河"));
    QCOMPARE(other->song().GequInfo.EndCOL, end);
    QCOMPARE(other->hScroll()->maximum(), end);
    QCOMPARE(other->grid()->cellText(6, 1), QStringLiteral("音量=77"));
    QCOMPARE(test::render(other->song(), 1, 0, end), test::render(w->song(), 1, 0, end));
    QVERIFY(!other->isModified());

    // A file of another kind is refused; the song stays.
    const QString bad = dir.filePath(QStringLiteral("bad.MUS"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The encoded song is reused with its header text changed. The file is well formed apart from
    // the header, and OpenGequ is expected to refuse it.
    QByteArray bytes = *encodeGequ(other->song(), QStringLiteral("x"));
    bytes.replace("Orvo Music File 1.0", "Orvo Music File 2.0");
    f.write(bytes);
    f.close();
    QString text;
    answerBox(QStringLiteral("OK"), &text);
    // openFile returns false and shows the message. Caption and song keep the previously opened
    // file's values.
    QVERIFY(!other->openFile(bad));
    QCOMPARE(text, QStringLiteral("不能打开文件 %1：文件格式不对，不能打开该文件").arg(bad));
    QCOMPARE(other->windowTitle(), QStringLiteral("简韵工坊2004版---") + path);
    QCOMPARE(other->song().GequInfo.EndCOL, end);

    // The MIDI export writes its file; the song's own file stays.
    const QString mid = dir.filePath(QStringLiteral("歌.mid"));
    answerFileDialog(mid, &title, &filters);
    actionNamed(other.get(), QStringLiteral("saveformidi"))->trigger();
    QCOMPARE(title, QStringLiteral("将歌曲存为MIDI文件"));
    QVERIFY(QFile::exists(mid));
    // GequFile still names the .MUS file, so exporting MIDI does not make the window treat the
    // song as saved elsewhere.
    QCOMPARE(other->song().GequFile, path);

    // So does the MusicXML export, under the title the window shows.
    const QString xml = dir.filePath(QStringLiteral("歌.musicxml"));
    answerFileDialog(xml, &title, &filters);
    actionNamed(other.get(), QStringLiteral("exportmusicxml"))->trigger();
    QCOMPARE(title, QStringLiteral("将歌曲导出为MusicXML文件"));
    QFile exported(xml);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    // The MusicXML work title comes from the title read from the opened file.
    QVERIFY(exported.readAll().contains("<work-title>小河</work-title>"));
    QCOMPARE(other->song().GequFile, path);
    QVERIFY(!other->isModified());
}

// 存盘 past a size limit (as on a full disk) and 导出PDF... onto a full device
// say why, and the old file, the caption and the unsaved state stay.
void WindowTest::failedSaveAndExportSayWhy()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("歌.MUS"));
    auto w = shownWindow();
    writeMelody(w->song(), 3);
    w->songChanged();
    answerFileDialog(path);
    QVERIFY(w->saveAsCommand());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();

    // Forty measures make the new file larger than the old size plus 10 bytes, so the limit set
    // below is crossed during the write.
    writeMelody(w->song(), 40);
    w->songChanged();
    QString seen;
    answerBox(QStringLiteral("OK"), &seen);
    {
        // The limit lasts only inside the braces, so later writes in the test are not limited.
        test::FileSizeLimit limit(rlim_t(old.size()) + 10);
        QVERIFY(!w->saveCommand());
    }
    QCOMPARE(seen, QStringLiteral("存盘不成功。请再试一次。\n不能写入文件 %1：文件太大，超出了允许的文件大小。").arg(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    f.close();
    QVERIFY(w->isModified());
    QCOMPARE(w->windowTitle(), QStringLiteral("简韵工坊---") + path);
    // Hidden files are listed too, so a temporary file left beside the song would show up and fail
    // the comparison.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("歌.MUS")});

    const QString full = dir.filePath(QStringLiteral("满.pdf"));
    // Writing to /dev/full fails with "no space left on device". The link gives the export an
    // ordinary-looking name that already exists.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), full));
    seen.clear();
    answerFileDialog(full);
    // The dialog asks whether to replace the existing name, then the message.
    whenModal<QMessageBox>([&seen](QMessageBox* confirm) {
        if (QAbstractButton* yes = confirm->button(QMessageBox::Yes))
            yes->click();
        else
            confirm->accept();
        answerBox(QStringLiteral("OK"), &seen);
    });
    actionNamed(w.get(), QStringLiteral("exportpdf"))->trigger();
    QCOMPARE(seen, QStringLiteral("不能写入文件 %1：磁盘已满。").arg(full));
    // The path is still a link afterwards, so the failed export did not put a new file in its
    // place.
    QVERIFY(QFileInfo(full).isSymLink());
}

// A modified song makes close, new and open ask first. Cancel keeps everything; save writes, or
// with a cancelled file dialog keeps the window; don't save goes on without writing. An unchanged
// song asks nothing.
void WindowTest::unsavedChangesQuestion()
{
    QTemporaryDir dir;
    auto w = shownWindow();
    w->song().line(4).Volume = 50;
    QVERIFY(w->isModified());

    // 取消: the window stays, the song as it was.
    QString text;
    answerBox(QStringLiteral("取消"), &text);
    // close() returns false when the close is refused, and the window stays visible.
    QVERIFY(!w->close());
    QCOMPARE(text, QStringLiteral("保存对歌曲的修改吗？"));
    QVERIFY(w->isVisible());
    answerBox(QStringLiteral("取消"));
    actionNamed(w.get(), QStringLiteral("new"))->trigger();
    QCOMPARE(w->song().line(4).Volume, 50);
    answerBox(QStringLiteral("取消"));
    QVERIFY(!w->openCommand());
    QCOMPARE(w->song().line(4).Volume, 50);

    // 保存, then cancel in the save dialog: still nothing closes.
    answerBox(QStringLiteral("保存"));
    answerFileDialog(QString());
    QVERIFY(!w->close());

    // 保存 with a path: the song is written, then the window closes.
    const QString path = dir.filePath(QStringLiteral("a.MUS"));
    answerBox(QStringLiteral("保存"));
    answerFileDialog(path);
    QVERIFY(w->close());
    Song reread;
    // OpenGequ gives an empty Refusal on success, so the negation checks that the file read back.
    QVERIFY(!OpenGequ(reread, path));
    QCOMPARE(reread.line(4).Volume, 50);

    // 不保存: closes without writing.
    auto v = shownWindow();
    v->song().line(4).Volume = 60;
    answerBox(QStringLiteral("不保存"));
    QVERIFY(v->close());

    // Unchanged: no question.
    auto u = shownWindow();
    QVERIFY(u->close());

    // A dropped song asks too; other dropped files show their paths.
    auto d = shownWindow();
    d->song().line(4).Volume = 70;
    QStringList seen;
    answerBox(QStringLiteral("不保存"));
    // Collects the text of the box that follows the question; the test expects only the non-song
    // path to be reported in it.
    whenModal<QMessageBox>([&seen](QMessageBox* box) {
        seen << box->text();
        box->accept();
    }, nullptr);
    // The dropped .MUS opens after the question, and its path is in the caption. The .txt file is
    // only named in a message.
    d->openDropped({path, QStringLiteral("/tmp/x.txt")});
    QCOMPARE(d->windowTitle(), QStringLiteral("简韵工坊2004版---") + path);
    QCOMPARE(seen, QStringList{QStringLiteral("/tmp/x.txt")});
}

void WindowTest::arrangersRefreshGridAndScore()
{
    auto w = shownWindow();
    Song& song = w->song();
    writeMelody(song, 6);
    w->songChanged();
    actionNamed(w.get(), QStringLiteral("Auto_hexian"))->trigger();
    int chords = 0;
    for (int c = 0; c <= song.GequInfo.EndCOL; ++c)
        chords += chord::isChordCode(song.NoteGrid.note(0, c));
    QVERIFY(chords >= 6);

    actionNamed(w.get(), QStringLiteral("dishengbu"))->trigger();
    bool bassShown = false;
    for (int line = 2; line < 21; ++line)
        bassShown |= w->grid()->cellText(2 * line + 1, 1) == QStringLiteral("自动配置低声部");
    QVERIFY(bassShown);

    actionNamed(w.get(), QStringLiteral("auto_peizhi_dajiyue"))->trigger();
    bool percussionShown = false;
    for (int line = 2; line < 21; ++line)
        percussionShown |= w->grid()->cellText(2 * line + 2, 2) == QStringLiteral("打击乐器");
    QVERIFY(percussionShown);
    QCOMPARE(w->hScroll()->maximum(), song.GequInfo.EndCOL);

    // On an empty song the chords' refusal shows in a message box.
    auto e = shownWindow();
    QString text;
    answerBox(QStringLiteral("OK"), &text);
    actionNamed(e.get(), QStringLiteral("Auto_hexian"))->trigger();
    QVERIFY(!text.isEmpty());
}

// The smart chord arranger writes chords C, then F and C, over two measures. The whole change is
// undone in one step and redone in one step; on an empty song its refusal shows as a message.
void WindowTest::smartChordsAreOneUndoStep()
{
    auto w = shownWindow();
    Song& song = w->song();
    test::typeInto(song, 1, 0, "1 1 5 5");
    test::typeInto(song, 1, 1, "6 6 5 -");
    // Committing the typed notes makes them the base, so one undo can be compared with this exact
    // grid.
    w->history().commit(song);
    const NoteGridData before = song.NoteGrid;

    actionNamed(w.get(), QStringLiteral("zhineng_hexian"))->trigger();
    // C for the first measure; F, then C on the third beat, for the second.
    const int m1 = test::measureStart(song, 1);
    QCOMPARE(int(song.NoteGrid.note(0, firstBeatColumn(song, 0))), 96);
    QCOMPARE(int(song.NoteGrid.note(0, firstBeatColumn(song, m1))), 192);
    int cells = 0, c = m1 + 1;
    for (; cells < 3; ++c)
        cells += song.NoteGrid.note(0, c) != 0;
    QCOMPARE(int(song.NoteGrid.note(0, c - 1)), 96);
    QVERIFY(w->isModified());

    // A single undo must restore the whole grid, so the arranger's writes form one history step.
    w->undoCommand();
    QVERIFY(song.NoteGrid == before);
    w->redoCommand();
    QCOMPARE(int(song.NoteGrid.note(0, firstBeatColumn(song, m1))), 192);

    // On an empty song the refusal shows in a message box.
    auto e = shownWindow();
    QString text;
    answerBox(QStringLiteral("OK"), &text);
    actionNamed(e.get(), QStringLiteral("zhineng_hexian"))->trigger();
    QCOMPARE(text, QStringLiteral("请将歌曲主旋律输完，再试。"));
}

// The score keeps a page pixmap sized for the device pixel ratio. Each scroll bar drives the
// score's first column or line offset, and the vertical bar clamps at 16.
void WindowTest::scrollRedrawsPage()
{
    auto w = shownWindow();
    writeMelody(w->song(), 6);
    w->songChanged();
    QVERIFY(!w->scoreWidget()->page().isNull());
    QCOMPARE(w->scoreWidget()->page().size(), w->scoreWidget()->size() * w->scoreWidget()->devicePixelRatioF());
    w->hScroll()->setValue(7);
    QCOMPARE(w->scoreWidget()->firstCol(), 7);
    w->vScroll()->setValue(3);
    QCOMPARE(w->scoreWidget()->vscroll(), 3);
    w->vScroll()->setValue(99);
    // setValue beyond the maximum is clamped by QScrollBar, so 99 becomes 16.
    QCOMPARE(w->vScroll()->value(), 16);
}

// A long song with a named percussion line prints more pages as a full score than as a lead sheet.
// The preview, the print dialog, the PDF export and a direct print must agree on layout and text.
void WindowTest::printPreviewAndPdfLayouts()
{
    auto w = shownWindow();
    Song& song = w->song();
    // 120 measures span several pages, so the two layouts' page counts can differ.
    writeMelody(song, 120);
    song.line(3).shuxing = kind::percussion();
    song.line(3).name = QStringLiteral("小军鼓");
    song.NoteGrid.setAttr(3, 1, 2);
    w->songChanged();
    view::PrintOptions lead, full;
    lead.layout = view::PrintLayout::Lead;
    full.layout = view::PrintLayout::Full;
    // Page counts are taken straight from PrintedScore so the preview and the PDF are compared
    // with them.
    const int leadPages = view::PrintedScore(song, lead).pageCount();
    const int fullPages = view::PrintedScore(song, full).pageCount();
    QVERIFY(fullPages > leadPages);

    // The preview shows the lead sheet first, then the full score when chosen.
    actionNamed(w.get(), QStringLiteral("printpreview"))->trigger();
    // The action returned before the preview was looked up, so the preview is shown without
    // blocking. It is found as a child of the window and its visibility is awaited.
    auto* preview = w->findChild<QPrintPreviewDialog*>();
    QVERIFY(preview);
    QTRY_VERIFY(preview->isVisible());
    auto* pages = preview->findChild<QPrintPreviewWidget*>();
    QVERIFY(pages);
    QTRY_COMPARE(pages->pageCount(), leadPages);
    auto* layout = preview->findChild<QComboBox*>(QStringLiteral("printLayout"));
    QVERIFY(layout);
    QCOMPARE(layout->currentText(), QStringLiteral("歌谱"));
    // Index 1 is the full score; the preview must then show fullPages pages.
    layout->setCurrentIndex(1);
    QTRY_COMPARE(pages->pageCount(), fullPages);
    preview->close();

    // The print dialog offers the layout last chosen on its own page.
    bool tabSeen = false, fullChecked = false;
    // The layout chosen in the preview is expected to carry over, so the full-score option is
    // checked on the dialog's own layout page.
    whenModal<QPrintDialog>([&](QPrintDialog* d) {
        tabSeen = d->findChild<QWidget*>(QStringLiteral("printLayoutTab")) != nullptr;
        if (auto* full = d->findChild<QRadioButton*>(QStringLiteral("layoutFull")))
            fullChecked = full->isChecked();
        d->reject();
    });
    actionNamed(w.get(), QStringLiteral("printfile"))->trigger();
    QVERIFY(tabSeen);
    QVERIFY(fullChecked);

    // The PDF export takes the layout from its file type.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.pdf"));
    QStringList filters;
    whenModal<QFileDialog>([&](QFileDialog* d) {
        filters = d->nameFilters();
        // Filter 1 is the full-score PDF filter. The export takes its layout from that, not from
        // the preview's choice.
        d->selectNameFilter(filters.value(1));
        d->selectFile(path);
        QMetaObject::invokeMethod(d, "accept");
    });
    actionNamed(w.get(), QStringLiteral("exportpdf"))->trigger();
    QCOMPARE(filters, (QStringList{QStringLiteral("PDF文件，歌谱 (*.pdf)"), QStringLiteral("PDF文件，总谱 (*.pdf)")}));
    QVERIFY(QFile::exists(path));
    QProcess info;
    // pdfinfo and pdftotext are external tools. Each gets up to 30 seconds, and the page count
    // must match the full-score count exactly.
    info.start(QStringLiteral("pdfinfo"), {path});
    QVERIFY(info.waitForFinished(30000));
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(fullPages))));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString exported = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY(exported.contains(QStringLiteral("小军鼓")));

    // Printed pages are the PDF's pages: a PDF printer gets the same text page by page.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(printed);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // printScore returns no error on success. Its text, page by page, must equal the exported
    // PDF's text.
    QCOMPARE(view::printScore(song, view::PrintLayout::Full, printer), std::nullopt);
    QProcess again;
    again.start(QStringLiteral("pdftotext"), {printed, QStringLiteral("-")});
    QVERIFY(again.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(again.readAllStandardOutput()), exported);
}

// A MusicXML score opens from the open dialog and when dropped; what was
// changed shows in one message; a bad score leaves the song as it was.
void WindowTest::openMusicXml()
{
    // A MusicXML file opens like a song but is not one. The caption stays untitled, the song
    // counts as modified, and what could not be imported is reported in one message; a bad file
    // leaves the song as it was.
    QTemporaryDir dir;
    // QVERIFY inside the lambda returns only from the lambda, so a failed open skips the write
    // without stopping the test.
    auto write = [&](const QString& name, const char* xml) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(xml);
    };
    // One measure with one division per quarter: a grace note, then a C of duration 4 that fills
    // the 4/4 measure. The grace note is expected to be reported as not imported.
    write(QStringLiteral("歌.musicxml"),
          "<score-partwise><work><work-title>小河</work-title></work><part-list><score-part id=\"P1\"/></part-list>"
          "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>"
          "<note><grace/><pitch><step>D</step><octave>4</octave></pitch></note>"
          "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration></note></measure></part></score-partwise>");
    write(QStringLiteral("坏.xml"), "<html/>");

    auto w = shownWindow();
    QString title, text;
    QStringList filters;
    answerFileDialog(dir.filePath(QStringLiteral("歌.musicxml")), &title, &filters);
    answerBox(QStringLiteral("OK"), &text);
    actionNamed(w.get(), QStringLiteral("openfile"))->trigger();
    QCOMPARE(title, QStringLiteral("打开简韵工坊文件"));
    // The open dialog offers three filters; the third covers the MusicXML extensions.
    QVERIFY(filters.size() == 3 && filters[2].contains(QStringLiteral("*.musicxml *.mxl *.xml")));
    QVERIFY2(text.contains(QStringLiteral("歌.musicxml")) && text.contains(QStringLiteral("装饰音未导入：1 处，首见于第 1 小节")),
             qPrintable(text));
    QCOMPARE(w->titleField()->text(), QStringLiteral("小河"));
    // The caption stays untitled because an imported score has no song file yet.
    QCOMPARE(w->windowTitle(), QStringLiteral("简韵工坊---无标题.MUS"));
    QCOMPARE(test::render(w->song(), 1, 0, w->song().GequInfo.EndCOL - 1), std::string("| 1 · - · - · - · |"));
    QCOMPARE(w->hScroll()->maximum(), int(w->song().GequInfo.EndCOL));
    QVERIFY(w->isModified());   // not saved as a song yet

    // A bad score dropped on the window: its message, and the song stays.
    const int end = w->song().GequInfo.EndCOL;
    // The imported song counts as modified, so dropping a file first asks about saving; that
    // answer is queued before the error box's.
    answerBox(QStringLiteral("不保存"));
    answerBox(QStringLiteral("OK"), &text);
    w->openDropped({dir.filePath(QStringLiteral("坏.xml"))});
    QVERIFY2(text.startsWith(QStringLiteral("不能打开 MusicXML 文件 坏.xml：")), qPrintable(text));
    QCOMPARE(w->song().GequInfo.EndCOL, end);
    QCOMPARE(w->titleField()->text(), QStringLiteral("小河"));
}

// Enter confirms and Esc cancels in the three dialogs, each with its own return value. Each dialog
// has only a close button and is wide enough for its title.
void WindowTest::dialogsAnswerEnterAndEsc()
{
    KeyDialog keys;
    NewSongDialog newSong(&keys);
    // Enter confirms what was typed; Esc cancels.
    for (const bool enter : {true, false}) {
        whenModal<NewSongDialog>([enter](NewSongDialog* d) {
            QLineEdit* title = d->findChild<QLineEdit*>();
            title->setFocus();
            QTest::keyClicks(title, QStringLiteral("Spring"));
            QTest::keyClick(title, enter ? Qt::Key_Return : Qt::Key_Escape);
        });
        // The new-song dialog's display gives -1 on confirm and 0 on cancel. The typed title is
        // kept only after confirm.
        QCOMPARE(newSong.display(), enter ? -1 : 0);
        if (enter)
            QCOMPARE(newSong.title(), QStringLiteral("Spring"));
    }
    ChannelDialog channel;
    for (const bool enter : {true, false}) {
        whenModal<ChannelDialog>([enter](ChannelDialog* d) {
            d->upDown()->stepBy(2);
            QTest::keyClick(d->upDown(), enter ? Qt::Key_Enter : Qt::Key_Escape);
        });
        // The channel dialog's display(4) returns the chosen channel on confirm, 4 + 2 = 6, and -1
        // on cancel.
        QCOMPARE(channel.display(4), enter ? 6 : -1);
    }
    whenModal<KeyDialog>([](KeyDialog* d) {
        d->letterOption(5)->click();
        QTest::keyClick(d, Qt::Key_Return);
    });
    // The key dialog returns -1 on confirm and stores the chosen letter in Diao.
    QCOMPARE(keys.display(3), -1);
    QCOMPARE(int(keys.Diao), 5);
    // Title and close button only; wide enough for the title.
    for (QDialog* d : std::initializer_list<QDialog*>{&keys, &newSong, &channel}) {
        QVERIFY(!(d->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(d->windowFlags() & Qt::WindowCloseButtonHint);
        d->show();
        // Each dialog must be at least its title's text width plus 100 pixels wide.
        QVERIFY(d->width() >= d->fontMetrics().horizontalAdvance(d->windowTitle()) + 100);
        d->hide();
    }
}

// Qt's own dialogs must show translated buttons, which needs Qt's translations loaded along with
// the program's.
void WindowTest::qtDialogsSpeakChinese()
{
    QFileDialog files(nullptr, QStringLiteral("打开"));
    // A non-native dialog builds its buttons as Qt widgets, which can be found and read.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setFileMode(QFileDialog::ExistingFile);
    QStringList texts;
    for (QAbstractButton* b : files.findChild<QDialogButtonBox*>()->buttons())
        texts << b->text();
    QVERIFY2(texts.contains(QStringLiteral("取消")), qPrintable(texts.join(u',')));
    QVERIFY2(!texts.contains(QStringLiteral("&Open")) && !texts.contains(QStringLiteral("Cancel")),
             qPrintable(texts.join(u',')));
    QMessageBox box(QMessageBox::Information, QStringLiteral("简韵工坊"), QStringLiteral("x"), QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
}

// Plain keys change the editor's tool state. Alt+letter opens a menu, Ctrl+digit leaves the editor
// state alone, and Shift on a digit key still selects that digit.
void WindowTest::altChordsOpenMenusNotTheKeyMap()
{
    auto w = shownWindow();
    w->activateWindow();
    w->scoreWidget()->setFocus();
    QTest::keyClick(w->scoreWidget(), Qt::Key_1);
    // Key 1 sets the tool state to 2, the base for checking that later chords do not change it.
    QCOMPARE(int(w->editorInput().ToolState), 2);
    QTest::keyClick(w->scoreWidget(), Qt::Key_F, Qt::AltModifier);
    QTest::keyClick(w->scoreWidget(), Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(int(w->editorInput().TimeState), 0);
    QCOMPARE(int(w->editorInput().ToolState), 2);
    // Alt+F may have opened the file menu as a popup. It is closed so the following keys reach the
    // score.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    // Shift+digit is the digit, as on the keypad.
    QTest::keyClick(w->scoreWidget(), Qt::Key_NumberSign, Qt::ShiftModifier);
    QCOMPARE(int(w->editorInput().ToolState), 4);
    QTest::keyClick(w->scoreWidget(), Qt::Key_5, Qt::ShiftModifier);
    QCOMPARE(int(w->editorInput().ToolState), 6);
    for (QAction* a : w->menuBar()->actions())
        QVERIFY2(a->text().contains(QLatin1Char('&')), qPrintable(a->text()));
}

// A file that is not a song and a path that does not exist both give a message naming the file in
// native separators, parented to the window, and the song stays unchanged.
void WindowTest::openFailureNamesTheFile()
{
    auto w = shownWindow();
    writeMelody(w->song(), 2);
    w->songChanged();
    const int end = w->song().GequInfo.EndCOL;
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("坏.MUS"));
    {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a song");
    }
    const QString missing = dir.filePath(QStringLiteral("没有.MUS"));
    for (const QString& path : {bad, missing}) {
        QString text;
        QWidget* parentSeen = nullptr;
        whenModal<QMessageBox>([&text, &parentSeen](QMessageBox* box) {
            text = box->text();
            parentSeen = box->parentWidget();
            box->accept();
        });
        QVERIFY(!w->openFile(path));
        // The path is shown in the platform's own separators, so the comparison converts it the
        // same way.
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
        QVERIFY2(text.startsWith(QStringLiteral("不能打开文件")), qPrintable(text));
        QCOMPARE(parentSeen, w.get());
        QCOMPARE(int(w->song().GequInfo.EndCOL), end);   // the song stays
    }
}

// The edit position is a song column, not a screen column. It stays put while the view scrolls,
// and its frame hides when the column is off screen and moves with the scroll when it is back on.
void WindowTest::editFrameFollowsItsSongColumn()
{
    auto w = shownWindow();
    writeMelody(w->song(), 12);
    w->history().clear(w->song());
    w->songChanged();
    // With measures, cut and copy come alive; paste once something is copied.
    QVERIFY(actionNamed(w.get(), QStringLiteral("Copy"))->isEnabled());
    QVERIFY(!actionNamed(w.get(), QStringLiteral("粘贴"))->isEnabled());
    const ScoreMetrics& m = scoreMetrics();
    // The test takes a column's width as ColWid / 15 and a row's height as HangGao / 15 when
    // aiming clicks and checking the frame.
    const int colPx = m.ColWid / 15;
    const int rowPx = m.HangGao / 15;
    // A click in the middle of screen column 5 on row 1 sets EditCOL to 5 at scroll 0.
    QTest::mouseClick(w->scoreWidget(), Qt::LeftButton, {}, QPoint(5 * colPx + colPx / 2, rowPx + rowPx / 2));
    QCOMPARE(int(w->editorInput().EditCOL), 5);
    w->hScroll()->setValue(10);
    QVERIFY(w->scoreWidget()->editFrameRect().isNull());   // scrolled off: hidden
    QCOMPARE(int(w->editorInput().EditCOL), 5);
    // At scroll 3, song column 5 is drawn at screen column 5 - 3 = 2.
    w->hScroll()->setValue(3);
    QCOMPARE(w->scoreWidget()->editFrameRect(), QRect(2 * colPx, rowPx, colPx, rowPx));
    // A click on a row without a line in use changes nothing.
    const int endBefore = w->song().GequInfo.EndCOL;
    // Row 6 has no line in use, so the click neither moves the edit position nor records a change.
    QTest::mouseClick(w->scoreWidget(), Qt::LeftButton, {}, QPoint(7 * colPx, 6 * rowPx + rowPx / 2));
    QCOMPARE(int(w->song().GequInfo.EndCOL), endBefore);
    QCOMPARE(int(w->editorInput().EditCOL), 5);
    QVERIFY(!w->history().canUndo());
}

// Two Shift+Right presses from the first note select two measures. Copy puts their text on the
// clipboard and enables paste, Ctrl+V inserts them before the measure at the edit position, and
// one undo removes them.
void WindowTest::measuresCopiedAndPastedByKeys()
{
    auto w = shownWindow();
    writeMelody(w->song(), 3);
    w->history().clear(w->song());
    w->songChanged();
    const ScoreMetrics& m = scoreMetrics();
    const int colPx = m.ColWid / 15;
    const int rowPx = m.HangGao / 15;
    QTest::mouseClick(w->scoreWidget(), Qt::LeftButton, {}, QPoint(colPx + 2, rowPx + rowPx / 2));
    QTest::keyClick(w->scoreWidget(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(w->scoreWidget(), Qt::Key_Right, Qt::ShiftModifier);
    QVERIFY(!w->scoreWidget()->selectionRect().isEmpty());
    // Setting the JY_GRAB_DIR environment variable saves a picture of the selection there;
    // otherwise nothing is written.
    if (const QString dir = qEnvironmentVariable("JY_GRAB_DIR"); !dir.isEmpty())
        w->scoreWidget()->grab().save(QDir(dir).filePath(QStringLiteral("selection.png")));
    actionNamed(w.get(), QStringLiteral("Copy"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1 3 5 1 | 5 3 1 - |"));
    QVERIFY(actionNamed(w.get(), QStringLiteral("粘贴"))->isEnabled());
    const int measures = measureCountOf(w->song());
    QTest::keyClick(w->scoreWidget(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(measureCountOf(w->song()), measures + 2);
    // Before the measure at the edit position (the second, where the selection ended).
    QCOMPARE(melodyText(w->song(), 1, 2), QStringLiteral("1 3 5 1 | 5 3 1 - |"));
    QCOMPARE(melodyText(w->song(), 3, 1), QStringLiteral("5 3 1 - |"));
    w->undoCommand();
    QCOMPARE(measureCountOf(w->song()), measures);
}

// Dragging selects whole measures from the pressed one to the one under the mouse. A drag that
// stays in one measure acts as a click, holding past the right edge scrolls the selection to the
// song's end, and none of it adds an undo step.
void WindowTest::measuresSelectedByDragging()
{
    auto w = shownWindow();
    writeMelody(w->song(), 3);
    w->history().clear(w->song());
    w->songChanged();
    const ScoreMetrics& m = scoreMetrics();
    const int colPx = m.ColWid / 15;
    const int rowPx = m.HangGao / 15;
    const int y = rowPx + rowPx / 2;
    ScoreWidget* score = w->scoreWidget();
    // The selection rectangle of two measures is expected to end one column past this bar column.
    const int bar2 = measureBarColumn(w->song(), 2);
    // From the first measure's first note into the third measure, and back
    // into the second: the first two are selected, and the release writes nothing.
    QTest::mousePress(score, Qt::LeftButton, {}, QPoint(colPx + 2, y));
    QTest::mouseMove(score, QPoint(colPx * 3, y));
    QVERIFY(score->selectionRect().isEmpty());   // still inside the pressed measure
    // Moving into the third measure, and a row lower, extends the selection. Moving back into the
    // second shrinks it again, so the release sees measures 0 and 1.
    QTest::mouseMove(score, QPoint((bar2 + 2) * colPx, y + rowPx));
    QTest::mouseMove(score, QPoint((bar2 - 2) * colPx, y));
    QTest::mouseRelease(score, Qt::LeftButton, {}, QPoint((bar2 - 2) * colPx, y));
    QCOMPARE(w->editorInput().selectionFirst(), 0);
    QCOMPARE(w->editorInput().selectionLast(), 1);
    QCOMPARE(score->selectionRect(), QRect(0, 0, (bar2 + 1) * colPx, score->height()));
    QVERIFY(!w->history().canUndo());
    if (const QString dir = qEnvironmentVariable("JY_GRAB_DIR"); !dir.isEmpty())
        score->grab().save(QDir(dir).filePath(QStringLiteral("drag_selection.png")));
    QTest::keyClick(score, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1 3 5 1 | 5 3 1 - |"));
    // Delete removes the two selected measures, leaving the third one alone, and clears the
    // selection.
    QTest::keyClick(score, Qt::Key_Delete);
    QCOMPARE(melodyText(w->song(), 0, 3), QStringLiteral("6 1 3 1 |"));
    QVERIFY(score->selectionRect().isEmpty());
    // A press and release without leaving the measure places the edit position, as a click.
    QTest::mousePress(score, Qt::LeftButton, {}, QPoint(3 * colPx + 2, y));
    QTest::mouseMove(score, QPoint(4 * colPx, y));
    QTest::mouseRelease(score, Qt::LeftButton, {}, QPoint(4 * colPx, y));
    QCOMPARE(int(w->editorInput().EditCOL), 3);
    QVERIFY(score->selectionRect().isEmpty());

    // Held right of the window, the drag goes on measure by measure to the song's end.
    writeMelody(w->song(), 30);
    w->history().clear(w->song());
    w->songChanged();
    const int last = measureCountOf(w->song()) - 1;
    QTest::mousePress(score, Qt::LeftButton, {}, QPoint(colPx + 2, y));
    // Holding the mouse right of the widget keeps the selection growing measure by measure as the
    // view scrolls. The wait allows up to 20 seconds to reach the last measure.
    QTest::mouseMove(score, QPoint(score->width() + 20, y));
    QTRY_COMPARE_WITH_TIMEOUT(w->editorInput().selectionLast(), last, 20000);
    QVERIFY(w->hScroll()->value() > 0);
    QCOMPARE(w->editorInput().selectionFirst(), 0);
    QVERIFY(!score->selectionRect().isEmpty());
    QTest::mouseRelease(score, Qt::LeftButton, {}, QPoint(score->width() + 20, y));
    QCOMPARE(w->editorInput().selectionLast(), last);
    QVERIFY(!w->history().canUndo());
}

// Esc closes each editor. The lyrics field drops typed text, the volume slider puts back the
// volume it opened with, and the kind list also closes on a click elsewhere.
void WindowTest::escapeClosesEditorsWithoutStoring()
{
    auto w = shownWindow();
    Song& song = w->song();
    writeMelody(song, 2);
    song.line(2).shuxing = kind::lyrics();
    // The lyric string is one longer than the end column, and one character in it makes the stored
    // text something other than spaces alone.
    song.line(2).geci = getKongGe(song.GequInfo.EndCOL + 1);
    song.line(2).geci[2] = QChar(0x4E00);
    w->songChanged();
    const QString stored = song.line(2).geci;
    const ScoreMetrics& m = scoreMetrics();
    const int colPx = m.ColWid / 15;
    const int rowPx = m.HangGao / 15;
    QTest::mouseClick(w->scoreWidget(), Qt::LeftButton, {}, QPoint(3 * colPx, 2 * rowPx + rowPx / 2));
    GeCiEdit* field = w->lyricsField();
    QVERIFY(field->isVisible());
    QTest::keyClicks(field, QStringLiteral("ab"));
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!field->isVisible());
    QCOMPARE(song.line(2).geci, stored);

    // The grid's volume slider: Esc puts the volume back and closes it.
    clickCell(*w, 12, 1);
    QSlider* slider = w->grid()->volumeEditor();
    QVERIFY(slider->isVisible());
    // The slider writes each value into the song at once; Esc then restores 100, the value before
    // it opened.
    slider->setValue(70);
    QCOMPARE(int(song.line(5).Volume), 70);
    QTest::keyClick(slider, Qt::Key_Escape);
    QVERIFY(!slider->isVisible());
    QCOMPARE(int(song.line(5).Volume), 100);
    // The kind list closes on Esc, and on a click elsewhere.
    clickCell(*w, 14, 2);
    QComboBox* kinds = w->grid()->findChild<QComboBox*>();
    QVERIFY(kinds->isVisible());
    QTest::keyClick(kinds, Qt::Key_Escape);
    QVERIFY(!kinds->isVisible());
    clickCell(*w, 14, 2);
    QVERIFY(kinds->isVisible());
    // A click on another score row closes the kind list without an Esc.
    QTest::mouseClick(w->scoreWidget(), Qt::LeftButton, {}, QPoint(3 * colPx, 8 * rowPx + rowPx / 2));
    QVERIFY(!kinds->isVisible());
}

// QTEST_MAIN creates the application object and runs the private slots in their declared order.
// The moc include builds the Q_OBJECT class defined in this file.
QTEST_MAIN(WindowTest)
#include "window_tests.moc"
