#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

class QLabel;
class QListWidget;
class QSpinBox;
class QTimer;

namespace jy::view {

// The instrument dialog "乐器选择": the 128 General MIDI names; choosing one
// sounds it on the line's channel.
class InstrumentDialog : public QDialog {
    Q_OBJECT
public:
    // Where auditions go: a MIDI short message.
    using Send = std::function<void(std::uint8_t, std::uint8_t, std::uint8_t)>;

    explicit InstrumentDialog(QWidget* parent = nullptr);

    // send: the MIDI output; playing: whether a song plays (then only the
    // program change is sent, so the running song takes the new sound).
    void setAudition(Send send, std::function<bool()> playing);

    // -1 when confirmed (the instrument is then in value), 0 when cancelled.
    int display(int instrument, int channel);

    std::uint8_t value = 0;
    std::uint8_t old_value = 0;
    std::uint8_t chn = 0;

    QListWidget* list() const { return list_; }
    QLabel* nameLabel() const { return name_; }
    // How long the audition's middle C sounds.
    static constexpr int kAuditionMs = 1000;

private:
    void choose(int row);
    void closeOutput();
    bool playing() const { return playing_ && playing_(); }
    void send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) const
    {
        if (send_)
            send_(status, d1, d2);
    }

    QListWidget* list_ = nullptr;
    QLabel* name_ = nullptr;
    QTimer* release_ = nullptr;   // ends the audition's note after a second
    Send send_;
    std::function<bool()> playing_;
    bool sounding_ = false;
    int IsOK = 0;
};

// The channel dialog "通道选择": a channel 0..15.
class ChannelDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChannelDialog(QWidget* parent = nullptr);

    // The chosen channel, or -1 when cancelled.
    int display(int Tongdao_zhi);

    int tongdao_value = -1;
    QSpinBox* upDown() const { return updown_; }

private:
    QSpinBox* updown_ = nullptr;
};

} // namespace jy::view
