/*
 * Asks for a new song's title, meter and key. display() sets the key back to 3, shows the dialog
 * modally and returns IsOK, which only the OK button sets to -1. The read-only key field acts as a
 * button: the event filter catches a mouse release on it and opens the shared KeyDialog. The meter
 * is parsed into JiePai on OK.
 */
#include "view/new_song_dialog.h"

#include "arrange/song_operations.h"
#include "model/song_properties.h"
#include "view/dialog_buttons.h"
#include "view/key_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace jy::view {

NewSongDialog::NewSongDialog(KeyDialog* keyDialog, QWidget* parent)
    : QDialog(parent), keyDialog_(keyDialog)
{
    setWindowTitle(QStringLiteral("新建歌曲"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    title_ = new QLineEdit(this);
    title_->setMinimumWidth(220);
    form->addRow(QStringLiteral("歌曲名称："), title_);
    meter_ = new QComboBox(this);
    // Editable, so a meter outside the three listed ones can be typed.
    meter_->setEditable(true);
    meter_->addItems({QStringLiteral("4/4"), QStringLiteral("3/4"), QStringLiteral("2/4")});
    meter_->setCurrentText(QStringLiteral("4/4"));
    form->addRow(QStringLiteral("节拍:"), meter_);
    key_ = new QLineEdit(QStringLiteral("1=C"), this);
    key_->setReadOnly(true);
    key_->setCursor(Qt::PointingHandCursor);
    // Lets eventFilter turn a mouse release on the key field into a KeyDialog call.
    key_->installEventFilter(this);
    form->addRow(QStringLiteral("调："), key_);
    layout->addLayout(form);

    const auto [ok, cancel] = addConfirmCancelRow(layout, this);
    connect(ok, &QPushButton::clicked, this, [this] {
        // -1 marks a confirm, the same answer chooseKey expects from KeyDialog::display.
        IsOK = -1;
        const int m = meterFromText(meter_->currentText());
        // A negative parse result means the text was not understood, and the previous JiePai stays
        // in place.
        if (m >= 0)
            JiePai = m;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { IsOK = 0; reject(); });
    dialogFrame(this);
}

int NewSongDialog::display()
{
    // Only the key is reset for each use; the title field, the meter list and JiePai keep what the
    // last use left.
    Diao = 3;
    key_->setText(keyButtonText(Diao));
    IsOK = 0;
    exec();
    return IsOK;
}

QString NewSongDialog::title() const
{
    return title_->text();
}

bool NewSongDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == key_ && event->type() == QEvent::MouseButtonRelease) {
        chooseKey();
        // Consumed, so the read-only field does nothing further with the release.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void NewSongDialog::chooseKey()
{
    // The KeyDialog opens on the current Diao; anything but its -1 confirm leaves the key
    // unchanged.
    if (keyDialog_->display(Diao) == -1) {
        Diao = keyDialog_->Diao;
        key_->setText(keyButtonText(Diao));
    }
}

} // namespace jy::view
