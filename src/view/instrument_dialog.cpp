/*
 * Provides the instrument and channel dialogs. InstrumentDialog lists 128 names from the
 * accompaniment tables; choosing a row by click or key release sends a program change through the
 * send callback and, while no song plays, a middle-C note that a single-shot timer releases after
 * kAuditionMs. Confirming or rejecting sets IsOK, which display returns after its modal exec.
 * ChannelDialog keeps tongdao_value in step with its spin box and sets it to -1 on any rejection.
 */
#include "view/instrument_dialog.h"

#include "accomp/banzou_tables.h"
#include "view/dialog_buttons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QSpinBox>
#include <QVBoxLayout>

namespace jy::view {

namespace {

// No minimise or maximise buttons, and no resizing.
constexpr Qt::WindowFlags kFixedDialog =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Releases of a key in the list choose the current item, as clicks do.
class InstrumentList : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::function<void()> keyReleased;

protected:
    void keyReleaseEvent(QKeyEvent* event) override
    {
        // The base class runs first; by the time a release is seen, the key's press has already
        // moved the current row.
        QListWidget::keyReleaseEvent(event);
        if (keyReleased)
            keyReleased();
    }
};

} // namespace

InstrumentDialog::InstrumentDialog(QWidget* parent) : QDialog(parent, kFixedDialog)
{
    setWindowTitle(QStringLiteral("乐器选择"));
    // A little larger than 4440 x 3645 twips: the names need the room.
    setFixedSize(340, 320);
    release_ = new QTimer(this);
    release_->setSingleShot(true);
    release_->setInterval(kAuditionMs);
    connect(release_, &QTimer::timeout, this, &InstrumentDialog::closeOutput);
    auto* layout = new QVBoxLayout(this);
    auto* list = new InstrumentList(this);
    list_ = list;
    const BanzouTables& tables = banzouTables();
    for (int i = 0; i < 128; ++i)
        list_->addItem(tables.YueqiNames(i));
    layout->addWidget(list_, 1);

    auto* labelRow = new QHBoxLayout;
    labelRow->addWidget(new QLabel(QStringLiteral("您选中的乐器是："), this));
    name_ = new QLabel(this);
    name_->setStyleSheet(QStringLiteral("color: red;"));
    labelRow->addWidget(name_, 1);
    layout->addLayout(labelRow);

    const auto [ok, cancel] = addConfirmCancelRow(layout, this);

    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });
    list->keyReleased = [this] { choose(list_->currentRow()); };
    connect(ok, &QPushButton::clicked, this, [this] {
        // When idle, any audition note is ended before closing; during playback the chosen program
        // stays on the channel for the song.
        IsOK = -1;
        if (!playing())
            closeOutput();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Cancel, Esc and the close button alike.
    connect(this, &QDialog::rejected, this, [this] {
        IsOK = 0;
        // During playback choose changed the running song's program, so the old one is sent back;
        // when idle only the audition note is ended.
        if (playing())
            send(static_cast<std::uint8_t>(0xC0 + chn), old_value, value);
        else
            closeOutput();
    });
    dialogFrame(this);
}

void InstrumentDialog::setAudition(Send send, std::function<bool()> playing)
{
    send_ = std::move(send);
    playing_ = std::move(playing);
}

int InstrumentDialog::display(int instrument, int channel)
{
    // Out-of-range arguments are masked: instrument 130 becomes 2, channel 17 becomes 1.
    value = old_value = static_cast<std::uint8_t>(instrument & 0x7F);
    chn = static_cast<std::uint8_t>(channel & 0x0F);
    name_->setText(banzouTables().YueqiNames(value));
    list_->setCurrentRow(value);
    list_->scrollToItem(list_->currentItem(), QAbstractItemView::PositionAtCenter);
    // Reset before exec, so any close other than 确认 returns 0.
    IsOK = 0;
    exec();
    return IsOK;
}

void InstrumentDialog::choose(int row)
{
    // Rows outside 0..127, such as -1 when nothing is current, are ignored.
    if (row < 0 || row > 127)
        return;
    value = static_cast<std::uint8_t>(row);
    name_->setText(banzouTables().YueqiNames(value));
    const bool running = playing();
    // Ending a previous audition note first keeps quick successive choices from leaving notes
    // held.
    if (!running)
        closeOutput();
    // On channel 9 this sends 0xC9, then 0x99 with key 60 and velocity 100.
    send(static_cast<std::uint8_t>(0xC0 + chn), value, value);
    if (!running) {
        send(static_cast<std::uint8_t>(0x90 + chn), 60, 100);
        sounding_ = true;
        // start restarts a running timer, so each new choice sounds for a full kAuditionMs.
        release_->start();
    }
}

// Ends the audition's note: the output is shared with playback, so it is
// not closed; its note is released instead.
void InstrumentDialog::closeOutput()
{
    release_->stop();
    // Only a note this dialog started is released.
    if (sounding_)
        send(static_cast<std::uint8_t>(0x80 + chn), 60, 0);
    sounding_ = false;
}

ChannelDialog::ChannelDialog(QWidget* parent) : QDialog(parent, kFixedDialog)
{
    setWindowTitle(QStringLiteral("通道选择"));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    updown_ = new QSpinBox(this);
    updown_->setRange(0, 15);
    updown_->setReadOnly(false);
    // The spin box's text is read-only, so the channel changes only by stepping and stays in
    // 0..15.
    updown_->findChild<QLineEdit*>()->setReadOnly(true);
    QFont big = updown_->font();
    big.setPointSizeF(21.75);
    updown_->setFont(big);
    updown_->setAlignment(Qt::AlignCenter);
    layout->addWidget(updown_);
    auto* note = new QLabel(QStringLiteral("如果你要使一个以上的声部用不\n同的乐器演奏，那么请您为他们\n分配不同的通道。如果你将某声\n"
                                           "部的通道设为9，那么该声部将\n演奏打击乐器"),
                            this);
    note->setStyleSheet(QStringLiteral("color: blue;"));
    note->setAutoFillBackground(true);
    layout->addWidget(note, 1);
    const auto [ok, cancel] = addConfirmCancelRow(layout, this);
    // tongdao_value follows every step, so it holds the shown channel until a rejection overwrites
    // it with -1.
    connect(updown_, &QSpinBox::valueChanged, this, [this](int v) { tongdao_value = v; });
    // Confirming rereads the box, so the result is the value shown.
    connect(ok, &QPushButton::clicked, this, [this] { tongdao_value = updown_->value(); accept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, this, [this] { tongdao_value = -1; });
    dialogFrame(this);
}

int ChannelDialog::display(int Tongdao_zhi)
{
    tongdao_value = Tongdao_zhi;
    updown_->setValue(Tongdao_zhi);
    exec();
    return tongdao_value;
}

} // namespace jy::view
