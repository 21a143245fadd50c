// The GTK backend's task queue: tasks and delayed tasks posted from any thread
// run on the loop thread; quitting drops what has not run.
#include <algorithm>

#include "platform/gtk/gtk_backend_impl.h"

namespace vessmark::platform::gtk {

// Removes, one per call until none is left, every idle source that still has this Loop as its data
// (a scheduled drain or the ready callback), so none of them fires on a destroyed Loop.
Loop::~Loop() {
  while (g_idle_remove_by_data(this)) {
  }
  if (main_loop != nullptr) g_main_loop_unref(main_loop);
}

bool Loop::has_ended() {
  std::lock_guard lock(mutex);
  return ended;
}

// The ended check and the append share one lock, so no task is queued after quit or run has taken
// the queue. Only the push that finds no drain scheduled adds an idle source; later pushes ride on
// that one until it empties the queue.
bool Loop::push(std::function<void()> task) {
  {
    std::lock_guard lock(mutex);
    if (ended) return false;
    queue.push_back(std::move(task));
    if (drain_scheduled) return true;
    drain_scheduled = true;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, &Loop::drain, this, nullptr);
  return true;
}

// Takes one task at a time under the lock and runs it unlocked, so a task may push more, which
// this same pass runs. The flag is cleared under the lock that saw the queue empty, so a later
// push finds it false and schedules a new drain.
gboolean Loop::drain(gpointer self_ptr) {
  auto* self = static_cast<Loop*>(self_ptr);
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(self->mutex);
      if (self->ended || self->queue.empty()) {
        self->drain_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      task = std::move(self->queue.front());
      self->queue.pop_front();
    }
    task();
  }
}

bool Loop::push_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  if (has_ended()) return false;
  // The timer is made on the loop thread, so that only it touches `timers`.
  auto shared = std::make_shared<std::function<void()>>(std::move(task));
  auto ms = static_cast<guint>(std::max<std::int64_t>(0, delay.count()));
  auto arm = [this, shared, ms] {
    struct Delayed {
      Loop* loop;
      std::shared_ptr<std::function<void()>> task;
      guint id = 0;
    };
    auto* d = new Delayed{this, shared};
    d->id = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer p) -> gboolean {
          auto* d = static_cast<Delayed*>(p);
          d->loop->timers.erase(d->id);
          if (!d->loop->has_ended() && *d->task) (*d->task)();
          return G_SOURCE_REMOVE;
        },
        d, [](gpointer p) { delete static_cast<Delayed*>(p); });
    timers.insert(d->id);
  };
  // Before start, or on the loop thread, the timer is armed at once; from another thread the
  // arming is itself a queued task, which fails once the loop has ended.
  if (on_thread() || !running) {
    arm();
    return true;
  }
  return push(arm);
}

void Loop::quit(int code) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex);
    if (ended) return;
    ended = true;
    exit_code = code;
    dropped.swap(queue);
  }
  dropped.clear();
  if (main_loop != nullptr) g_main_loop_quit(main_loop);
}

void Loop::start() {
  thread = std::this_thread::get_id();
  main_loop = g_main_loop_new(nullptr, FALSE);
  running = true;
}

int Loop::run(std::function<void()> first) {
  ready = std::move(first);
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, [](gpointer p) -> gboolean {
    static_cast<Loop*>(p)->ready();
    return G_SOURCE_REMOVE;
  }, this, nullptr);
  g_main_loop_run(main_loop);
  running = false;
  for (guint id : timers) g_source_remove(id);
  timers.clear();
  while (g_idle_remove_by_data(this)) {
  }
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex);
    ended = true;
    dropped.swap(queue);
  }
  dropped.clear();
  return exit_code;
}

bool GtkBackend::post(std::function<void()> task) { return impl_->loop.push(std::move(task)); }

bool GtkBackend::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  return impl_->loop.push_delayed(delay, std::move(task));
}

void GtkBackend::quit(int code) { impl_->loop.quit(code); }

}  // namespace vessmark::platform::gtk
