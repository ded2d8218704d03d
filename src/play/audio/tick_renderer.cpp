#include "play/audio/tick_renderer.h"

#include <algorithm>

namespace jy {

void TickRenderer::setTarget(ClockTarget* target) noexcept
{
    target_ = target;
    framesToTick_ = 0;
    frames_ = 0;
    ticks_ = 0;
    endFrame_ = -1;
}

bool TickRenderer::process(float* left, float* right, int frames) noexcept
{
    bool ended = false;
    int done = 0;
    while (done < frames) {
        if (target_ && framesToTick_ == 0) {
            ++ticks_;
            if (!target_->clockTick()) {
                target_ = nullptr;
                endFrame_ = frames_;
                synth_.releaseAll();
                ended = true;
            }
            framesToTick_ = kFramesPerTick;
        }
        const int n = target_ ? std::min(framesToTick_, frames - done) : frames - done;
        synth_.render(left + done, right + done, n);
        done += n;
        frames_ += n;
        if (target_)
            framesToTick_ -= n;
    }
    return ended;
}

} // namespace jy
