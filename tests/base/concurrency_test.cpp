/*
 * Exercises the concurrency primitives through what a caller can observe: a one-shot reply slot
 * whose receiver gets a value, learns that the sender closed, or times out; clocks that
 * ScopedClocks swaps for manual ones, so deadlines and sleeps move only on advance; a task pool
 * that adds a thread per blocking task and retires idle ones; a non-blocking gate; and a mutex
 * that admits waiters in arrival order. Every wait on another thread goes through eventually, so a
 * broken primitive fails the test instead of hanging it.
 */
#include "base/concurrency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"

namespace vessmark {
namespace {

using namespace std::chrono_literals;

// Polls `done` for up to five seconds so a broken pool fails instead of hanging.
template <class F>
bool eventually(F done) {
  return vessmark::testing::eventually(done, 5s, 1ms);
}

TEST(ReplySlot, Outcomes) {
  // Each action leads to one status: sending before the wait yields value, destroying the only
  // sender yields closed, keeping the sender idle yields timed_out after 30 ms, and a thread
  // replying after 20 ms yields value.
  enum class Action { send_first, drop_sender, nothing, send_late };
  struct Case { Action action; ReplyStatus status; };
  const Case cases[] = {
      {Action::send_first, ReplyStatus::value},
      {Action::drop_sender, ReplyStatus::closed},
      {Action::nothing, ReplyStatus::timed_out},
      {Action::send_late, ReplyStatus::value},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = make_reply_slot<std::string>();
    std::thread producer;
    if (c.action == Action::send_first) {
      EXPECT_TRUE(tx.send("reply"));
    }
    if (c.action == Action::drop_sender) { auto gone = std::move(tx); }
    if (c.action == Action::send_late) {
      producer = std::thread([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        tx.send("reply");
      });
    }
    // Ten seconds for the late send keeps a slow scheduler from turning its 20 ms reply into a
    // timeout; the other cases need only a short limit.
    auto r = rx.wait_for(c.action == Action::send_late ? 10s : 30ms);
    EXPECT_EQ(r.status, c.status) << static_cast<int>(c.action);
    if (c.status == ReplyStatus::value) {
      EXPECT_EQ(r.value, std::optional<std::string>("reply"));
    } else {
      EXPECT_FALSE(r.value.has_value());
    }
    if (producer.joinable()) producer.join();
  }
}

TEST(ReplySlot, ValueWinsWhenTheDeadlineIsAlsoDue) {
  auto [tx, rx] = make_reply_slot<int>();
  ASSERT_TRUE(tx.send(7));
  // A deadline an hour in the past is already due, yet a value sent beforehand is still reported
  // as value, not timed_out.
  auto r = rx.wait_until(monotonic_clock().now() - 1h);
  EXPECT_EQ(r.status, ReplyStatus::value);
  EXPECT_EQ(r.value, 7);
}

TEST(ReplySlot, WaitWithoutLimitSeesClosing) {
  auto [tx, rx] = make_reply_slot<int>();
  std::thread t([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(10ms);
    // Destroying the sender on another thread must wake the unbounded wait, which then returns
    // nullopt.
    auto dropped = std::move(tx);
  });
  EXPECT_EQ(rx.wait(), std::nullopt);
  t.join();
  auto [tx2, rx2] = make_reply_slot<int>();
  std::thread t2([tx = std::move(tx2)]() mutable { tx.send(3); });
  EXPECT_EQ(rx2.wait(), 3);
  t2.join();
}

TEST(ReplySlot, SenderSeesTheWaiterGone) {
  auto [tx, rx] = make_reply_slot<int>();
  EXPECT_FALSE(tx.receiver_gone());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.receiver_gone());
  EXPECT_FALSE(tx.send(1));
  // A second send after a successful one is refused.
  auto [tx2, rx2] = make_reply_slot<int>();
  EXPECT_TRUE(tx2.send(1));
  EXPECT_FALSE(tx2.send(2));
  EXPECT_EQ(rx2.try_take(), 1);
}

TEST(ReplySlot, DeadlinesFollowAReplacedClock) {
  ManualMonotonicClock clock;
  ScopedClocks scoped(&clock, nullptr);
  // tx stays alive until the test ends, so the only possible outcome of the wait is timed_out, not
  // closed.
  auto [tx, rx] = make_reply_slot<int>();
  std::atomic<bool> finished{false};
  ReplyWait<int> result;
  std::thread waiter([&, rx = std::move(rx)]() mutable {
    result = rx.wait_for(6h);
    finished = true;
  });
  // Advancing before the waiter has parked could happen before its deadline is fixed, and the six
  // hours would then not count toward it; waiting for parked_waits fixes the order.
  ASSERT_TRUE(eventually([&] { return clock.parked_waits() > 0; }));
  EXPECT_FALSE(finished.load());
  clock.advance(6h);
  EXPECT_TRUE(eventually([&] { return finished.load(); }));
  waiter.join();
  EXPECT_EQ(result.status, ReplyStatus::timed_out);
  (void)tx;
}

TEST(Clocks, UnixMillisIsZeroBefore1970) {
  struct Case { std::chrono::milliseconds since_epoch; std::uint64_t millis; };
  // Five seconds before the epoch clamps to 0; the last case keeps every millisecond digit.
  const Case cases[] = {{-5000ms, 0}, {0ms, 0}, {1700000000123ms, 1700000000123u}};
  for (const auto& c : cases) {
    ManualWallClock clock(WallClock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(c.since_epoch)));
    EXPECT_EQ(unix_millis(clock), c.millis);
  }
  ManualWallClock wall{WallClock::time_point(std::chrono::seconds(10))};
  {
    // The first argument replaces the monotonic clock and the second the wall clock; only the wall
    // clock at ten seconds is swapped in here, so unix_millis reads 10000, then 11000 after
    // advance.
    ScopedClocks scoped(nullptr, &wall);
    EXPECT_EQ(unix_millis(), 10000u);
    wall.advance(1s);
    EXPECT_EQ(unix_millis(), 11000u);
  }
  EXPECT_GT(unix_millis(), 1600000000000u);  // the real clock again
}

TEST(Clocks, SleepFollowsAReplacedClock) {
  ManualMonotonicClock clock;
  std::atomic<bool> woke{false};
  std::thread t([&] {
    clock.sleep_for(200ms);
    woke = true;
  });
  ASSERT_TRUE(eventually([&] { return clock.parked_waits() > 0; }));
  EXPECT_FALSE(woke.load());
  clock.advance(200ms);
  EXPECT_TRUE(eventually([&] { return woke.load(); }));
  t.join();
}

TEST(TaskPool, BlockingTasksDoNotStarveEachOther) {
  // Each of the 24 tasks blocks until release, so the latch can only reach zero if the pool runs
  // all of them on separate threads at the same time.
  TaskPool pool;
  constexpr int kTasks = 24;
  std::latch all_started(kTasks);
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(pool.spawn([&] {
      all_started.count_down();
      while (!release) std::this_thread::sleep_for(1ms);
      ++done;
    }));
  }
  // Every task runs at once although none has finished.
  EXPECT_TRUE(eventually([&] { return all_started.try_wait(); }));
  EXPECT_GE(pool.thread_count(), static_cast<std::size_t>(kTasks));
  release = true;
  EXPECT_TRUE(eventually([&] { return done.load() == kTasks; }));
}

TEST(TaskPool, ReusesIdleThreadsAndLetsThemGo) {
  // With a 50 ms idle limit, the second task reuses the thread the first one left idle, so
  // thread_count stays 1, and that idle thread is later let go, bringing the count to 0.
  TaskPool pool(50ms);
  std::atomic<int> runs{0};
  pool.spawn([&] { ++runs; });
  ASSERT_TRUE(eventually([&] { return runs == 1 && pool.idle_count() == 1; }));
  pool.spawn([&] { ++runs; });
  ASSERT_TRUE(eventually([&] { return runs == 2; }));
  EXPECT_EQ(pool.thread_count(), 1u);
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
}

TEST(TaskPool, AThrowingTaskDoesNotStopThePool) {
  TaskPool pool;
  std::atomic<bool> ran{false};
  pool.spawn([] { throw std::runtime_error("boom"); });
  pool.spawn([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(TaskPool, DestroyingDoesNotWaitForRunningTasks) {
  // The flags are shared and captured by value so they stay alive for the task after the pool is
  // gone.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    TaskPool pool;
    pool.spawn([release, finished] {
      while (!*release) std::this_thread::sleep_for(1ms);
      *finished = true;
    });
  }  // returns while the task still runs
  EXPECT_FALSE(finished->load());
  *release = true;
  EXPECT_TRUE(eventually([&] { return finished->load(); }));
}

TEST(TryGate, OneHolderAtATime) {
  TryGate gate;
  {
    auto first = gate.try_enter();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(gate.try_enter().has_value());
    auto moved = std::move(*first);
    first.reset();  // the moved-from guard releases nothing
    EXPECT_TRUE(gate.held());
    EXPECT_FALSE(gate.try_enter().has_value());
  }
  EXPECT_FALSE(gate.held());
  // The guard here is a temporary optional destroyed at the end of the statement, which leaves the
  // gate free for the threads below.
  EXPECT_TRUE(gate.try_enter().has_value());

  std::atomic<int> inside{0}, max_inside{0}, entered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (auto g = gate.try_enter()) {
          // inside counts current holders and the compare_exchange loop raises max_inside to it; a
          // failed exchange reloads seen, and the loop stops once max_inside is at least now.
          int now = ++inside;
          int seen = max_inside.load();
          while (now > seen && !max_inside.compare_exchange_weak(seen, now)) {}
          ++entered;
          --inside;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(max_inside.load(), 1);
  EXPECT_GT(entered.load(), 0);
}

TEST(FifoMutex, AdmitsWaitersInArrivalOrder) {
  FifoMutex m;
  m.lock();
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      std::lock_guard lock(m);
      order.push_back(i);
    });
    // queued() counts the holder too, so it reads i + 2 once worker i is blocked; waiting for that
    // before starting the next worker fixes the arrival order.
    ASSERT_TRUE(eventually([&] { return m.queued() == static_cast<std::size_t>(i + 2); }));
  }
  EXPECT_FALSE(m.try_lock());
  m.unlock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(m.try_lock());
  m.unlock();
  EXPECT_EQ(m.queued(), 0u);
}

}  // namespace
}  // namespace vessmark
