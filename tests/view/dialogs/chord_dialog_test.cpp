/*
 * Drives the chord dialog HeshengSelect through its modal loop with scripted clicks and checks its
 * captions, the chord code and pattern it returns, and the MIDI it sends while auditioning. Each
 * test arms whenModal before calling display, so the action runs once the dialog shows and must
 * close it, or display would not return. Buttons are found by object name, and run records the
 * chord text after each scripted click so the composed chord name can be compared step by step.
 * One dialog object is reused across display calls to check which choices carry over and which
 * come from the column passed in.
 */
#include "view/chord_dialog.h"

#include "modal.h"
#include "play/midi_out.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace jy {
namespace {

using test::whenModal;
using view::HeshengSelect;
using Ev = RecordingMidiOut::Event;

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

QAbstractButton* button(QWidget* dialog, const char* name)
{
    // A missing name is reported as a failure with the name but does not stop the test.
    auto* b = dialog->findChild<QAbstractButton*>(QString::fromLatin1(name));
    EXPECT_TRUE(b) << name;
    return b;
}

QString chordText(QWidget* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(); }
QString patternText(QWidget* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("JieZouXingText"))->text();
}

// A click on the button's label: a radio button answers only there, not on
// the empty space its layout gives it.
void click(QAbstractButton* b)
{
    // Six pixels in from the left at half height lands on the radio button's indicator and label.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}

// Clicks the named buttons in turn, noting the chord text after each, then
// clicks the last button given (the one that closes the dialog).
struct Script {
    std::vector<const char*> clicks;
    const char* closeWith;
    std::vector<QString> texts;
};

// The script is armed before display because display blocks in the modal loop; the return value is
// display's result.
bool run(HeshengSelect& dialog, std::uint8_t code, std::uint8_t pattern, Script& script)
{
    whenModal([&script](QWidget* modal) {
        for (const char* name : script.clicks) {
            click(button(modal, name));
            script.texts.push_back(chordText(modal));
        }
        // Push buttons take the default click at their centre.
        QTest::mouseClick(button(modal, script.closeWith), Qt::LeftButton);
    });
    return dialog.display(code, pattern);
}

TEST(ChordDialog, Captions)
{
    HeshengSelect dialog;
    EXPECT_EQ(dialog.windowTitle(), text("和弦与演奏指法选择"));
    const struct {
        const char* name;
        const char* caption;
    } cases[] = {{"A0", "A"}, {"A6", "G"}, {"Option1", "b"}, {"Option2", "#"}, {"Option3", "无"},
        {"Daxiao0", "大和弦"}, {"Daxiao1", "小和弦"}, {"Option4", "是"}, {"Option5", "不是"},
        {"Command2", "确认"}, {"Command1", "取消"}, {"Test", "试听"}, {"Command3", "继续前一和弦"}};
    for (const auto& c : cases)
        EXPECT_EQ(button(&dialog, c.name)->text(), text(c.caption)) << c.name;
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("Command2"))->isDefault());
    for (const char* on : {"A0", "Option3", "Option5"})
        EXPECT_TRUE(button(&dialog, on)->isChecked()) << on;
    for (const char* off : {"Daxiao0", "Daxiao1"})
        EXPECT_FALSE(button(&dialog, off)->isChecked()) << off;
    for (auto* b : dialog.findChildren<QPushButton*>())
        EXPECT_NE(b->text(), text("自定义和弦"));
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("HeshengJiezhouList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 11);
}

TEST(ChordDialog, OptionsComposeAndStayBetweenUses)
{
    HeshengSelect dialog;
    // Clicking A2 shows "Cm" and the major option then turns it into "C"; confirming returns 96.
    Script first{{"A2", "Daxiao0"}, "Command2", {}};
    ASSERT_TRUE(run(dialog, 1, 0, first));
    EXPECT_EQ(first.texts, (std::vector<QString>{text("Cm"), text("C")}));
    EXPECT_EQ(dialog.hexian(), 96);

    // Root, sharp, minor and seventh combine to "#Fm7", returned as 214.
    Script second{{"A5", "Option2", "Daxiao1", "Option4"}, "Command2", {}};
    ASSERT_TRUE(run(dialog, 1, 0, second));
    EXPECT_EQ(second.texts.back(), text("#Fm7"));
    EXPECT_EQ(dialog.hexian(), 214);

    // Untouched: the column's own chord and pattern come back.
    Script untouched{{}, "Command2", {}};
    // With no clicks the earlier options are not applied: the passed code 226 and pattern 3 come
    // back unchanged.
    ASSERT_TRUE(run(dialog, 226, 3, untouched));
    EXPECT_EQ(dialog.hexian(), 226);
    EXPECT_EQ(dialog.JieZou(), 3);

    // The options take the column's chord: "小和弦" on G7 gives Gm7.
    Script minor{{"Daxiao1"}, "Command2", {}};
    // The minor option alone turns 226 into 230.
    ASSERT_TRUE(run(dialog, 226, 3, minor));
    EXPECT_EQ(dialog.hexian(), 230);

    // Continue keeps the pattern.
    Script cont{{"Command3"}, "Command2", {}};
    // Continue shows "." and returns code 1 while pattern 4 stays.
    ASSERT_TRUE(run(dialog, 96, 4, cont));
    EXPECT_EQ(cont.texts, (std::vector<QString>{text(".")}));
    EXPECT_EQ(dialog.hexian(), 1);
    EXPECT_EQ(dialog.JieZou(), 4);
}

TEST(ChordDialog, CancelEscapeAndTitleBarCloseAllCancel)
{
    HeshengSelect dialog;
    Script cancel{{"A3"}, "Command1", {}};
    EXPECT_FALSE(run(dialog, 96, 0, cancel));

    whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_FALSE(dialog.display(96, 0));

    // A confirm first, so that a stale result would show.
    Script ok{{}, "Command2", {}};
    ASSERT_TRUE(run(dialog, 96, 0, ok));
    whenModal([](QWidget* modal) { modal->close(); });
    EXPECT_FALSE(dialog.display(96, 0));
}

TEST(ChordDialog, FocusStartsOnCancel)
{
    HeshengSelect dialog;
    QString focused;
    whenModal([&](QWidget* modal) {
        QWidget* f = modal->focusWidget();
        focused = f ? f->objectName() : QString();
        test::grabTo(modal, QStringLiteral("chord_dialog"));
        // Space on the focused Cancel closes through it; any other focus closes by the title bar,
        // and both return false, so only the recorded name tells them apart.
        if (f == button(modal, "Command1"))
            QTest::keyClick(f, Qt::Key_Space);
        else
            modal->close();
    });
    EXPECT_FALSE(dialog.display(1, 0));
    EXPECT_EQ(focused, QStringLiteral("Command1"));
    // After the cancel hexian reads the code that was passed in.
    EXPECT_EQ(dialog.hexian(), 1);
}

TEST(ChordDialog, PatternList)
{
    HeshengSelect dialog;
    QString shown;
    whenModal([&](QWidget* modal) {
        auto* list = modal->findChild<QListWidget*>(QStringLiteral("HeshengJiezhouList"));
        list->setFocus();
        // Row 2 then Down gives row 3, so JieZou returns 3 and the field shows the pattern name at
        // index 3.
        list->setCurrentRow(2);
        QTest::keyClick(list, Qt::Key_Down);
        shown = patternText(modal);
        QTest::mouseClick(button(modal, "Command2"), Qt::LeftButton);
    });
    ASSERT_TRUE(dialog.display(96, 0));
    EXPECT_EQ(dialog.JieZou(), 3);
    EXPECT_EQ(shown, ChordChoice::patternNames()[3]);
}

TEST(ChordDialog, AuditionEndsWhenSwitchedOffOrClosed)
{
    RecordingMidiOut out;
    HeshengSelect dialog(&out);
    // Status 144 is Note On and 128 Note Off on the first channel, here for keys 60, 64 and 67 at
    // velocity 100.
    const std::vector<Ev> on{{144, 60, 100}, {144, 64, 100}, {144, 67, 100}};
    const std::vector<Ev> off{{128, 60, 0}, {128, 64, 0}, {128, 67, 0}};

    std::vector<Ev> afterOn;
    whenModal([&](QWidget* modal) {
        QTest::mouseClick(button(modal, "Test"), Qt::LeftButton);
        afterOn = out.events;
        EXPECT_TRUE(button(modal, "Test")->isChecked());
        // The second click switches audition off, which sends the three Note Offs before the
        // confirm.
        QTest::mouseClick(button(modal, "Test"), Qt::LeftButton);
        QTest::mouseClick(button(modal, "Command2"), Qt::LeftButton);
    });
    ASSERT_TRUE(dialog.display(96, 0));
    EXPECT_EQ(afterOn, on);
    std::vector<Ev> both = on;
    both.insert(both.end(), off.begin(), off.end());
    EXPECT_EQ(out.events, both);

    // Left on, the dialog closed by cancel, by confirm and by the title bar: each ends it.
    for (const char* closeWith : {"Command1", "Command2", ""}) {
        out.events.clear();
        whenModal([&](QWidget* modal) {
            QTest::mouseClick(button(modal, "Test"), Qt::LeftButton);
            if (*closeWith)
                QTest::mouseClick(button(modal, closeWith), Qt::LeftButton);
            else
                modal->close();
        });
        dialog.display(96, 0);
        // Each way of closing sends the same Note Offs after the Note Ons and leaves the Test
        // button unchecked.
        EXPECT_EQ(out.events, both) << closeWith;
        EXPECT_FALSE(dialog.choice().auditionOn());
        EXPECT_FALSE(button(&dialog, "Test")->isChecked());
    }
}

} // namespace
} // namespace jy
