/*
 * Tests the percussion pattern dialog Select_DaJi_jiezou: its captions, its list of 38 patterns
 * and how the red label, the list selection and the returned pattern follow mouse clicks, arrow
 * keys and the closing controls. Each display call is preceded by whenModal, whose action runs
 * inside the dialog's modal loop and must close it. The same dialog object is shown again within a
 * test to check which state carries over between uses.
 */
#include "view/percussion_dialog.h"

#include "modal.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace jy {
namespace {

using test::whenModal;
using view::Select_DaJi_jiezou;

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

QListWidget* list(QWidget* d) { return d->findChild<QListWidget*>(QStringLiteral("DaJiJiezhouList")); }
QLabel* chosen(QWidget* d) { return d->findChild<QLabel*>(QStringLiteral("Lable1")); }
QPushButton* button(QWidget* d, const char* name) { return d->findChild<QPushButton*>(QString::fromLatin1(name)); }

TEST(PercussionDialog, Window)
{
    Select_DaJi_jiezou dialog;
    EXPECT_EQ(dialog.windowTitle(), text("鼓点选择与编辑"));
    ASSERT_TRUE(list(&dialog));
    // 38 entries, so 37 is the last index used below.
    EXPECT_EQ(list(&dialog)->count(), 38);
    EXPECT_EQ(list(&dialog)->item(37)->text(), text("伦巴"));
    EXPECT_EQ(button(&dialog, "Command1")->text(), text("确认"));
    EXPECT_TRUE(button(&dialog, "Command1")->isDefault());
    EXPECT_EQ(button(&dialog, "Command2")->text(), text("取消"));
    for (auto* b : dialog.findChildren<QPushButton*>())
        EXPECT_NE(b->text(), text("自定义鼓点"));
    EXPECT_EQ(chosen(&dialog)->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(chosen(&dialog)->font().pointSize(), 12);
}

TEST(PercussionDialog, ConfirmWithoutTouchingKeepsThePattern)
{
    Select_DaJi_jiezou dialog;
    QString shown;
    whenModal([&](QWidget* modal) {
        shown = chosen(modal)->text();
        test::grabTo(modal, QStringLiteral("percussion_dialog"));
        QTest::mouseClick(button(modal, "Command1"), Qt::LeftButton);
    });
    EXPECT_TRUE(dialog.display(0));
    // Pattern 0 is labelled with the continue text, and confirming without a change returns 0.
    EXPECT_EQ(shown, text("继续前一节奏"));
    EXPECT_EQ(dialog.JieZou(), 0);
}

TEST(PercussionDialog, ClickArrowKeysAndClose)
{
    Select_DaJi_jiezou dialog;
    std::vector<QString> labels;
    whenModal([&](QWidget* modal) {
        QListWidget* l = list(modal);
        // Scrolling first puts item 37 inside the viewport, so the click at its rectangle's centre
        // lands on it.
        l->scrollToItem(l->item(37));
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(37)).center());
        labels.push_back(chosen(modal)->text());
        // Each Up moves one row and the label follows: 37, 36 and then 35.
        QTest::keyClick(l, Qt::Key_Up);
        labels.push_back(chosen(modal)->text());
        QTest::keyClick(l, Qt::Key_Up);
        labels.push_back(chosen(modal)->text());
        QTest::mouseClick(button(modal, "Command1"), Qt::LeftButton);
    });
    ASSERT_TRUE(dialog.display(5));
    const QStringList names = Select_DaJi_jiezou::patternNames();
    EXPECT_EQ(labels, (std::vector<QString>{names[37], names[36], names[35]}));
    EXPECT_EQ(dialog.JieZou(), 35);

    // The list keeps its place; the label shows the cell's pattern.
    whenModal([&](QWidget* modal) {
        // The list keeps row 35 from the last use while the label shows the pattern 7 passed in,
        // so the two are set apart.
        EXPECT_EQ(list(modal)->currentRow(), 35);
        EXPECT_EQ(chosen(modal)->text(), names[7]);
        QTest::keyClick(list(modal), Qt::Key_Escape);
    });
    // Escape, Cancel and the title-bar close each return false.
    EXPECT_FALSE(dialog.display(7));

    whenModal([&](QWidget* modal) { QTest::mouseClick(button(modal, "Command2"), Qt::LeftButton); });
    EXPECT_FALSE(dialog.display(7));
    whenModal([&](QWidget* modal) { modal->close(); });
    EXPECT_FALSE(dialog.display(7));
}

} // namespace
} // namespace jy
