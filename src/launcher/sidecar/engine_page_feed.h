#pragma once
// The way from the engine's readers to the launcher webview.
//
//   auto feed = EnginePageFeed::create([app](auto batch, auto done) {
//     (void)app.emit_batch_to("vessmark-client", std::move(batch), std::move(done));
//   });
//   feed->push("sidecar://event", std::move(value));   // any thread, never blocks
//
// One batch is with the page at a time; `done` says the page has run it (a
// page that stays silent for kFeedAnswerWait counts as gone). Given a timer,
// batches also go at most once every kFeedBatchGap: during a flood the page
// runs a few dozen batches a second instead of one per answer, which leaves
// the processor to the engine's readers and the site's commands; an event
// after a quiet spell still goes at once.
// While the page is busy, what arrives waits here, bounded, and goes as the
// next batch: a "progress" event replaces the one waiting before it (the page
// only shows the latest), error lines keep the newest ENGINE_STDERR_TAIL,
// other engine events the newest kFeedEventsWaiting, each kind within a byte
// budget; status changes are all kept. What is dropped is counted, and the
// next batch begins with one "[protocolo]" line saying how much. Events that
// wait keep their order, the latest progress standing where it arrived.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/concurrency.h"
#include "framework/app.h"
#include "launcher/sidecar/engine_client.h"

namespace vessmark::launcher {

inline constexpr std::size_t kFeedEventsWaiting = 256;
// Bytes of JSON text that waiting lines, and waiting events, may hold each.
inline constexpr std::size_t kFeedBytesWaiting = 4 * 1024 * 1024;
// The most events, and bytes of JSON text, that one batch carries.
inline constexpr std::size_t kFeedBatchEvents = 512;
inline constexpr std::size_t kFeedBatchBytes = 1024 * 1024;
// A page that has not answered a batch within this is taken to be gone with
// it (closed, crashed): the next event is sent anew.
inline constexpr auto kFeedAnswerWait = std::chrono::seconds(10);
// The least time from one batch to the next when the feed has a timer.
inline constexpr auto kFeedBatchGap = std::chrono::milliseconds(16);
inline constexpr std::string_view kFeedDroppedTemplate =
    "[protocolo] omitidos mientras la pagina estaba ocupada: {} lineas y {} eventos del motor";

using PageBatch = std::vector<framework::App::PageEvent>;
// Hands a batch to the page; `done` must run once the page has taken it.
using PageDeliver = std::function<void(PageBatch batch, std::function<void()> done)>;
// Runs `task` once after `delay` from any thread; false when it cannot.
using PageTimer = std::function<bool(std::chrono::milliseconds delay, std::function<void()> task)>;

class EnginePageFeed : public std::enable_shared_from_this<EnginePageFeed> {
 public:
  // Without a timer a batch goes as soon as the page has answered the last.
  static std::shared_ptr<EnginePageFeed> create(PageDeliver deliver, PageTimer timer = {});

  void push(std::string_view event, EnginePayload payload);

  struct Stats {
    std::uint64_t pushed = 0;
    std::uint64_t delivered = 0;        // events handed to the page
    std::uint64_t replaced = 0;         // progress events replaced by a newer one
    std::uint64_t dropped_lines = 0;
    std::uint64_t dropped_events = 0;
  };
  Stats stats() const;

 private:
  EnginePageFeed(PageDeliver deliver, PageTimer timer) : deliver_(std::move(deliver)), timer_(std::move(timer)) {}

  struct Waiting {
    std::uint64_t seq = 0;
    std::string_view event;  // one of the kEventSidecar… names
    std::string payload;
  };
  // Waiting events of one kind, oldest first; the oldest go beyond the limits.
  struct Queue {
    std::size_t max_items = SIZE_MAX;
    std::size_t max_bytes = SIZE_MAX;
    std::deque<Waiting> items;
    std::size_t bytes = 0;
    std::uint64_t dropped = 0;  // since the last report
    void add(Waiting item);
  };

  // A batch taken under the lock; the waiting progress is written as text
  // after it is let go, into the slot `progress_at`.
  struct Taken {
    PageBatch batch;
    std::optional<EnginePayload> progress;
    std::size_t progress_at = 0;
  };
  bool waiting_locked() const;
  Taken take_batch_locked();
  // How long the next batch must still wait; zero when it may go now or
  // nothing waits.
  std::chrono::milliseconds gap_left_locked() const;
  // Has the timer send the next batch after `delay`; false for no delay or
  // when the timer cannot.
  bool send_later(std::chrono::milliseconds delay);
  // Sends batches while the page answers at once; returns when one is out.
  void send();
  void page_done(std::uint64_t batch);

  PageDeliver deliver_;
  PageTimer timer_;
  mutable std::mutex mutex_;
  std::uint64_t next_seq_ = 0;
  Stats stats_;
  Queue statuses_;
  Queue lines_{ENGINE_STDERR_TAIL, kFeedBytesWaiting};
  Queue events_{kFeedEventsWaiting, kFeedBytesWaiting};
  std::optional<std::uint64_t> progress_seq_;
  std::optional<EnginePayload> progress_;
  bool in_flight_ = false;   // a batch is with the page, or about to go
  bool sending_ = false;     // a thread is inside send()
  bool answered_ = false;    // the page answered while send() ran
  std::uint64_t batches_ = 0;
  std::uint64_t awaiting_ = 0;  // the batch whose answer counts; 0: none
  MonotonicClock::time_point sent_at_{};
};

}  // namespace vessmark::launcher
