/*
 * spawn queues a task and either wakes an idle worker or starts a new detached thread. Workers
 * hold Shared through shared_ptr, so they outlive the TaskPool. Each worker takes tasks until the
 * queue stays empty for 10 seconds, then exits.
 */
#include "framework/task_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vessmark::framework {

struct TaskPool::Shared {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  std::size_t idle = 0;
};

namespace {
void worker(std::shared_ptr<TaskPool::Shared> s);
}

TaskPool::TaskPool() : shared_(std::make_shared<Shared>()) {}
TaskPool::~TaskPool() = default;

void TaskPool::spawn(std::function<void()> task) {
  bool start_thread = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(task));
    // A thread is started when idle workers are fewer than queued tasks: with 1 idle and 2 queued,
    // one is started so that no task waits behind another.
    if (shared_->idle >= shared_->queue.size()) {
      shared_->cv.notify_one();
    } else {
      start_thread = true;
    }
  }
  if (start_thread) std::thread(worker, shared_).detach();
}

namespace {
void worker(std::shared_ptr<TaskPool::Shared> s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    if (s->queue.empty()) {
      ++s->idle;
      // idle counts the workers blocked here; spawn reads it under the same mutex.
      bool got = s->cv.wait_for(lock, std::chrono::seconds(10), [&] { return !s->queue.empty(); });
      --s->idle;
      // The wait timed out with nothing queued, so this thread ends.
      if (!got) return;
    }
    auto task = std::move(s->queue.front());
    s->queue.pop_front();
    // The task runs unlocked so that spawn and other workers are not blocked.
    lock.unlock();
    task();
    // Captured state is destroyed here, before relocking, rather than under the mutex.
    task = nullptr;
    lock.lock();
  }
}
}  // namespace

}  // namespace vessmark::framework
