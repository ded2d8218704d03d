#pragma once

#include <QDialog>
#include <QString>

namespace jy::view {

// The start window: the product name and version, closed after 2500 ms, by a
// click or by any key.
class StartWindow : public QDialog {
    Q_OBJECT
public:
    explicit StartWindow(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The about box, with its 系统信息 button.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

// Qt's own texts (standard buttons, file dialogs) in Chinese, whatever the
// system's locale: loads Qt's zh_CN translations into the application.
// Returns whether they were found.
bool installChineseTranslations();

// Why a song file cannot be opened, naming it: the system's reason when the
// file cannot be read, else the song file's message.
QString openFailureText(const QString& path, const QString& songText);

// What the system says about itself: operating system, Qt, FluidSynth, the
// SoundFont in use.
QString systemInformation();

} // namespace jy::view
