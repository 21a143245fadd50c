/*
 * Thread-aware front of the event loop. A mutex guards the loop thread id and the ended flag,
 * which set_loop_thread and mark_ended change. post and post_delayed refuse work once the loop has
 * ended or the backend declines it.
 */
#include "framework/event_loop.h"

#include "framework/backend.h"
#include "framework/window.h"

namespace vessmark::framework {

std::string_view EventLoop::loop_ended_text() { return kLoopEndedText; }

bool EventLoop::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return !ended_ && loop_thread_ == std::this_thread::get_id();
}

bool EventLoop::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void EventLoop::set_loop_thread(std::thread::id id) {
  std::lock_guard lock(mutex_);
  loop_thread_ = id;
}

void EventLoop::mark_ended() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  loop_thread_ = std::thread::id();
}

Result<void> EventLoop::post(std::function<void()> task) {
  // The ended flag is checked before the backend is asked, and both refusals give the same
  // loop-ended error, so a caller cannot tell them apart.
  if (ended() || !backend_.post(std::move(task))) return Error(std::string(kLoopEndedText));
  return {};
}

Result<void> EventLoop::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  if (ended() || !backend_.post_delayed(delay, std::move(task)))
    return Error(std::string(kLoopEndedText));
  return {};
}

}  // namespace vessmark::framework
