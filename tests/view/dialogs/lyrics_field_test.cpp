#include "view/lyrics_field.h"

#include "edit/measure_layout.h"
#include "model/song.h"
#include "modal.h"
#include "support/song_builder.h"
#include "view/score_renderer.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace jy {
namespace {

using view::GeCiEdit;

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// A window with a score widget and another field to take the focus.
struct Window {
    Song song;  // first: the field may store into it while the window goes
    QWidget top;
    QWidget* score = new QWidget;
    QLineEdit* other = new QLineEdit;
    GeCiEdit* field = nullptr;

    Window()
    {
        auto* layout = new QVBoxLayout(&top);
        layout->addWidget(score);
        layout->addWidget(other);
        score->setMinimumSize(800, 600);
        field = new GeCiEdit(score);
        for (int l : {3, 4})
            song.line(l).shuxing = kind::lyrics();
        test::typeInto(song, 1, 0, "1 2 3 5");
        test::typeInto(song, 1, 1, "6 5 3 2");
        top.show();
        top.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&top));
    }
};

TEST(LyricsField, TypingBecomesFullWidthUpToTheMeasure)
{
    Window w;
    ASSERT_TRUE(w.field->open(w.song, 3, 12, 0, 3));  // the second measure: all empty places
    EXPECT_TRUE(w.field->hasFocus());
    EXPECT_EQ(w.field->text(), QString());
    QTest::keyClicks(w.field, QStringLiteral("ni hao"));
    EXPECT_EQ(w.field->text(), text("ｎｉ　ｈａｏ"));
    EXPECT_EQ(w.field->cursorPosition(), 6);

    // Typing in the middle keeps the caret there.
    w.field->setCursorPosition(2);
    QTest::keyClicks(w.field, QStringLiteral("x"));
    EXPECT_EQ(w.field->text(), text("ｎｉｘ　ｈａｏ"));
    EXPECT_EQ(w.field->cursorPosition(), 3);

    // A measure of quarters takes ten.
    w.field->setText(QString());
    QTest::keyClicks(w.field, QStringLiteral("abcdefghijkl"));
    EXPECT_EQ(w.field->text(), text("ａｂｃｄｅｆｇｈｉｊ"));
    test::grabTo(&w.top, QStringLiteral("lyrics_field"));
}

TEST(LyricsField, LiesOverTheMeasureAtHalfSize)
{
    Window w;
    const auto& m = view::scoreMetrics();
    ASSERT_TRUE(w.field->open(w.song, 4, 12, 5, 4));  // second measure, page from column 5
    const QRect r = w.field->geometry();
    // The text (two pixels in from the field's edge) starts at the measure's
    // first column, and all ten places fit without scrolling.
    EXPECT_EQ(r.left() + 2, (9 - 5) * m.ColWid / 15);
    EXPECT_EQ(r.top(), m.TopMargin + (m.HangGao * 4 + m.ZiGao / 2) / 15);
    EXPECT_GE(r.width(), 10 * m.ColWid / 15 + 4);
    EXPECT_EQ(w.field->maxLength(), 10);
    EXPECT_EQ(w.field->font().pixelSize(), view::scoreFont().pixelSize() / 2);
    EXPECT_EQ(w.field->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(w.field->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_FALSE(w.field->hasFrame());
}

TEST(LyricsField, FocusLossStoresIntoTheClickedLineAfterAScroll)
{
    Window w;
    QSignalSpy stored(w.field, &GeCiEdit::stored);
    const QString before = w.song.line(3).geci;
    // Line 4 shown at page row 3 (VSCROLL 1); the view then scrolls so that
    // row 3 shows line 3: the text still goes to line 4.
    ASSERT_TRUE(w.field->open(w.song, 4, 12, 0, 3));
    QTest::keyClicks(w.field, QStringLiteral(" xiao"));
    w.other->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();

    EXPECT_FALSE(w.field->isVisible());
    EXPECT_FALSE(w.field->isOpen());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0][0].toInt(), 4);
    EXPECT_EQ(w.song.line(4).geci, text("｜") + getKongGe(8) + text("　ｘｉａｏ") + getKongGe(5));
    EXPECT_EQ(w.song.line(3).geci, before);

    // Opened again: the stored text, and nothing is stored twice.
    ASSERT_TRUE(w.field->open(w.song, 4, 10, 0, 3));
    EXPECT_EQ(w.field->text(), text("　ｘｉａｏ"));
    w.field->commit();
    w.field->commit();
    EXPECT_EQ(stored.size(), 2);
}

TEST(LyricsField, OpensNothingAtTheEndAndDropsTextForAChangedSong)
{
    Window w;
    const int endCol = w.song.GequInfo.EndCOL;
    EXPECT_FALSE(w.field->open(w.song, 3, endCol - 1, 0, 3));
    EXPECT_FALSE(w.field->isVisible());

    QSignalSpy stored(w.field, &GeCiEdit::stored);
    ASSERT_TRUE(w.field->open(w.song, 3, 2, 0, 3));
    QTest::keyClicks(w.field, QStringLiteral("la"));
    w.song.line(3).shuxing = kind::melody();  // the line changed kind meanwhile
    const QString before = w.song.line(3).geci;
    w.field->commit();
    EXPECT_EQ(stored.size(), 0);
    EXPECT_EQ(w.song.line(3).geci, before);
}

} // namespace
} // namespace jy
