// The feed between the engine's readers and the launcher webview: what a
// page that is behind receives once it has caught up.
#include "launcher/sidecar/engine_page_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "base/concurrency.h"

namespace vessmark::launcher {
namespace {

// A page that takes each batch and answers only when the test says so.
class SlowPage {
 public:
  // Keeps every batch and its `done`, but never calls it. The feed sees the page as busy until
  // answer() runs that callback.
  PageDeliver deliver() {
    return [this](PageBatch batch, std::function<void()> done) {
      std::lock_guard lock(mutex_);
      batches_.push_back(std::move(batch));
      done_.push_back(std::move(done));
    };
  }
  // Answers the oldest batch; false when none is with the page.
  bool answer() {
    // `done` runs outside the lock. It may make the feed deliver the next batch at once, which
    // re-enters deliver and locks mutex_ again. The mutex is not recursive.
    std::function<void()> done;
    {
      std::lock_guard lock(mutex_);
      // answered_ indexes the oldest callback not yet run. When it equals the count, every batch
      // has been answered.
      if (answered_ == done_.size()) return false;
      done = std::move(done_[answered_++]);
    }
    done();
    return true;
  }
  std::vector<PageBatch> batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  // Needs at least one batch; back() on an empty vector is undefined.
  PageBatch last() const { return batches().back(); }

 private:
  mutable std::mutex mutex_;
  std::vector<PageBatch> batches_;
  std::vector<std::function<void()>> done_;
  std::size_t answered_ = 0;
};

// Progress events differ only in "done". Tests use them to watch a newer value replace an older
// one that is still waiting.
Json progress(int done) { return Json{{"event", "progress"}, {"data", {{"phase", "assets"}, {"done", done}}}}; }
Json line(const std::string& text) { return Json{{"line", text}}; }

// Renders each entry as "event payload" for compact comparison. Json payloads show sorted keys,
// while OrderedJson payloads keep insertion order, as the status expectations show.
std::vector<std::string> texts(const PageBatch& batch) {
  std::vector<std::string> out;
  for (const auto& e : batch) out.push_back(e.event + " " + e.payload_json);
  return out;
}

TEST(EnginePageFeed, APageThatKeepsUpGetsEveryEventAsItComes) {
  std::vector<std::string> seen;
  auto feed = EnginePageFeed::create([&](PageBatch batch, std::function<void()> done) {
    for (auto& t : texts(batch)) seen.push_back(t);
    // Because the page answers within deliver, every push finds the page free and goes out as a
    // batch of one. That gives four batches and delivered 4.
    done();  // answered before deliver returns
  });
  for (int i = 1; i <= 3; ++i) feed->push(kEventSidecarEvent, progress(i));
  feed->push(kEventSidecarStderr, line("a"));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"(sidecar://event {"data":{"done":1,"phase":"assets"},"event":"progress"})",
                      R"(sidecar://event {"data":{"done":2,"phase":"assets"},"event":"progress"})",
                      R"(sidecar://event {"data":{"done":3,"phase":"assets"},"event":"progress"})",
                      R"(sidecar://stderr {"line":"a"})"}));
  EXPECT_EQ(feed->stats().delivered, 4u);
}

TEST(EnginePageFeed, WithATimerBatchesFollowEachOtherNoFasterThanTheGap) {
  ManualMonotonicClock clock;
  ScopedClocks scoped(&clock, nullptr);
  std::vector<std::vector<std::string>> batches;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  bool timer_works = true;
  auto feed = EnginePageFeed::create(
      [&](PageBatch batch, std::function<void()> done) {
        batches.push_back(texts(batch));
        done();  // a page that keeps up
      },
      [&](std::chrono::milliseconds delay, std::function<void()> task) {
        if (timer_works) timers.emplace_back(delay, std::move(task));
        return timer_works;
      });
  const std::string p = R"(sidecar://event {"data":{"done":)";
  const std::string q = R"(,"phase":"assets"},"event":"progress"})";
  // Nothing has been sent within the gap, so the first event goes at once and no timer is asked
  // for.
  feed->push(kEventSidecarEvent, progress(1));  // the first goes at once
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_TRUE(timers.empty()) << "nothing waits, so no timer";
  clock.advance(std::chrono::milliseconds(6));
  feed->push(kEventSidecarEvent, progress(2));
  feed->push(kEventSidecarEvent, progress(3));
  feed->push(kEventSidecarStderr, line("a"));
  EXPECT_EQ(batches.size(), 1u);
  ASSERT_EQ(timers.size(), 1u);
  // The first send was 6 ms ago, so the timer waits out the rest of the gap: kFeedBatchGap minus 6
  // ms.
  EXPECT_EQ(timers[0].first, kFeedBatchGap - std::chrono::milliseconds(6));
  clock.advance(timers[0].first);
  timers[0].second();
  ASSERT_EQ(batches.size(), 2u);
  // Progress 2 was replaced by 3 while it waited. The stderr line keeps its place after it.
  EXPECT_EQ(batches[1], (std::vector<std::string>{p + "3" + q, R"(sidecar://stderr {"line":"a"})"}));
  // After a quiet spell an event goes at once again.
  clock.advance(kFeedBatchGap);
  feed->push(kEventSidecarEvent, progress(4));
  ASSERT_EQ(batches.size(), 3u);
  // A push after a full quiet gap is sent at once, with no new timer.
  EXPECT_EQ(timers.size(), 1u);
  // A timer that cannot run the send (its loop has ended) does not hold the events.
  timer_works = false;
  // When the timer refuses the task, the feed sends at once instead of holding the events.
  feed->push(kEventSidecarEvent, progress(5));
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_EQ(batches[3], std::vector<std::string>{p + "5" + q});
}

TEST(EnginePageFeed, WhileThePageIsBusyProgressKeepsItsLatestValueWhereItArrived) {
  SlowPage page;
  auto feed = EnginePageFeed::create(page.deliver());
  feed->push(kEventSidecarEvent, progress(1));  // with the page at once
  for (int i = 2; i <= 5000; ++i) feed->push(kEventSidecarEvent, progress(i));
  feed->push(kEventSidecarEvent, Json{{"event", "game.exit"}, {"data", {{"code", 0}}}});
  for (int i = 5001; i <= 10000; ++i) feed->push(kEventSidecarEvent, progress(i));
  feed->push(kEventSidecarStatus, OrderedJson{{"state", "failed"}, {"message", "m"}});
  // Only the first batch is with the page. Everything after it waits.
  ASSERT_EQ(page.batches().size(), 1u);
  ASSERT_TRUE(page.answer());
  ASSERT_EQ(page.batches().size(), 2u);
  // The pushes were 10 000 progress events, game.exit and one status, 10 002 in all. Progress 2 to
  // 9999 were each replaced, 9998 times, and the single progress entry shows 10000. Delivered is 1
  // + 3 = 4.
  EXPECT_EQ(texts(page.last()), (std::vector<std::string>{
                                    R"(sidecar://event {"data":{"code":0},"event":"game.exit"})",
                                    R"(sidecar://event {"data":{"done":10000,"phase":"assets"},"event":"progress"})",
                                    R"(sidecar://status {"state":"failed","message":"m"})"}));
  ASSERT_TRUE(page.answer());
  // Once the second batch is answered, nothing is left waiting.
  EXPECT_FALSE(page.answer());  // nothing more was sent
  const auto stats = feed->stats();
  EXPECT_EQ(stats.pushed, 10002u);
  EXPECT_EQ(stats.delivered, 4u);
  EXPECT_EQ(stats.replaced, 9998u);
}

TEST(EnginePageFeed, WhatABusyPageCannotTakeIsDroppedCountedAndReported) {
  struct Case {
    std::string name;
    int lines;
    int events;
    std::string report;  // empty: none
    std::size_t lines_kept;
    std::size_t events_kept;
  };
  // While busy, at most 400 lines and 256 events wait. For example, 1000 lines keep the newest 400
  // and drop 600, and 300 events keep 256 and drop 44. The drops are reported in one "[protocolo]"
  // line.
  const Case cases[] = {
      {"within the limits", 400, 256, "", 400, 256},
      {"too many lines", 1000, 0,
       "[protocolo] omitidos mientras la pagina estaba ocupada: 600 lineas y 0 eventos del motor", 400, 0},
      {"too many events", 0, 300,
       "[protocolo] omitidos mientras la pagina estaba ocupada: 0 lineas y 44 eventos del motor", 0, 256},
  };
  for (const auto& c : cases) {
    SlowPage page;
    auto feed = EnginePageFeed::create(page.deliver());
    // The status goes to the page at once and is not answered until the drain below, so every
    // later push has to wait.
    feed->push(kEventSidecarStatus, OrderedJson{{"state", "ready"}});  // keeps the page busy
    for (int i = 0; i < c.lines; ++i) feed->push(kEventSidecarStderr, line("linea " + std::to_string(i)));
    for (int i = 0; i < c.events; ++i) feed->push(kEventSidecarEvent, Json{{"event", "game.log"}, {"n", i}});
    std::vector<std::string> got_lines;
    std::size_t got_events = 0;
    std::vector<std::string> reports;
    // Answers every batch, including any the answers themselves cause, until none is left.
    while (page.answer()) {
    }
    for (const auto& batch : page.batches()) {
      for (const auto& e : batch) {
        if (e.event == kEventSidecarEvent) ++got_events;
        if (e.event != kEventSidecarStderr) continue;
        const std::string text = Json::parse(e.payload_json)["line"];
        (text.starts_with("[protocolo]") ? reports : got_lines).push_back(text);
      }
    }
    EXPECT_EQ(reports, c.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.report}) << c.name;
    EXPECT_EQ(got_lines.size(), c.lines_kept) << c.name;
    if (!got_lines.empty()) {
      // The newest lines are kept, so the last one pushed arrives.
      EXPECT_EQ(got_lines.back(), "linea " + std::to_string(c.lines - 1)) << c.name;
    }
    EXPECT_EQ(got_events, c.events_kept) << c.name;
    // Every line and event that did not arrive is counted as dropped.
    EXPECT_EQ(feed->stats().dropped_lines + feed->stats().dropped_events,
              static_cast<std::uint64_t>(c.lines - c.lines_kept + c.events - c.events_kept))
        << c.name;
  }
}

TEST(EnginePageFeed, BatchesAreBoundedAndStatusesAreNeverDropped) {
  SlowPage page;
  auto feed = EnginePageFeed::create(page.deliver());
  // 1201 statuses: the first goes alone, then batches capped at kFeedBatchEvents, then the
  // remainder. None is dropped and their order is kept.
  for (int i = 0; i < 1201; ++i) feed->push(kEventSidecarStatus, OrderedJson{{"state", "stopped"}, {"n", i}});
  while (page.answer()) {
  }
  std::vector<std::size_t> sizes;
  int next = 0;
  for (const auto& batch : page.batches()) {
    sizes.push_back(batch.size());
    for (const auto& e : batch) EXPECT_EQ(Json::parse(e.payload_json)["n"], next++);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, kFeedBatchEvents, kFeedBatchEvents, 1201 - 1 - 2 * kFeedBatchEvents}));
  EXPECT_EQ(next, 1201);
}

TEST(EnginePageFeed, LargeEventsWaitWithinTheByteBudget) {
  SlowPage page;
  auto feed = EnginePageFeed::create(page.deliver());
  feed->push(kEventSidecarStatus, OrderedJson{{"state", "ready"}});
  const std::string mib(1 << 20, 'd');
  // While the first status is unanswered, ten 1 MiB events wait against the byte budget. Older
  // ones give way to newer ones.
  for (int i = 0; i < 10; ++i) feed->push(kEventSidecarEvent, Json{{"event", "big"}, {"n", i}, {"data", mib}});
  while (page.answer()) {
  }
  std::vector<int> got;
  std::size_t largest = 0;
  for (const auto& batch : page.batches()) {
    std::size_t bytes = 0;
    for (const auto& e : batch) {
      bytes += e.payload_json.size();
      auto value = Json::parse(e.payload_json);
      if (value.contains("n")) got.push_back(value["n"]);
    }
    largest = std::max(largest, bytes);
  }
  // Three fit the budget, the newest ones; a batch stops after a megabyte.
  EXPECT_EQ(got, (std::vector<int>{7, 8, 9}));
  // A batch may go past kFeedBatchBytes by at most one event, which is under 2 MiB here.
  EXPECT_LT(largest, kFeedBatchBytes + (2u << 20));
  EXPECT_EQ(feed->stats().dropped_events, 7u);
}

TEST(EnginePageFeed, APageThatNeverAnswersDoesNotHoldTheFeedForGood) {
  ManualMonotonicClock clock;
  ScopedClocks scoped(&clock, nullptr);
  SlowPage page;
  auto feed = EnginePageFeed::create(page.deliver());
  feed->push(kEventSidecarStatus, OrderedJson{{"state", "ready"}});  // lost with its page
  feed->push(kEventSidecarEvent, progress(1));
  // One second short of kFeedAnswerWait, the unanswered page still counts as busy, so progress 2
  // waits.
  clock.advance(kFeedAnswerWait - std::chrono::seconds(1));
  feed->push(kEventSidecarEvent, progress(2));
  EXPECT_EQ(page.batches().size(), 1u);
  clock.advance(std::chrono::seconds(1));
  // Once the wait has run out, the feed stops waiting for the lost answer. It delivers again, and
  // progress 3 has replaced progress 2.
  feed->push(kEventSidecarEvent, progress(3));
  ASSERT_EQ(page.batches().size(), 2u);
  EXPECT_EQ(texts(page.last()),
            std::vector<std::string>{R"(sidecar://event {"data":{"done":3,"phase":"assets"},"event":"progress"})"});
  // The first page's answer comes after all: it no longer counts.
  feed->push(kEventSidecarEvent, progress(4));
  // The first batch's late answer is ignored, so it sends nothing.
  ASSERT_TRUE(page.answer());
  EXPECT_EQ(page.batches().size(), 2u);
  // Answering the second batch, which is still current, lets the waiting progress 4 go out.
  ASSERT_TRUE(page.answer());
  ASSERT_EQ(page.batches().size(), 3u);
  EXPECT_EQ(texts(page.last()),
            std::vector<std::string>{R"(sidecar://event {"data":{"done":4,"phase":"assets"},"event":"progress"})"});
}

TEST(EnginePageFeed, AnswersFromAnotherThreadWhilePushesGoOn) {
  std::mutex mutex;
  std::deque<std::function<void()>> waiting;
  std::atomic<int> last_done{0};
  auto feed = EnginePageFeed::create([&](PageBatch batch, std::function<void()> done) {
    for (const auto& e : batch) last_done = Json::parse(e.payload_json)["data"]["done"].get<int>();
    std::lock_guard lock(mutex);
    waiting.push_back(std::move(done));
  });
  std::atomic<bool> pushing{true};
  auto take = [&] {
    std::lock_guard lock(mutex);
    std::function<void()> done;
    if (!waiting.empty()) {
      done = std::move(waiting.front());
      waiting.pop_front();
    }
    return done;
  };
  std::thread answering([&] {
    for (;;) {
      // The flag is read before take(). The final round then still runs every callback queued
      // before pushing was cleared, so no batch is left unanswered.
      const bool last_round = !pushing;
      if (auto done = take()) {
        done();
      } else if (last_round) {
        return;
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int i = 1; i <= 200000; ++i) feed->push(kEventSidecarEvent, progress(i));
  pushing = false;
  answering.join();
  EXPECT_EQ(last_done.load(), 200000);
  // Each of the 200 000 progress events was either delivered or replaced by a newer one. None was
  // dropped.
  EXPECT_EQ(feed->stats().delivered + feed->stats().replaced, 200000u);
}

}  // namespace
}  // namespace vessmark::launcher
