// Editing and playing in the main window (offscreen): palette, keys and
// clicks reaching the song, the dialogs and the lyrics field from the score,
// undo, the play view with a recording output, and one whole use.

#include "arrange/song_operations.h"
#include "edit/editor_input.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "play/midi_out.h"
#include "play/player.h"
#include "support/song_builder.h"
#include "view/chord_dialog.h"
#include "view/lyrics_field.h"
#include "view/main_window.h"
#include "view/new_song_dialog.h"
#include "view/percussion_dialog.h"
#include "view/score_renderer.h"
#include "view/score_widget.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <memory>

using namespace jy;
using namespace jy::view;

namespace {

// Posts fn to run once a visible modal dialog of type T is active. Each miss re-posts itself, up
// to tries times. It must be called before the call that opens the dialog, so that fn runs in that
// dialog's nested event loop while the opening call is blocked.
template <class T>
void whenModal(std::function<void(T*)> fn, int tries = 2000)
{
    QTimer::singleShot(0, [fn, tries] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        // activeModalWidget can return the dialog before it is shown, so a dialog that is not yet
        // visible counts as a miss and is retried.
        if (w && w->isVisible())
            fn(w);
        else if (tries > 0)
            whenModal<T>(fn, tries - 1);
        else
            qWarning("no modal dialog appeared");
    });
}

// Returns the first button whose text matches exactly, or nullptr when there is none.
QAbstractButton* buttonWithText(QWidget* w, const QString& text)
{
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Actions are looked up by object name, which is also how the "p:" script steps name the palette
// buttons.
QAction* actionNamed(QWidget* w, const QString& name)
{
    for (QAction* a : w->findChildren<QAction*>())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

std::unique_ptr<MainWindow> shownWindow()
{
    auto w = std::make_unique<MainWindow>();
    // The fixed size sets the widget's page columns and rows, which the cell coordinates in the
    // scripts and runScriptOnCore depend on.
    w->resize(1100, 760);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window not active");
    // Focus on the score widget makes the shortcuts and plain key clicks reach the editor, not
    // some other child.
    w->scoreWidget()->setFocus();
    return w;
}

QPoint cellCentre(int pageCol, int pageRow)
{
    const ScoreMetrics& m = scoreMetrics();
    // ColWid and HangGao are divided by 15 here, so they are in units fifteen times finer than
    // pixels. For example, with a ColWid of 300, page column 2 centres at 2·20 + 10 = 50 pixels.
    return QPoint(pageCol * m.ColWid / 15 + m.ColWid / 30, pageRow * m.HangGao / 15 + m.HangGao / 30);
}

void clickScore(MainWindow& w, int pageCol, int pageRow)
{
    QTest::mouseClick(w.scoreWidget(), Qt::LeftButton, {}, cellCentre(pageCol, pageRow));
}

// A script: tokens "k:X" a key (X a letter or digit, Space, Esc, Left, Right,
// Up, Down), "c:col,row" a click, "p:Name" a palette/dot/duration button.
void runScript(MainWindow& w, const QStringList& script)
{
    for (const QString& step : script) {
        const QString arg = step.mid(2);
        if (step.startsWith(QLatin1String("k:"))) {
            static const QHash<QString, Qt::Key> named{{"Space", Qt::Key_Space}, {"Esc", Qt::Key_Escape},
                {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up}, {"Down", Qt::Key_Down}};
            // Letters and digits become Qt keys through their uppercase character codes, which are
            // the values of Qt::Key_A to Qt::Key_Z and Qt::Key_0 to Qt::Key_9.
            const Qt::Key key = named.contains(arg) ? named[arg] : Qt::Key(arg.at(0).toUpper().unicode());
            QTest::keyClick(w.scoreWidget(), key);
        } else if (step.startsWith(QLatin1String("c:"))) {
            const QStringList xy = arg.split(QLatin1Char(','));
            clickScore(w, xy[0].toInt(), xy[1].toInt());
        } else if (step.startsWith(QLatin1String("p:"))) {
            QAction* a = actionNamed(&w, arg);
            QVERIFY2(a, qPrintable(arg));
            // Triggering the action has the effect of clicking its toolbar button.
            a->trigger();
        }
    }
}

// The same script straight through the editor core, for comparison.
void runScriptOnCore(Song& song, const QStringList& script, int pageColumns, int pageRows)
{
    // Replays the script on a bare EditorInput with a page of the widget's columns and rows, so
    // the window's result can be compared with the editor core's result.
    EditorInput input;
    PageView view{0, 0, pageColumns, pageRows};
    const ScoreMetrics& m = scoreMetrics();
    for (const QString& step : script) {
        const QString arg = step.mid(2);
        EditOutcome out;
        if (step.startsWith(QLatin1String("k:"))) {
            static const QHash<QString, int> named{{"Space", editkey::Space}, {"Esc", editkey::Esc},
                {"Left", editkey::Left}, {"Right", editkey::Right}, {"Up", editkey::Up}, {"Down", editkey::Down}};
            input.keyDown(song, view, named.contains(arg) ? named[arg] : arg.at(0).toUpper().unicode(), out);
        } else if (step.startsWith(QLatin1String("c:"))) {
            const QStringList xy = arg.split(QLatin1Char(','));
            const QPoint p = cellCentre(xy[0].toInt(), xy[1].toInt());
            // mouseDown takes the fine units, so the pixel point is multiplied back by 15. The
            // click then applies it.
            input.mouseDown(song, view, p.x() * 15, p.y() * 15, m.ColWid, m.HangGao);
            out = input.click(song, view);
        } else if (arg == QLatin1String("Y#")) {
            input.pressPalette(PaletteButton::YSharp);
        } else if (arg == QLatin1String("Rubber")) {
            input.pressPalette(PaletteButton::Rubber);
        } else if (arg == QLatin1String("YLianYin")) {
            input.pressPalette(PaletteButton::YLianYin);
        } else if (arg == QLatin1String("Y3LianYin")) {
            input.pressPalette(PaletteButton::Y3LianYin);
        }
        // Each outcome's scroll is carried into the view, so later clicks given in page cells
        // reach the same song columns as in the window.
        view.HSCROLL = out.HSCROLL;
    }
}

// The note and attribute bytes of one line up to and including column EndCOL, in a single array,
// so a whole line is compared in one check.
QByteArray lineBytes(const Song& song, int line)
{
    QByteArray b;
    for (int c = 0; c <= song.GequInfo.EndCOL; ++c)
        b.append(char(song.NoteGrid.note(line, c))).append(char(song.NoteGrid.attr(line, c)));
    return b;
}

void grab(QWidget* w, const QString& name)
{
    // Screenshots are saved only when JY_GRAB_DIR is set; otherwise this does nothing.
    const QString dir = qEnvironmentVariable("JY_GRAB_DIR");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// A long melody: measures of quarter notes on line 1.
void writeLongMelody(Song& song, int measures)
{
    // Measure m takes bars[m % 6].
    const char* bars[] = {"1 3 5 1", "5 3 1 5", "6 1 3 1", "5 5 5 5", "4 6 1 6", "5 3 2 1"};
    for (int m = 0; m < measures; ++m)
        test::typeInto(song, 1, m, bars[m % 6]);
}

} // namespace

class EditingTest : public QObject {
    Q_OBJECT
private slots:
    void paletteMirrorsState();
    void keyScriptsReachTheSong_data();
    void keyScriptsReachTheSong();
    void eraserRefusalAndUndo();
    void chordDialogFromChordRow();
    void percussionDialogFromPercussionRow();
    void lyricsTypedIntoTheField();
    void playViewTurnsPagesBehindTheMarker();
    void tempoSliderIsOneStep();
    void wholeUse();
};

void EditingTest::paletteMirrorsState()
{
    auto w = shownWindow();
    QCOMPARE(w->paletteToolBar()->objectName(), QStringLiteral("Tool"));
    QCOMPARE(actionNamed(w.get(), "Y0")->toolTip(), QStringLiteral("休止符，按键（0）"));
    QCOMPARE(actionNamed(w.get(), "Y7")->toolTip(), QStringLiteral("音符 7,(按键7）"));
    QCOMPARE(actionNamed(w.get(), "X2Dian")->toolTip(), QStringLiteral("下两点，按键（D）两次"));
    QCOMPARE(actionNamed(w.get(), "Time16")->toolTip(), QStringLiteral("按键（F）两次"));

    // Degree 5 by key, two dots above and an eighth: toolbar and pointer follow.
    runScript(*w, {"k:5", "k:E", "k:E", "k:F"});
    QVERIFY(actionNamed(w.get(), "Y5")->isChecked());
    QVERIFY(!actionNamed(w.get(), "Kong")->isChecked());
    QVERIFY(actionNamed(w.get(), "S2Dian")->isChecked());
    QVERIFY(actionNamed(w.get(), "Time8")->isChecked());
    // While a tool is chosen, the pointer is a bitmap cursor. Esc below goes back to Kong and the
    // arrow cursor.
    QCOMPARE(w->scoreWidget()->cursor().shape(), Qt::BitmapCursor);
    grab(w.get(), QStringLiteral("palette"));

    // Y# resets duration and dots; the triplet toggle disables the thirty-second.
    actionNamed(w.get(), "Y#")->trigger();
    QCOMPARE(w->editorInput().TimeState, 0);
    QCOMPARE(w->editorInput().DianState, 0);
    QVERIFY(actionNamed(w.get(), "Time4")->isChecked());
    QVERIFY(actionNamed(w.get(), "KongDian")->isChecked());
    actionNamed(w.get(), "Y3LianYin")->trigger();
    QVERIFY(actionNamed(w.get(), "Y3LianYin")->isChecked());
    // The thirty-second is disabled while triplet mode is on and enabled again once the mode is
    // toggled off.
    QVERIFY(!actionNamed(w.get(), "Time32")->isEnabled());
    actionNamed(w.get(), "Y3LianYin")->trigger();
    QVERIFY(actionNamed(w.get(), "Time32")->isEnabled());
    runScript(*w, {"k:Esc"});
    QVERIFY(actionNamed(w.get(), "Kong")->isChecked());
    QCOMPARE(w->scoreWidget()->cursor().shape(), Qt::ArrowCursor);
}

void EditingTest::keyScriptsReachTheSong_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("col");          // a cell to check on line 1 (-1: none)
    QTest::addColumn<int>("note");
    QTest::addColumn<int>("attr");

    // A click past the end adds one measure and writes nothing.
    QTest::newRow("click past end") << QStringList{"k:3", "c:2,1"} << -1 << 0 << 0;
    // Note codes here are one above the degree: key 1 stores 2, key 2 stores 3 and a rest stores
    // 1. The attribute is compared as stored: one E gives 16, three Ds give 176 (48 + 128), and a
    // fourth D brings it back to 0.
    QTest::newRow("E once") << QStringList{"c:1,1", "k:1", "k:E", "c:1,1"} << 1 << 2 << 16;
    QTest::newRow("D three times then once more")
        << QStringList{"c:1,1", "k:1", "k:D", "k:D", "k:D", "k:D", "c:1,1"} << 1 << 2 << 0;
    QTest::newRow("D thrice") << QStringList{"c:1,1", "k:2", "k:D", "k:D", "k:D", "c:1,1"} << 1 << 3 << (48 + 128);
    QTest::newRow("rest ignores D and E") << QStringList{"c:1,1", "k:0", "k:E", "k:D", "c:1,1"} << 1 << 1 << 0;
    QTest::newRow("space walks a measure")
        << QStringList{"c:1,1", "k:Left", "k:Left", "k:Right", "k:1", "k:Space", "k:Space", "k:2", "k:Space"} << -1 << 0 << 0;
    // With YLianYin chosen, two clicks on the degree-5 note give note code 6 with 32 added. The
    // same slur on a rest leaves code 1.
    QTest::newRow("slur twice") << QStringList{"c:1,1", "k:5", "c:1,1", "p:YLianYin", "c:1,1", "c:1,1"} << 1 << (6 | 32) << 0;
    QTest::newRow("slur leaves a rest") << QStringList{"c:1,1", "k:0", "c:1,1", "p:YLianYin", "c:1,1"} << 1 << 1 << 0;
    QTest::newRow("eraser on a sign") << QStringList{"c:1,1", "k:8", "c:1,1", "k:Q", "c:1,1"} << -1 << 0 << 0;
    QTest::newRow("triplet with F to a thirty-second")
        << QStringList{"c:1,1", "p:Y3LianYin", "k:3", "k:F", "k:F", "k:F", "c:1,1", "p:Y3LianYin"} << -1 << 0 << 0;
    QTest::newRow("chord row clicks on gap and bar line open nothing")
        << QStringList{"c:1,1", "k:1", "c:0,0", "c:2,0", "c:12,0"} << -1 << 0 << 0;
}

void EditingTest::keyScriptsReachTheSong()
{
    QFETCH(QStringList, script);
    QFETCH(int, col);
    QFETCH(int, note);
    QFETCH(int, attr);
    auto w = shownWindow();
    // No dialog may open here; one that does is noted and closed.
    bool dialogSeen = false;
    auto* guard = new QTimer(w.get());
    // A zero-interval timer fires on every pass of any event loop, including a dialog's own loop.
    // It rejects any modal dialog, so a script that wrongly opens one records that and cannot
    // hang.
    QObject::connect(guard, &QTimer::timeout, [&dialogSeen] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialogSeen = true;
            d->reject();
        }
    });
    guard->start(0);
    runScript(*w, script);
    QVERIFY(!dialogSeen);
    Song core;
    core.initGequ();
    // The core replays the same script on a fresh song at the widget's page size.
    runScriptOnCore(core, script, w->scoreWidget()->pageColumns(), w->scoreWidget()->pageRows());
    const Song& song = w->song();
    QCOMPARE(song.GequInfo.EndCOL, core.GequInfo.EndCOL);
    QVERIFY(song.GequInfo.EndCOL > 1);
    for (int line = 0; line < 3; ++line)
        QCOMPARE(lineBytes(song, line), lineBytes(core, line));
    if (col >= 0) {
        QCOMPARE(int(song.NoteGrid.note(1, col)), note);
        QCOMPARE(int(song.NoteGrid.attr(1, col)), attr);
    }
    // Every change undoes back to the empty song.
    while (w->history().canUndo())
        w->undoCommand();
    // Undoing every step must bring back the one-column empty song and a scroll range that ends at
    // 1.
    QCOMPARE(w->song().GequInfo.EndCOL, 1);
    QCOMPARE(w->hScroll()->maximum(), 1);
}

void EditingTest::eraserRefusalAndUndo()
{
    auto w = shownWindow();
    runScript(*w, {"c:1,1", "k:5", "c:1,1"});
    // The undo count before the refused erase, to show the refusal adds no step.
    const std::size_t steps = w->history().undoCount();
    QString text;
    // Registered before the eraser click that brings up the refusal message box.
    whenModal<QMessageBox>([&text](QMessageBox* box) {
        text = box->text();
        box->accept();
    });
    runScript(*w, {"k:Q", "c:1,1"});
    QCOMPARE(text, QStringLiteral("你不能擦除该音符，但你可以在该位置写上休止符！"));
    // The degree-5 note (code 6) is still in place after the refusal.
    QCOMPARE(int(w->song().NoteGrid.note(1, 1)), 6);
    QCOMPARE(w->history().undoCount(), steps);   // a refusal is no step
    // The edit-position frame stands on the clicked cell.
    const ScoreMetrics& m = scoreMetrics();
    // The frame covers exactly one cell in pixels, page column 1 and row 1, offset by one cell
    // from the origin.
    QCOMPARE(w->scoreWidget()->editFrameRect(), QRect(m.ColWid / 15, m.HangGao / 15, m.ColWid / 15, m.HangGao / 15));
    QAction* undo = actionNamed(w.get(), "undo");
    QAction* redo = actionNamed(w.get(), "redo");
    QCOMPARE(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(redo->shortcuts(), (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))}));
    // The keys reach the actions from the score window (the offscreen
    // platform gives the window no activation back after the message box).
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->scoreWidget()->setFocus();
    QTest::keyClick(w->scoreWidget(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(int(w->song().NoteGrid.note(1, 1)), 1);   // the rest the added measure held
    QTest::keyClick(w->scoreWidget(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(int(w->song().NoteGrid.note(1, 1)), 6);
    QTest::keyClick(w->scoreWidget(), Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Shift+Z redoes just as Ctrl+Y does, so the note is back.
    QTest::keyClick(w->scoreWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(int(w->song().NoteGrid.note(1, 1)), 6);
}

void EditingTest::chordDialogFromChordRow()
{
    auto w = shownWindow();
    RecordingMidiOut out;
    // Audio goes to the recording output, whose events list is inspected below.
    w->setMidiOutOverride(&out);
    writeLongMelody(w->song(), 2);
    // Edits made straight to w->song() are followed by songChanged here and in the other tests
    // that do so.
    w->songChanged();
    QVERIFY(int(w->song().NoteGrid.note(0, 1)) != 0);
    bool seen = false;
    int firstCode = -1;
    // Presses C, reads the chord code before 大和弦 is chosen, then chooses it, auditions and
    // accepts. The stored code 96 is therefore the major chord.
    whenModal<HeshengSelect>([&seen, &firstCode](HeshengSelect* d) {
        seen = true;
        if (auto* b = buttonWithText(d, QStringLiteral("C")))
            b->click();
        firstCode = d->hexian();
        if (auto* b = buttonWithText(d, QStringLiteral("大和弦")))
            b->click();
        if (auto* b = buttonWithText(d, QStringLiteral("试听")))
            b->click();
        d->accept();
    });
    clickScore(*w, 1, 0);
    QVERIFY(seen);
    QCOMPARE(firstCode, 100);   // neither 大 nor 小 chosen yet: Cm
    QCOMPARE(int(w->song().NoteGrid.note(0, 1)), 96);
    // The audition: root, third and fifth on channel 0, ended when the dialog closed.
    std::vector<int> on, off;
    // A note-on is status 0x90 with velocity above 0. A note-off is 0x80, or 0x90 with velocity 0.
    // Both are channel 0, since the low nibble is 0.
    for (const auto& e : out.events) {
        if (e.status == 0x90 && e.data2 > 0)
            on.push_back(e.data1);
        else if (e.status == 0x80 || (e.status == 0x90 && e.data2 == 0))
            off.push_back(e.data1);
    }
    // In MIDI numbering, 60, 64 and 67 are C, E and G: the root, third and fifth, sounded in that
    // order.
    QCOMPARE(on, (std::vector<int>{60, 64, 67}));
    // Sorted because the order of the note-offs is not checked.
    std::sort(off.begin(), off.end());
    QCOMPARE(off, (std::vector<int>{60, 64, 67}));
    w->undoCommand();
    QVERIFY(int(w->song().NoteGrid.note(0, 1)) != 96);
    w->setMidiOutOverride(nullptr);
}

void EditingTest::percussionDialogFromPercussionRow()
{
    auto w = shownWindow();
    writeLongMelody(w->song(), 2);
    QVERIFY(!setLineKind(w->song(), 2, kind::percussion()));
    // Resetting the history to the current song makes the percussion line the base. The final undo
    // then takes back only the dialog's choice, which brings attr back to 0.
    w->history().clear(w->song());
    w->songChanged();
    int beat = -1;
    for (int c = 1; c < 10 && beat < 0; ++c)
        if (w->song().NoteGrid.note(2, c) != 0 && w->song().NoteGrid.note(2, c) != 12)
            beat = c;
    QVERIFY(beat > 0);
    whenModal<Select_DaJi_jiezou>([](Select_DaJi_jiezou* d) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("DaJiJiezhouList"));
        // Up then Down from the last row lands back on the last row, so the keys are used without
        // changing the choice, which is stored as attribute 37.
        list->setCurrentRow(list->count() - 1);
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Down);
        buttonWithText(d, QStringLiteral("确认"))->click();
    });
    clickScore(*w, beat, 2);   // page row 2 shows line 2
    QCOMPARE(int(w->song().NoteGrid.attr(2, beat)), 37);
    // Escape cancels.
    whenModal<Select_DaJi_jiezou>([](Select_DaJi_jiezou* d) { QTest::keyClick(d, Qt::Key_Escape); });
    clickScore(*w, beat, 2);
    // After Escape, the attribute keeps the value from the earlier choice.
    QCOMPARE(int(w->song().NoteGrid.attr(2, beat)), 37);
    w->undoCommand();
    QCOMPARE(int(w->song().NoteGrid.attr(2, beat)), 0);
}

void EditingTest::lyricsTypedIntoTheField()
{
    auto w = shownWindow();
    writeLongMelody(w->song(), 30);
    QVERIFY(!setLineKind(w->song(), 3, kind::lyrics()));
    w->history().clear(w->song());
    w->songChanged();
    clickScore(*w, 2, 3);   // line 3, the first measure
    GeCiEdit* field = w->lyricsField();
    QVERIFY(field->isVisible());
    // The field holds at most ten characters, the width one measure's lyrics take in geci.
    QCOMPARE(field->maxLength(), 10);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("ni hao"));
    // Typed ASCII becomes full-width forms: the letters become ｎｉ and ｈａｏ, and the space becomes
    // an ideographic space.
    QCOMPARE(field->text(), QStringLiteral("ｎｉ　ｈａｏ"));
    grab(w.get(), QStringLiteral("lyrics"));
    // Scrolling meanwhile: the text still goes into the clicked line and measure.
    w->vScroll()->setValue(2);
    w->hScroll()->setValue(40);
    // The field's text goes to the measure that was first clicked, not to where the scrolled view
    // now stands.
    clickScore(*w, 3, 1);   // the click elsewhere takes the focus
    QVERIFY(!field->isVisible());
    const QString geci = w->song().line(3).geci;
    // The stored lyrics are padded with ideographic spaces to the ten-character width.
    QCOMPARE(geci.mid(0, 10), QStringLiteral("ｎｉ　ｈａｏ　　　　"));
    w->undoCommand();   // the click on line 1 wrote nothing; the lyrics are the last step
    QVERIFY(!w->song().line(3).geci.contains(QStringLiteral("ｎｉ")));
}

void EditingTest::playViewTurnsPagesBehindTheMarker()
{
    auto w = shownWindow();
    RecordingMidiOut out;
    w->setMidiOutOverride(&out);
    writeLongMelody(w->song(), 40);
    w->songChanged();
    const int end = w->song().GequInfo.EndCOL;
    // More than 300 columns give enough length for the view to turn past column 100 while playing.
    QVERIFY(end > 300);

    struct Seen { int marker, first, maxPlay; };
    std::vector<Seen> seen;
    // Each message records the marker's song column, the page's first column and the MaxPlayCOL at
    // that moment, so the marker can be checked never to run ahead of play.
    QObject::connect(w.get(), &MainWindow::playMarkerMoved, [&](int col, int first) {
        seen.push_back({col, first, w->song().play.MaxPlayCOL.load()});
    });
    bool finished = false;
    QObject::connect(w.get(), &MainWindow::playFinished, [&] { finished = true; });

    // The test's clock: ticks on this thread as fast as it can, letting the
    // window handle its wake-ups whenever the play position moved.
    auto runUntil = [&](const std::function<bool()>& done) {
        // The guard caps the loop. Once clockTick returns false, events are processed one last
        // time and the loop stops.
        for (int guard = 0; guard < 2000000 && !done(); ++guard) {
            const int before = w->song().play.MaxPlayCOL.load();
            if (!w->player()->clockTick()) {
                QCoreApplication::processEvents();
                break;
            }
            // Events are processed only when MaxPlayCOL moved, so the window sees every advance
            // without an event pass on every tick.
            if (w->song().play.MaxPlayCOL.load() != before)
                QCoreApplication::processEvents();
        }
    };

    actionNamed(w.get(), "Play_menu")->trigger();
    QVERIFY(w->playView().active());
    QCOMPARE(w->hScroll()->value(), 0);
    runUntil([&] { return w->hScroll()->value() >= 100 && !seen.empty() && seen.back().marker > 110; });
    grab(w.get(), QStringLiteral("playing"));
    // Turns: 0 -> 50 -> 100, each on the first message after the marker stood past column 45 of its page.
    int first = 0;
    // Each page turn must move the first column by exactly 50. The message before a turn must show
    // the marker more than 45 and at most 50 columns into the old page; for example, from first 0
    // the turn comes after a marker of 46 to 50. Between turns, the marker stays within 45 unless
    // it repeated.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        QVERIFY(seen[i].marker <= seen[i].maxPlay);
        if (seen[i].first != first) {
            QCOMPARE(seen[i].first, first + 50);
            QVERIFY(i > 0 && seen[i - 1].marker - first > 45);
            QVERIFY(seen[i - 1].marker - first <= 50);
            first = seen[i].first;
        } else if (i > 0) {
            QVERIFY(seen[i - 1].marker - first <= 45 || seen[i - 1].marker == seen[i].marker);
        }
    }
    QCOMPARE(first, 100);
    QVERIFY(w->scoreWidget()->marker() >= 0);
    // The widget's marker is relative to the page, so it is the song column minus 100.
    QCOMPARE(w->scoreWidget()->marker(), seen.back().marker - 100);

    // Pause keeps the resume column; play starts at column 0 and turns to the marker.
    const int paused = w->song().play.MaxPlayCOL.load();
    actionNamed(w.get(), "pause_menu")->trigger();
    QVERIFY(!w->playView().active());
    QCOMPARE(w->scoreWidget()->marker(), -1);
    // Pause stores the column reached as ResumeCOL and clears the marker.
    QCOMPARE(int(w->song().play.ResumeCOL), paused);
    seen.clear();
    out.events.clear();
    actionNamed(w.get(), "Play_menu")->trigger();
    QCOMPARE(w->hScroll()->value() <= 100, true);
    runUntil([&] { return seen.size() >= 5; });
    QCOMPARE(seen.back().first, 100);
    // Even though the view starts at column 0, the first marker after the restart is at or beyond
    // the paused column.
    QVERIFY(seen.front().marker >= paused);
    // To the end.
    runUntil([&] { return finished; });
    QCoreApplication::processEvents();
    QVERIFY(finished);
    QVERIFY(!w->playView().active());
    QVERIFY(w->hScroll()->value() + w->scoreWidget()->pageColumns() > end);  // the last page holds the end
    QVERIFY(!out.events.empty());
    w->setMidiOutOverride(nullptr);
}

void EditingTest::tempoSliderIsOneStep()
{
    auto w = shownWindow();
    // Moving the slider alone sets the song's tempo and the field's text. It makes a single undo
    // step, since one undo returns everything to the 120 the new song had.
    w->tempoSlider()->setValue(150);
    QCOMPARE(w->tempoField()->text(), QStringLiteral("每分钟150拍"));
    QCOMPARE(int(w->song().GequInfo.SuDu), 150);
    w->undoCommand();
    QCOMPARE(int(w->song().GequInfo.SuDu), 120);
    QCOMPARE(w->tempoSlider()->value(), 120);
    QCOMPARE(w->tempoField()->text(), QStringLiteral("每分钟120拍"));
}

void EditingTest::wholeUse()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("whole.MUS"));
    auto w = shownWindow();
    RecordingMidiOut out;
    w->setMidiOutOverride(&out);
    // New song, 4/4 in G.
    whenModal<NewSongDialog>([](NewSongDialog* d) {
        d->titleField()->setText(QStringLiteral("田野"));
        d->meterList()->setCurrentText(QStringLiteral("4/4"));
        d->Diao = 7;   // G
        d->keyField()->setText(QStringLiteral("1=G"));
        buttonWithText(d, QStringLiteral("确认"))->click();
    });
    // The dialog handler is registered first because triggering "new" blocks inside the dialog.
    actionNamed(w.get(), "new")->trigger();
    QCOMPARE(int(w->song().GequInfo.Diao), 7);
    // A new song starts with nothing to undo.
    QVERIFY(!w->history().canUndo());

    // Eight measures typed note by note: a click on the first column, then a
    // degree (or the dash) and Space for each note; the page follows, and
    // each note typed past the end adds its measure.
    const char* bars[] = {"1355", "6531", "2343", "2--1", "5665", "4321", "2352", "1---"};
    clickScore(*w, 1, 1);
    for (const char* bar : bars) {
        for (const char* c = bar; *c; ++c) {
            if (*c == '-')
                actionNamed(w.get(), "YFuHeng")->trigger();
            else
                QTest::keyClick(w->scoreWidget(), Qt::Key(*c));
            QTest::keyClick(w->scoreWidget(), Qt::Key_Space);
            // EditCOL minus the scroll value is the edit column's place on the page. It must stay
            // on the page, so the view scrolls along as the typing passes the page's right edge.
            const int col = w->editorInput().EditCOL - w->hScroll()->value();
            QVERIFY(col >= 0 && col < w->scoreWidget()->pageColumns());
        }
    }
    QCOMPARE(test::measureCount(w->song()), 8);
    // Lyrics on line 2 for the first measure.
    QVERIFY(!setLineKind(w->song(), 2, kind::lyrics()));
    // The line-kind change is committed as its own history step before the lyrics are typed.
    w->history().commit(w->song());
    w->hScroll()->setValue(0);
    clickScore(*w, 1, 2);
    QTest::keyClicks(w->lyricsField(), QStringLiteral("ab"));
    // Nothing takes the focus away here, so the field's text is committed explicitly.
    w->lyricsField()->commit();
    QVERIFY(w->song().line(2).geci.contains(QStringLiteral("ａｂ")));

    // Arrange from the menu, then take the percussion back.
    QVERIFY(!setLineKind(w->song(), 3, kind::percussion()));
    w->history().commit(w->song());
    actionNamed(w.get(), "Auto_hexian")->trigger();
    actionNamed(w.get(), "dishengbu")->trigger();
    const QByteArray beforePercussion = lineBytes(w->song(), 3);
    actionNamed(w.get(), "auto_peizhi_dajiyue")->trigger();
    w->undoCommand();
    QCOMPARE(lineBytes(w->song(), 3), beforePercussion);

    // Play to the end on the recording output.
    bool finished = false;
    QObject::connect(w.get(), &MainWindow::playFinished, [&] { finished = true; });
    actionNamed(w.get(), "Play_menu")->trigger();
    // Ticks with an event pass after each one until clockTick returns false or the cap is reached.
    for (int i = 0; i < 1000000 && w->player()->clockTick(); ++i)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(finished);
    int noteOns = 0;
    for (const auto& e : out.events)
        noteOns += (e.status & 0xF0) == 0x90 && e.data2 > 0;
    QVERIFY(noteOns >= 28);

    // Save, reopen in a second window, compare.
    whenModal<QFileDialog>([path](QFileDialog* d) {
        d->selectFile(path);
        QMetaObject::invokeMethod(d, "accept");
    });
    QVERIFY(w->saveCommand());
    auto other = shownWindow();
    QVERIFY(other->openFile(path));
    // Every line of the reopened song must match the saved one, note and attribute.
    for (int line = 0; line < kLineCount; ++line)
        QCOMPARE(lineBytes(other->song(), line), lineBytes(w->song(), line));
    // Lyrics are compared trimmed, so padding at the ends may differ between the saved song and
    // the reopened one.
    QCOMPARE(other->song().line(2).geci.trimmed(), w->song().line(2).geci.trimmed());
    QCOMPARE(other->titleField()->text(), QStringLiteral("田野"));
    w->setMidiOutOverride(nullptr);
}

QTEST_MAIN(EditingTest)
#include "editing_tests.moc"
