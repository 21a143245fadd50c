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
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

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
    auto slot = std::make_shared<Slot<R>>();
    auto runner = std::make_shared<Runner<R, std::decay_t<F>>>(slot, std::forward<F>(fn));
    if (!post([runner] { runner->run(); }).ok()) return Error(std::string(loop_ended_text()));
    runner.reset();  // the queued copy now owns it: destroyed unrun => error
    return slot->wait();
  }

  // Used by App::run.
  void set_loop_thread(std::thread::id id);
  void mark_ended();

 private:
  static std::string_view loop_ended_text();

  template <typename R>
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<R> value;
    void set(R r) {
      std::lock_guard lock(mutex);
      if (!value) value.emplace(std::move(r));
      cv.notify_all();
    }
    R wait() {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return value.has_value(); });
      return std::move(*value);
    }
  };
  template <typename R, typename F>
  struct Runner {
    Runner(std::shared_ptr<Slot<R>> s, F f) : slot(std::move(s)), fn(std::move(f)) {}
    ~Runner() {
      if (!ran) slot->set(R(Error(std::string(loop_ended_text()))));
    }
    void run() {
      ran = true;
      slot->set(fn());
    }
    std::shared_ptr<Slot<R>> slot;
    F fn;
    bool ran = false;
  };

  Backend& backend_;
  mutable std::mutex mutex_;
  std::thread::id loop_thread_;
  bool ended_ = false;
};

}  // namespace vessmark::framework
