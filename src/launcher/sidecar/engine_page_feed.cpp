/*
 * Gathers engine events pushed from any thread into batches that go to the page one at a time.
 * push() puts each event under mutex_ into the progress slot or one of three bounded queues, then
 * either leaves it for the batch already out or starts send(). send() takes items in sequence
 * order, hands them to deliver_, and loops only while the page answers inside that call.
 * page_done() resumes sending when the answer comes later, and send_later() defers through the
 * timer until kFeedBatchGap has passed since sent_at_. Callbacks hold weak pointers, so a feed
 * freed meanwhile simply stops.
 */
#include "launcher/sidecar/engine_page_feed.h"

#include <utility>

namespace vessmark::launcher {

namespace {

// True only for a JSON object whose "event" member is the string "progress"; a payload without
// JSON, or of any other shape, is an ordinary event.
bool is_progress(const EnginePayload& payload) {
  const Json* value = payload.json();
  if (!value || !value->is_object()) return false;
  auto it = value->find("event");
  return it != value->end() && it->is_string() && it->get_ref<const std::string&>() == "progress";
}

// Unknown names become kEventSidecarEvent, so every Waiting::event views one of the three constant
// names and never caller memory.
std::string_view known_event(std::string_view event) {
  for (std::string_view name : {kEventSidecarStatus, kEventSidecarEvent, kEventSidecarStderr})
    if (event == name) return name;
  return kEventSidecarEvent;
}

}  // namespace

void EnginePageFeed::Queue::add(Waiting item) {
  bytes += item.payload.size();
  items.push_back(std::move(item));
  // Drops from the front, oldest first. The byte limit never empties the queue, so a single item
  // above max_bytes still stays; e.g. with max_items 256 and 256 waiting, one more drops the front
  // and sets dropped to 1.
  while (items.size() > max_items || (bytes > max_bytes && items.size() > 1)) {
    bytes -= items.front().payload.size();
    items.pop_front();
    ++dropped;
  }
}

std::shared_ptr<EnginePageFeed> EnginePageFeed::create(PageDeliver deliver, PageTimer timer) {
  // Plain new because the constructor is private; ownership by shared_ptr is what weak_from_this()
  // in the callbacks needs.
  return std::shared_ptr<EnginePageFeed>(new EnginePageFeed(std::move(deliver), std::move(timer)));
}

std::chrono::milliseconds EnginePageFeed::gap_left_locked() const {
  // Zero without a timer, before the first batch, or with nothing waiting; e.g. 5 ms after
  // sent_at_ the wait is 11 ms.
  if (!timer_ || batches_ == 0 || !waiting_locked()) return std::chrono::milliseconds(0);
  const auto since = monotonic_clock().now() - sent_at_;
  if (since >= kFeedBatchGap) return std::chrono::milliseconds(0);
  // Rounded up, so that the timer never fires before the gap is over.
  return std::chrono::ceil<std::chrono::milliseconds>(kFeedBatchGap - since);
}

bool EnginePageFeed::send_later(std::chrono::milliseconds delay) {
  // A zero delay skips the timer so the caller sends at once; the task holds only a weak pointer
  // and does nothing if the feed is gone.
  return delay.count() > 0 && timer_(delay, [weak = weak_from_this()] {
           if (auto self = weak.lock()) self->send();
         });
}

void EnginePageFeed::push(std::string_view event, EnginePayload payload) {
  const std::string_view name = known_event(event);
  // Written before the lock, so that pushes of several threads overlap.
  std::string text;
  // Progress stays an unserialised payload until it is sent, because a newer one may replace it
  // before then.
  const bool progress = name == kEventSidecarEvent && is_progress(payload);
  if (!progress) text = payload.text();
  std::optional<EnginePayload> replaced;  // freed once the lock is let go
  std::chrono::milliseconds gap{0};
  {
    std::lock_guard lock(mutex_);
    ++stats_.pushed;
    const std::uint64_t seq = next_seq_++;
    if (progress) {
      if (progress_) ++stats_.replaced;
      replaced.swap(progress_);
      progress_.emplace(std::move(payload));
      progress_seq_ = seq;
    } else {
      Queue& queue = name == kEventSidecarStatus ? statuses_ : name == kEventSidecarStderr ? lines_ : events_;
      queue.add(Waiting{seq, name, std::move(text)});
    }
    if (in_flight_) {
      // awaiting_ 0 with a batch in flight means its answer already came and a timer is due to
      // send; only a page silent past kFeedAnswerWait is given up on.
      if (sending_ || awaiting_ == 0 || monotonic_clock().now() - sent_at_ < kFeedAnswerWait) return;
      awaiting_ = 0;  // its answer, should it still come, no longer counts
    }
    // A batch that must wait is in flight from here until the timer sends it.
    in_flight_ = true;
    gap = gap_left_locked();
  }
  // Outside the lock, since deliver_ may call back into page_done() on this same thread.
  if (!send_later(gap)) send();
}

EnginePageFeed::Stats EnginePageFeed::stats() const {
  std::lock_guard lock(mutex_);
  Stats out = stats_;
  // Adds drops not yet reported in a batch, so the totals already include them.
  out.dropped_lines += lines_.dropped;
  out.dropped_events += events_.dropped;
  return out;
}

bool EnginePageFeed::waiting_locked() const {
  return progress_ || !statuses_.items.empty() || !lines_.items.empty() || !events_.items.empty();
}

EnginePageFeed::Taken EnginePageFeed::take_batch_locked() {
  Taken taken;
  PageBatch& batch = taken.batch;
  std::size_t bytes = 0;
  // The drop report leads the batch and counts toward kFeedBatchEvents but not toward
  // kFeedBatchBytes.
  if (lines_.dropped || events_.dropped) {
    const std::string report =
        fill_template(kFeedDroppedTemplate, {std::to_string(lines_.dropped), std::to_string(events_.dropped)});
    batch.push_back({std::string(kEventSidecarStderr), Json{{"line", report}}.dump()});
    stats_.dropped_lines += std::exchange(lines_.dropped, 0);
    stats_.dropped_events += std::exchange(events_.dropped, 0);
  }
  // Picks the lowest seq among the three queue fronts and the progress slot, so the batch keeps
  // arrival order; bytes are checked before each item, so the last one may carry the batch past
  // kFeedBatchBytes.
  while (batch.size() < kFeedBatchEvents && bytes < kFeedBatchBytes) {
    Queue* oldest = nullptr;
    for (Queue* queue : {&statuses_, &lines_, &events_})
      if (!queue->items.empty() && (!oldest || queue->items.front().seq < oldest->items.front().seq))
        oldest = queue;
    if (progress_ && (!oldest || *progress_seq_ < oldest->items.front().seq)) {
      taken.progress_at = batch.size();
      // The slot stays empty here; send() writes the progress text into it after the lock is let
      // go.
      batch.push_back({std::string(kEventSidecarEvent), {}});
      taken.progress.swap(progress_);
      progress_seq_.reset();
      continue;
    }
    if (!oldest) break;
    Waiting& next = oldest->items.front();
    oldest->bytes -= next.payload.size();
    bytes += next.payload.size();
    batch.push_back({std::string(next.event), std::move(next.payload)});
    oldest->items.pop_front();
  }
  stats_.delivered += batch.size();
  return taken;
}

void EnginePageFeed::send() {
  for (;;) {
    Taken taken;
    std::uint64_t batch = 0;
    {
      std::lock_guard lock(mutex_);
      if (!waiting_locked()) {
        in_flight_ = false;
        return;
      }
      taken = take_batch_locked();
      sending_ = true;
      answered_ = false;
      // Each batch gets a new number; page_done() ignores answers carrying any other.
      batch = awaiting_ = ++batches_;
      sent_at_ = monotonic_clock().now();
    }
    if (taken.progress) taken.batch[taken.progress_at].payload_json = taken.progress->text();
    deliver_(std::move(taken.batch), [weak = weak_from_this(), batch] {
      if (auto self = weak.lock()) self->page_done(batch);
    });
    std::chrono::milliseconds gap{0};
    {
      std::lock_guard lock(mutex_);
      sending_ = false;
      if (!answered_) return;  // the page answers later, and page_done() goes on
      gap = gap_left_locked();
    }
    // A zero gap sends the next batch in this same loop; otherwise the timer does.
    if (send_later(gap)) return;
  }
}

void EnginePageFeed::page_done(std::uint64_t batch) {
  std::chrono::milliseconds gap{0};
  {
    std::lock_guard lock(mutex_);
    // Batch numbers start at 1, so an answer after the timeout cleared awaiting_ never matches and
    // is ignored.
    if (batch != awaiting_) return;
    awaiting_ = 0;
    if (sending_) {
      answered_ = true;  // the loop in send() goes on
      return;
    }
    gap = gap_left_locked();
  }
  if (!send_later(gap)) send();
}

}  // namespace vessmark::launcher
