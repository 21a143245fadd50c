#pragma once
// Threads and waiting.
//
// Clocks: code reads time through monotonic_clock() / wall_clock(); tests put
// a ManualMonotonicClock / ManualWallClock in their place:
//   ManualMonotonicClock clock;
//   ScopedClocks scoped(&clock, nullptr);   // restores the real clocks at scope end
//   clock.advance(std::chrono::hours(6));   // wakes waiters whose deadline passed
//
// Task pool: every task gets a thread of its own when no idle thread is free,
// so tasks may block for hours without starving the others.
//   TaskPool::shared().spawn([] { ... });
//
// One-shot reply slot: one value from one producer to one waiter; dropping the
// sender without a value closes the slot, which the waiter sees.
//   auto [tx, rx] = make_reply_slot<int>();
//   pool.spawn([tx = std::move(tx)]() mutable { tx.send(42); });
//   ReplyWait<int> r = rx.wait_for(std::chrono::seconds(5));
//   if (r.status == ReplyStatus::value) use(*r.value);
//   // ReplyStatus::closed: the sender went away; ReplyStatus::timed_out.
//   // A value that is there when the deadline is due wins over the time-out.
//
// Try-only gate: at most one holder; the second caller is refused at once.
//   if (auto guard = gate.try_enter()) { ... }  // released when guard ends
//
// FifoMutex: a mutex that admits waiters in the order they asked
// (std::lock_guard / std::unique_lock work with it).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vessmark {

// ---------------------------------------------------------------- clocks

class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;
  virtual ~MonotonicClock() = default;
  virtual time_point now() const = 0;
  // Blocks on `cv` (with `lock` held) until notified, or until `deadline` by
  // this clock may have passed; callers re-check their condition and now().
  virtual void wait_slice(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          time_point deadline) const = 0;
  // Sleeps until `d` has passed by this clock.
  void sleep_for(duration d) const;
};

class WallClock {
 public:
  using time_point = std::chrono::system_clock::time_point;
  virtual ~WallClock() = default;
  virtual time_point now() const = 0;
};

// The clocks in use (the real ones unless a test replaced them).
const MonotonicClock& monotonic_clock();
const WallClock& wall_clock();
const MonotonicClock& real_monotonic_clock();
const WallClock& real_wall_clock();
// nullptr restores the real clock. The clock must outlive its use.
void set_monotonic_clock(const MonotonicClock* clock);
void set_wall_clock(const WallClock* clock);

// Milliseconds since the Unix epoch by `clock`; 0 when it reads before 1970.
std::uint64_t unix_millis(const WallClock& clock = wall_clock());

class ManualMonotonicClock : public MonotonicClock {
 public:
  ManualMonotonicClock();
  time_point now() const override;
  void wait_slice(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  time_point deadline) const override;
  void advance(duration d);
  void set(time_point t);
  // How many times a waiter has parked on this clock. A waiter reads its
  // deadline before it parks, so a test that advances the clock only once this
  // is non-zero cannot move time before the waiter has looked at it.
  std::size_t parked_waits() const { return parked_.load(std::memory_order_acquire); }

 private:
  std::atomic<time_point::rep> ticks_;
  mutable std::atomic<std::size_t> parked_{0};
};

class ManualWallClock : public WallClock {
 public:
  explicit ManualWallClock(time_point start = time_point{});
  time_point now() const override;
  void set(time_point t);
  void advance(std::chrono::system_clock::duration d);

 private:
  std::atomic<time_point::rep> ticks_;
};

// Replaces the clocks for one scope (a nullptr argument leaves that clock real).
class ScopedClocks {
 public:
  ScopedClocks(const MonotonicClock* monotonic, const WallClock* wall);
  ~ScopedClocks();
  ScopedClocks(const ScopedClocks&) = delete;
  ScopedClocks& operator=(const ScopedClocks&) = delete;
};

// ---------------------------------------------------------------- task pool

class TaskPool {
 public:
  // Idle threads end after `idle_keep` without work.
  explicit TaskPool(std::chrono::milliseconds idle_keep = std::chrono::seconds(10));
  // Takes no new tasks; idle threads end; running tasks finish on their own
  // threads without being waited for.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task on an idle thread or on a new one. An exception that leaves
  // the task is written to the standard error stream. False after shutdown.
  bool spawn(std::function<void()> task);

  std::size_t thread_count() const;
  std::size_t idle_count() const;

  // The process-wide pool; never destroyed, so its threads may outlive main.
  static TaskPool& shared();

 private:
  struct State;
  static void run_worker(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// ---------------------------------------------------------------- one-shot reply

enum class ReplyStatus { value, closed, timed_out };

template <class T>
struct ReplyWait {
  ReplyStatus status = ReplyStatus::timed_out;
  std::optional<T> value;
};

namespace detail {
template <class T>
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<T> value;
  bool sender_done = false;    // sent or dropped
  bool receiver_gone = false;
};
}  // namespace detail

template <class T>
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<detail::ReplySlot<T>> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~ReplySender() { close(); }

  // Delivers the value; false when the waiter is gone or a value was sent.
  bool send(T value) {
    if (!slot_) return false;
    auto slot = std::move(slot_);
    std::lock_guard lock(slot->mutex);
    slot->sender_done = true;
    slot->cv.notify_all();
    if (slot->receiver_gone) return false;
    slot->value = std::move(value);
    return true;
  }
  bool receiver_gone() const {
    if (!slot_) return true;
    std::lock_guard lock(slot_->mutex);
    return slot_->receiver_gone;
  }

 private:
  void close() {
    if (!slot_) return;
    auto slot = std::move(slot_);
    std::lock_guard lock(slot->mutex);
    slot->sender_done = true;
    slot->cv.notify_all();
  }
  std::shared_ptr<detail::ReplySlot<T>> slot_;
};

template <class T>
class ReplyReceiver {
 public:
  ReplyReceiver() = default;
  explicit ReplyReceiver(std::shared_ptr<detail::ReplySlot<T>> slot) : slot_(std::move(slot)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~ReplyReceiver() { release(); }

  // Waits without a limit; std::nullopt when the sender closed without a value.
  std::optional<T> wait() {
    if (!slot_) return std::nullopt;
    std::unique_lock lock(slot_->mutex);
    slot_->cv.wait(lock, [&] { return slot_->sender_done; });
    return take(lock);
  }

  // Waits until `deadline` by monotonic_clock().
  ReplyWait<T> wait_until(MonotonicClock::time_point deadline) {
    ReplyWait<T> out;
    if (!slot_) {
      out.status = ReplyStatus::closed;
      return out;
    }
    const MonotonicClock& clock = monotonic_clock();
    std::unique_lock lock(slot_->mutex);
    while (!slot_->sender_done && clock.now() < deadline) clock.wait_slice(slot_->cv, lock, deadline);
    if (slot_->sender_done) {
      out.value = take(lock);
      out.status = out.value ? ReplyStatus::value : ReplyStatus::closed;
    }
    return out;
  }
  ReplyWait<T> wait_for(MonotonicClock::duration d) { return wait_until(monotonic_clock().now() + d); }

  // The value if it is there now.
  std::optional<T> try_take() {
    if (!slot_) return std::nullopt;
    std::unique_lock lock(slot_->mutex);
    return take(lock);
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    std::optional<T> v = std::move(slot_->value);
    slot_->value.reset();
    return v;
  }
  void release() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->receiver_gone = true;
    slot_->value.reset();
  }
  std::shared_ptr<detail::ReplySlot<T>> slot_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_slot() {
  auto slot = std::make_shared<detail::ReplySlot<T>>();
  return {ReplySender<T>(slot), ReplyReceiver<T>(slot)};
}

// ---------------------------------------------------------------- try-only gate

class TryGate {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (gate_) gate_->held_.store(false, std::memory_order_release);
    }

   private:
    friend class TryGate;
    explicit Guard(TryGate* gate) : gate_(gate) {}
    TryGate* gate_;
  };

  // The guard when the gate was free; std::nullopt when someone holds it.
  std::optional<Guard> try_enter() {
    bool expected = false;
    if (!held_.compare_exchange_strong(expected, true, std::memory_order_acquire)) return std::nullopt;
    return Guard(this);
  }
  bool held() const { return held_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> held_{false};
};

// ---------------------------------------------------------------- FIFO mutex

class FifoMutex {
 public:
  void lock();
  bool try_lock();
  void unlock();
  // Callers holding or waiting for the lock.
  std::size_t queued() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace vessmark
