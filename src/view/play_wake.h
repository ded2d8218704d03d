#pragma once

#include "model/song.h"
#include "play/player.h"
#include "view/main_window.h"

#include <QMetaObject>
#include <atomic>

namespace jy::view {

// The play thread's only ways into the window: a queued wake-up when the
// play position grows (one outstanding at a time) and one at the song's end.
class MainWindow::PlayWake final : public PlayPositionListener, public PlayEndListener {
public:
    explicit PlayWake(MainWindow* window) : window_(window) {}

    void playPositionAdvanced(int) noexcept override
    {
        if (pending.exchange(true, std::memory_order_acq_rel))
            return;
        MainWindow* w = window_;
        QMetaObject::invokeMethod(w, [w] { w->onPlayPosition(); }, Qt::QueuedConnection);
    }
    void playEnded() noexcept override
    {
        MainWindow* w = window_;
        QMetaObject::invokeMethod(w, [w] { w->onPlayEnded(); }, Qt::QueuedConnection);
    }

    std::atomic<bool> pending{false};

private:
    MainWindow* window_;
};

} // namespace jy::view
