/*
 * Implements replaceable clocks, a pool that gives each task its own thread, and a ticket-ordered
 * mutex. Time is read through process-wide atomic pointers. A null pointer falls back to the real
 * steady or system clock, so tests can swap in manual clocks. A manual clock's now() reads an
 * atomic tick count, and its waits poll every millisecond instead of sleeping until the deadline.
 * TaskPool keeps its queue and counters in a State that every detached worker also holds by shared
 * pointer, so workers can outlive the pool object. FifoMutex hands out rising tickets under an
 * inner mutex and admits the caller whose ticket is being served.
 */
#include "base/concurrency.h"

#include <cstdio>
#include <deque>
#include <exception>
#include <thread>

namespace vessmark {

// ---------------------------------------------------------------- clocks

namespace {

class RealMonotonicClock : public MonotonicClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void wait_slice(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  time_point deadline) const override {
    // Returns when notified, at the deadline, or spuriously; callers loop on their own condition
    // and now().
    cv.wait_until(lock, deadline);
  }
};

class RealWallClock : public WallClock {
 public:
  time_point now() const override { return std::chrono::system_clock::now(); }
};

const RealMonotonicClock kRealMonotonic;
const RealWallClock kRealWall;
// Null selects the real clock. The release store paired with the acquire load makes a clock built
// on one thread fully visible to readers on others.
std::atomic<const MonotonicClock*> g_monotonic{nullptr};
std::atomic<const WallClock*> g_wall{nullptr};

// How often waiters look at a manual clock again.
constexpr auto kManualPoll = std::chrono::milliseconds(1);

}  // namespace

void MonotonicClock::sleep_for(duration d) const {
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  // The local condition variable is never notified, so each slice ends only at the deadline (real
  // clock) or after a poll slice (manual clock). Re-reading now() is what lets a test's advance
  // end the sleep.
  const time_point deadline = now() + d;
  while (now() < deadline) wait_slice(cv, lock, deadline);
}

const MonotonicClock& real_monotonic_clock() { return kRealMonotonic; }
const WallClock& real_wall_clock() { return kRealWall; }

const MonotonicClock& monotonic_clock() {
  const MonotonicClock* c = g_monotonic.load(std::memory_order_acquire);
  return c ? *c : kRealMonotonic;
}
const WallClock& wall_clock() {
  const WallClock* c = g_wall.load(std::memory_order_acquire);
  return c ? *c : kRealWall;
}
void set_monotonic_clock(const MonotonicClock* clock) { g_monotonic.store(clock, std::memory_order_release); }
void set_wall_clock(const WallClock* clock) { g_wall.store(clock, std::memory_order_release); }

std::uint64_t unix_millis(const WallClock& clock) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count such as -5000 ms; it is clamped to 0 instead of
  // wrapping to a huge unsigned value.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

ManualMonotonicClock::ManualMonotonicClock()
    : ticks_(std::chrono::steady_clock::now().time_since_epoch().count()) {}
MonotonicClock::time_point ManualMonotonicClock::now() const {
  return time_point(duration(ticks_.load(std::memory_order_acquire)));
}
void ManualMonotonicClock::wait_slice(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                      time_point) const {
  // The deadline is ignored. advance and set do not notify anyone, so the waiter wakes itself
  // every kManualPoll of real time and re-reads the manual time.
  parked_.fetch_add(1, std::memory_order_acq_rel);
  cv.wait_for(lock, kManualPoll);
}
// Adds raw ticks in steady_clock duration units; waiters notice within one poll slice.
void ManualMonotonicClock::advance(duration d) { ticks_.fetch_add(d.count(), std::memory_order_acq_rel); }
void ManualMonotonicClock::set(time_point t) { ticks_.store(t.time_since_epoch().count(), std::memory_order_release); }

ManualWallClock::ManualWallClock(time_point start) : ticks_(start.time_since_epoch().count()) {}
WallClock::time_point ManualWallClock::now() const {
  return time_point(std::chrono::system_clock::duration(ticks_.load(std::memory_order_acquire)));
}
void ManualWallClock::set(time_point t) { ticks_.store(t.time_since_epoch().count(), std::memory_order_release); }
void ManualWallClock::advance(std::chrono::system_clock::duration d) {
  ticks_.fetch_add(d.count(), std::memory_order_acq_rel);
}

ScopedClocks::ScopedClocks(const MonotonicClock* monotonic, const WallClock* wall) {
  set_monotonic_clock(monotonic);
  set_wall_clock(wall);
}
// Resets both clocks to real, not to whatever was installed before this scope.
ScopedClocks::~ScopedClocks() {
  set_monotonic_clock(nullptr);
  set_wall_clock(nullptr);
}

// ---------------------------------------------------------------- task pool

struct TaskPool::State {
  explicit State(std::chrono::milliseconds keep) : idle_keep(keep) {}
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  // Counts started workers, including one whose thread is still being created.
  std::size_t threads = 0;
  // Workers currently blocked waiting for work; spawn compares this with the queue length.
  std::size_t idle = 0;
  bool closed = false;
  std::chrono::milliseconds idle_keep;
};

// Holds the mutex except while a task runs. A worker leaves when idle_keep passes with no work, or
// when the pool is closed and the queue is empty. After closing, tasks still queued are drained
// first.
void TaskPool::run_worker(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    while (state->queue.empty() && !state->closed) {
      ++state->idle;
      // With a predicate, wait_for returns false only when idle_keep elapsed and there is still no
      // work and no close.
      bool woke = state->cv.wait_for(lock, state->idle_keep,
                                     [&] { return !state->queue.empty() || state->closed; });
      --state->idle;
      if (!woke) break;
    }
    if (state->queue.empty()) break;  // idle too long, or closed with nothing left
    auto task = std::move(state->queue.front());
    state->queue.pop_front();
    // Unlocked while the task runs, so a long task does not block spawn or the other workers.
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
    task = nullptr;  // release what the task captured before waiting again
    lock.lock();
  }
  --state->threads;
}

TaskPool::TaskPool(std::chrono::milliseconds idle_keep) : state_(std::make_shared<State>(idle_keep)) {}

TaskPool::~TaskPool() {
  std::lock_guard lock(state_->mutex);
  // Only marks the pool closed and wakes idle workers. Each worker holds its own reference to
  // State, so workers finish the queue and exit after this object is gone.
  state_->closed = true;
  state_->cv.notify_all();
}

bool TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lock(state_->mutex);
  if (state_->closed) return false;
  state_->queue.push_back(std::move(task));
  // Each queued task needs a thread of its own: tasks may block for long.
  if (state_->idle >= state_->queue.size()) {
    state_->cv.notify_one();
    return true;
  }
  ++state_->threads;
  lock.unlock();
  try {
    // The worker gets its own copy of the State pointer, and the detached thread is never joined.
    std::thread(run_worker, state_).detach();
  } catch (...) {
    // The task stays queued for whichever worker wakes next, and spawn still returns true.
    lock.lock();
    --state_->threads;
    std::fprintf(stderr, "task pool: no thread could be started\n");
    state_->cv.notify_one();
  }
  return true;
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}
std::size_t TaskPool::idle_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle;
}

TaskPool& TaskPool::shared() {
  // The function-local static is initialized once, thread-safely, on the first call.
  static TaskPool* pool = new TaskPool();
  return *pool;
}

// ---------------------------------------------------------------- FIFO mutex

void FifoMutex::lock() {
  std::unique_lock lock(mutex_);
  // Tickets are taken in call order. Each caller waits until serving_ equals its ticket, so
  // tickets 3 and 4 wait while ticket 2 holds the lock.
  const std::uint64_t ticket = next_ticket_++;
  cv_.wait(lock, [&] { return serving_ == ticket; });
}

bool FifoMutex::try_lock() {
  std::lock_guard lock(mutex_);
  // Succeeds only when nobody holds or waits; taking the next ticket makes this caller the one
  // being served.
  if (serving_ != next_ticket_) return false;
  ++next_ticket_;
  return true;
}

void FifoMutex::unlock() {
  std::lock_guard lock(mutex_);
  ++serving_;
  // notify_all is needed because only the waiter whose ticket now matches may proceed; a single
  // notify could wake the wrong one.
  cv_.notify_all();
}

std::size_t FifoMutex::queued() const {
  std::lock_guard lock(mutex_);
  // With tickets 0 to 4 issued and 2 being served, this gives 5 - 2 = 3: the holder plus two
  // waiters.
  return static_cast<std::size_t>(next_ticket_ - serving_);
}

}  // namespace vessmark
