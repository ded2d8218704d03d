/*
 * Drives a clock target from the audio render loop, one tick per 96 frames. For a target that
 * ticks ahead, each tick writes into TickQueue, which keeps messages sorted by frame within the
 * coming 96 frames. process then splits rendering at each queued frame, so every message reaches
 * the synthesiser before the audio from its frame is rendered. Other targets tick at the tick's
 * own frame and send straight to the synthesiser. setTarget resets every counter and makes the
 * next process call tick at once.
 */
#include "play/audio/tick_renderer.h"

#include <algorithm>
#include <climits>

namespace jy {

void TickRenderer::TickQueue::shortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    // An untimed message is filed at the running tick's own frame, as if it had no lead.
    timedMessage(status, data1, data2, 0, 1);
}

void TickRenderer::TickQueue::timedMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                           std::int32_t early, std::int32_t tickLength) noexcept
{
    // early is measured in units where tickLength is one tick: tickLength 480 with early 240 moves
    // the message 48 frames before tickAt, rounded to the nearest frame.
    int frame = tickAt;
    if (early > 0 && tickLength > 0)
        frame -= static_cast<int>((std::int64_t{kFramesPerTick} * early + tickLength / 2) / tickLength);
    // Clamped into the 96-frame window, so a lead longer than tickAt lands on frame 0.
    const Message m{std::clamp(frame, 0, kFramesPerTick), status, data1, data2};
    // With the queue full, the message goes to the synthesiser at once, at the current frame.
    if (count == kCapacity) {
        owner_.send(m);
        return;
    }
    int i = count++;
    // Insertion from the back among unsent messages only; equal frames keep their arrival order
    // because only strictly later messages move.
    for (; i > next && messages[static_cast<std::size_t>(i - 1)].frame > m.frame; --i)
        messages[static_cast<std::size_t>(i)] = messages[static_cast<std::size_t>(i - 1)];
    messages[static_cast<std::size_t>(i)] = m;
}

void TickRenderer::setTarget(ClockTarget* target) noexcept
{
    target_ = target;
    ahead_ = target && target->ticksAhead();
    // The counters restart so frames, ticks and endFrame count from this target's start;
    // framesToTick_ 0 makes the next process call tick at once.
    queue_.count = queue_.next = 0;
    framesToTick_ = 0;
    frames_ = 0;
    ticks_ = 0;
    endFrame_ = -1;
}

void TickRenderer::send(const Message& m) noexcept
{
    synth_.shortMessage(m.status, m.data1, m.data2);
    if (log_)
        log_->sent(frames_, m.status, m.data1, m.data2);
}

void TickRenderer::sendUpTo(int frame) noexcept
{
    while (queue_.next < queue_.count && queue_.messages[static_cast<std::size_t>(queue_.next)].frame <= frame)
        send(queue_.messages[static_cast<std::size_t>(queue_.next++)]);
}

bool TickRenderer::tickAhead() noexcept
{
    // Emptied at each tick, so every message of the previous window must already have gone out
    // through sendUpTo(96).
    queue_.count = queue_.next = 0;
    // On the first call the loop runs twice, tick 0 at frame 0 and tick 1 at frame 96, so later
    // ticks stay one tick ahead.
    do {
        // Tick 0 is due now, every later one at the end of these 96 frames.
        queue_.tickAt = ticks_ == 0 ? 0 : kFramesPerTick;
        ++ticks_;
        // On false, tickAt still holds the frame of the tick that ended, which process uses for
        // endFrame.
        if (!target_->clockTickAhead(queue_))
            return false;
    } while (ticks_ == 1);
    return true;
}

void TickRenderer::endTarget() noexcept
{
    target_ = nullptr;
    // Keys are released rather than cut, so notes decay into the tail.
    synth_.releaseAll();
}

bool TickRenderer::process(float* left, float* right, int frames) noexcept
{
    bool ended = false;
    int done = 0;
    while (done < frames) {
        if (target_ && framesToTick_ == 0) {
            if (ahead_) {
                // Messages on the last frame (96) of the window just rendered go out before the
                // new tick empties the queue.
                sendUpTo(kFramesPerTick);
                if (!tickAhead()) {
                    // The end: what the last tick sent goes at once.
                    sendUpTo(INT_MAX);
                    // The end falls at the ending tick's own frame in this window: 0 for tick 0,
                    // otherwise 96 frames on.
                    endFrame_ = frames_ + queue_.tickAt;
                    endTarget();
                    ended = true;
                }
            } else {
                ++ticks_;
                if (!target_->clockTick()) {
                    endFrame_ = frames_;
                    endTarget();
                    ended = true;
                }
            }
            framesToTick_ = kFramesPerTick;
        }
        int n = frames - done;
        if (target_) {
            // Rendering never crosses a tick or the next queued message's frame: at frame 10 with
            // a message at frame 40, 30 frames are rendered before it is sent.
            n = std::min(n, framesToTick_);
            if (ahead_) {
                const int at = kFramesPerTick - framesToTick_;
                sendUpTo(at);
                if (queue_.next < queue_.count)
                    n = std::min(n, queue_.messages[static_cast<std::size_t>(queue_.next)].frame - at);
            }
        }
        synth_.render(left + done, right + done, n);
        done += n;
        frames_ += n;
        if (target_)
            framesToTick_ -= n;
    }
    return ended;
}

} // namespace jy
