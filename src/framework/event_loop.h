#pragma once
// The event loop as seen from any thread.
//
//   loop.post(fn)            FIFO; fails once the loop has ended.
//   loop.call(fn)            fn returns Result<R>. On the loop thread it runs
//                            inline; elsewhere it is posted and the caller
//                            waits for the answer. After the loop ended (or
//                            when it ends before running fn) it fails with
//                            kLoopEndedText; it never blocks forever.
//   loop.post_delayed(d, fn) runs fn on the loop after at least d.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "base/concurrency.h"
#include "base/result.h"

namespace vessmark::framework {

class Backend;

class EventLoop {
 public:
  explicit EventLoop(Backend& backend) : backend_(backend) {}
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  bool on_loop_thread() const;
  bool ended() const;

  Result<void> post(std::function<void()> task);
  Result<void> post_delayed(std::chrono::milliseconds delay, std::function<void()> task);

  template <typename F>
  auto call(F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (on_loop_thread()) return fn();
    if (ended()) return Error(std::string(loop_ended_text()));
    // The queued job carries the sender: a job dropped unrun when the loop
    // ends closes the slot, which wakes the waiter with no value.
    auto [tx, rx] = make_reply_slot<R>();
    auto sender = std::make_shared<ReplySender<R>>(std::move(tx));
    auto job = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
    if (!post([sender, job] { sender->send((*job)()); }).ok())
      return Error(std::string(loop_ended_text()));
    sender.reset();
    std::optional<R> answer = rx.wait();
    if (!answer) return Error(std::string(loop_ended_text()));
    return std::move(*answer);
  }

  // Used by App::run.
  void set_loop_thread(std::thread::id id);
  void mark_ended();

 private:
  static std::string_view loop_ended_text();

  Backend& backend_;
  mutable std::mutex mutex_;
  std::thread::id loop_thread_;
  bool ended_ = false;
};

}  // namespace vessmark::framework
