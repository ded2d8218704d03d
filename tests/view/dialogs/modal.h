#pragma once

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace jy::test {

// Runs action on the modal dialog once the event loop shows it: call before
// the call that opens the dialog.
inline void whenModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

// Saves a picture of the widget when JY_GRAB_DIR names a folder.
inline void grabTo(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("JY_GRAB_DIR");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace jy::test
