#pragma once
// The parts of GtkBackend::Impl, one for each concern of the backend, and the
// records they keep. Private to the backend's own files (gtk_backend*.cpp):
// - Loop: the task queue of the loop thread (gtk_backend_loop.cpp).
#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace vessmark::platform::gtk {

inline constexpr const char* kLoopEnded = "The event loop is not running";

// Runs tasks posted from any thread, in order, on the thread that runs the
// GLib main loop; delayed tasks are GLib timers armed on that thread.
struct Loop {
  Loop() = default;
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  GMainLoop* main_loop = nullptr;
  std::thread::id thread;
  int exit_code = 0;

  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool drain_scheduled = false;
  std::set<guint> timers;  // delayed tasks not yet run (loop thread)
  bool ended = false;
  bool running = false;
  std::function<void()> ready;  // what runs first once the loop runs

  bool on_thread() const { return running && std::this_thread::get_id() == thread; }
  bool has_ended();

  // Queues `task`; false once the loop has ended.
  bool push(std::function<void()> task);
  bool push_delayed(std::chrono::milliseconds delay, std::function<void()> task);
  // Ends the loop with `code`; queued tasks are dropped unrun.
  void quit(int code);

  // Makes the calling thread the loop thread.
  void start();
  // Runs `first`, then every task, until quit; returns its code.
  int run(std::function<void()> first);

  // Runs `fn` on the loop thread and waits for its answer; `if_ended` when
  // the loop has ended before it ran.
  template <typename R>
  R on_loop(std::function<R()> fn, R if_ended) {
    if (!running || on_thread()) {
      if (!running && ended) return if_ended;
      return fn();
    }
    struct Slot {
      std::mutex m;
      std::condition_variable cv;
      bool done = false;
      std::optional<R> value;
    };
    auto slot = std::make_shared<Slot>();
    bool queued = push([slot, fn] {
      R r = fn();
      std::lock_guard lock(slot->m);
      slot->value.emplace(std::move(r));
      slot->done = true;
      slot->cv.notify_all();
    });
    if (!queued) return if_ended;
    std::unique_lock lock(slot->m);
    // A task dropped at quit never answers: wake when the loop ends too.
    while (!slot->done) {
      slot->cv.wait_for(lock, std::chrono::milliseconds(50));
      if (!slot->done && has_ended()) return if_ended;
    }
    return std::move(*slot->value);
  }

 private:
  static gboolean drain(gpointer self);
};

}  // namespace vessmark::platform::gtk
