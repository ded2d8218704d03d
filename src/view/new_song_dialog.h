#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace jy::view {

class KeyDialog;

// The new-song dialog "新建歌曲": title, meter and key. The title and the
// meter stay from one use to the next; the key starts at C every time.
class NewSongDialog : public QDialog {
    Q_OBJECT
public:
    NewSongDialog(KeyDialog* keyDialog, QWidget* parent = nullptr);

    // -1 when confirmed, 0 when cancelled.
    int display();

    int Diao = 3;
    int JiePai = 0;
    QString title() const;

    QLineEdit* titleField() const { return title_; }
    QComboBox* meterList() const { return meter_; }
    QLineEdit* keyField() const { return key_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseKey();

    KeyDialog* keyDialog_;
    QLineEdit* title_ = nullptr;
    QComboBox* meter_ = nullptr;
    QLineEdit* key_ = nullptr;
    int IsOK = 0;
};

} // namespace jy::view
