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

// What the system says about itself: operating system, Qt, FluidSynth, the
// SoundFont in use.
QString systemInformation();

} // namespace jy::view
