/*
 * Runs the two reader tasks of one engine start and decides what the end of its output means. Each
 * task pulls items from an EngineLineReader, which splits the pipe into lines while watching the
 * run's stop and exit descriptors. Standard output lines go to a waiting reply or to shared.emit;
 * error lines are redacted, kept in the tail and emitted. When standard output ends,
 * end_of_output() reaps or ends the process, builds the end message from the error tail, fails the
 * pending requests, drops the input pipe and publishes a failed status. Each shared step checks
 * start_generation first, so a newer start or a stop silences an old run.
 */
#include "launcher/sidecar/engine_readers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/fd_io.h"
#include "base/os_error.h"
#include "base/utf8.h"

namespace vessmark::launcher {

namespace {

// How often a wait for the engine's end looks at the process again.
constexpr auto kEndWaitSlice = std::chrono::milliseconds(20);

void emit_stderr_line(const EngineShared& shared, std::string line) {
  if (shared.emit) shared.emit(kEventSidecarStderr, Json{{"line", std::move(line)}});
}

EngineLineReader::Watch watch_of(const std::shared_ptr<EngineRun>& run) {
  if (!run) return {};
  return {run->stop.fd(), run->exited.get()};
}

// One line of standard output: a reply to its waiter, an event to the page.
void route_line(EngineShared& shared, std::uint64_t generation, std::string_view text) {
  // Blank and other lines are dropped silently; an unreadable one reaches the page redacted,
  // behind a prefix.
  EngineOutputLine line = classify_engine_output_line(text);
  switch (line.kind) {
    case EngineOutputLine::Kind::blank:
    case EngineOutputLine::Kind::other:
      return;
    case EngineOutputLine::Kind::unreadable:
      emit_stderr_line(shared, std::string(kProtocolUnreadableLinePrefix) + redact_token_values(line.text));
      return;
    case EngineOutputLine::Kind::reply: {
      std::optional<EngineReplySender> waiter;
      // A negative id matches no request; the waiter is taken out under the lock and answered
      // after it is let go.
      if (line.id >= 0) {
        std::lock_guard lock(shared.pending_replies_lock);
        auto it = shared.pending_replies.find(static_cast<std::uint64_t>(line.id));
        if (it != shared.pending_replies.end()) {
          waiter.emplace(std::move(it->second));
          shared.pending_replies.erase(it);
        }
      }
      // A reply whose id has no waiter is dropped.
      if (waiter) waiter->send(decode_engine_reply(line.value));
      return;
    }
    case EngineOutputLine::Kind::event:
      if (line.event == kEventGameStarted) {
        shared.game_running.store(true);
        // A stop that came meanwhile has ended the game with the engine.
        if (shared.start_generation.load() != generation) shared.game_running.store(false);
      }
      if (line.event == kEventGameExit) shared.game_running.store(false);
      // Token values are redacted before the event leaves for the page.
      redact_token_members(line.value);
      if (shared.emit) shared.emit(kEventSidecarEvent, std::move(line.value));
      return;
  }
}

enum class EndWait { ended, running, stopped };

// Waits up to `limit` for the engine process to end, or for a stop.
EndWait wait_for_end(const ChildProcess& process, const EngineRun* run, std::chrono::seconds limit) {
  // A failing try_wait counts as ended. Each pass sleeps at most kEndWaitSlice, waking early when
  // the exit or stop descriptor turns readable; without a run both slots hold -1.
  const auto deadline = monotonic_clock().now() + limit;
  for (;;) {
    auto status = process.try_wait();
    if (!status.ok() || status.value()) return EndWait::ended;
    if (run && run->stop.raised()) return EndWait::stopped;
    const auto now = monotonic_clock().now();
    if (now >= deadline) return EndWait::running;
    pollfd fds[2] = {{run ? run->exited.get() : -1, POLLIN, 0}, {run ? run->stop.fd() : -1, POLLIN, 0}};
    (void)poll_until(fds, std::min<MonotonicClock::time_point>(deadline, now + kEndWaitSlice));
  }
}

// The end of the engine's standard output: the engine is gone, or is ended
// now; the waiting requests fail and the status becomes failed.
void end_of_output(const std::shared_ptr<EngineShared>& shared, std::uint64_t generation,
                   const std::shared_ptr<EngineRun>& run) {
  // Checked again under each lock below, since a stop may change start_generation at any moment.
  auto current = [&] { return shared->start_generation.load() == generation; };
  if (!current()) return;
  shared->game_running.store(false);
  std::optional<ChildProcess> child;
  {
    std::lock_guard lock(shared->engine_child_lock);
    if (!current()) return;
    // With the handle taken out, a later stop finds no process to end here.
    child.swap(shared->engine_child);
  }
  // Only a stop takes the handle out otherwise, and it makes the engine old
  // first; without one the exit code is unknown.
  Result<std::optional<ExitStatus>> ended = std::optional<ExitStatus>(ExitStatus{});
  if (child) {
    const EndWait waited = wait_for_end(*child, run.get(), std::chrono::seconds(ENGINE_END_WAIT_SECS));
    // A stop meanwhile found no process to end: releasing it here does.
    if (waited == EndWait::stopped) return;
    if (waited == EndWait::running) {
      ended = child->stop();
      // A stop during the ending makes the run old, so nothing more is reported.
      if (run && run->stop.raised()) return;
    } else {
      ended = child->try_wait();
    }
    // An ok result without a status means the process still ran after stop().
    if (ended.ok() && !ended.value())
      ended = Error("the process did not end within " + std::to_string(ENGINE_STOP_WAIT_SECS) + " s");
    child.reset();
  }
  std::string message;
  if (ended.ok()) {
    // Lets the stderr reader finish, so its last lines are in the tail before the message quotes
    // them.
    if (run) run->wait_stderr_end(kStderrDrainWait);
    std::deque<std::string> tail;
    {
      std::lock_guard lock(shared->stderr_tail_lock);
      // Copied under the lock, since the stderr reader may still be appending.
      tail = shared->stderr_tail;
    }
    message = engine_end_message(ended.value()->code, tail);
  } else {
    message = fill_template(kEngineEndUnknownTemplate, {ended.error().message()});
  }
  if (!current()) return;
  {
    std::lock_guard lock(shared->pending_replies_lock);
    if (!current()) return;
    // Pending requests fail with the same message the status carries.
    fail_pending_requests_locked(*shared, message);
  }
  {
    std::lock_guard lock(shared->input_pipe_lock);
    if (!current()) return;
    // Releases the pipe to the ended engine's standard input.
    shared->input_pipe.reset();
  }
  EngineStatus status = EngineFailed{message, engine_candidate_texts(*shared)};
  {
    std::lock_guard lock(shared->current_status_lock);
    if (!current()) return;
    shared->current_status = status;
  }
  // Emitted outside every lock.
  if (shared->emit) shared->emit(kEventSidecarStatus, engine_status_event(status));
}

}  // namespace

// ---------------------------------------------------------------- lines

Result<EngineLineReader::Item> EngineLineReader::next() {
  for (;;) {
    // Searching from scanned_ keeps bytes already searched from being searched again after each
    // fill.
    const std::size_t from = std::max(head_, scanned_);
    const char* data = buffer_.data();
    const void* found = from < buffer_.size() ? std::memchr(data + from, '\n', buffer_.size() - from) : nullptr;
    if (found) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      const std::size_t begin = head_;
      head_ = scanned_ = at + 1;
      if (skipping_) {
        skipping_ = false;  // the end of a line that was too long
        continue;
      }
      std::size_t length = at - begin;
      // E.g. "ab\r\n" from 0: the feed is at 3, length 3, trimmed to 2.
      if (length > 0 && data[at - 1] == '\r') --length;
      // A whole line found in one read may still be too long: it is reported without entering
      // skipping_.
      if (length > ENGINE_MAX_LINE) return too_long(begin, length);
      return finish(begin, length);
    }
    scanned_ = buffer_.size();
    const std::size_t held = buffer_.size() - head_;
    // While skipping, bytes are thrown away as they come; otherwise a partial line past the limit
    // is reported once and the rest skipped up to its line feed.
    if (skipping_) {
      buffer_.clear();
      head_ = scanned_ = 0;
    } else if (held > ENGINE_MAX_LINE + 1) {  // + 1: a carriage return may come before the line feed
      Item item = too_long(head_, held);
      skipping_ = true;
      buffer_.clear();
      head_ = scanned_ = 0;
      return item;
    }
    if (eof_) {
      // A last line without a line feed is returned once; the next call finds head_ at the end and
      // returns end.
      if (skipping_ || head_ == buffer_.size()) return Item{Item::Kind::end, {}};
      const std::size_t begin = head_;
      std::size_t length = held;
      head_ = scanned_ = buffer_.size();
      if (buffer_[begin + length - 1] == '\r') --length;
      if (length > ENGINE_MAX_LINE) return too_long(begin, length);
      return finish(begin, length);
    }
    VM_TRY_ASSIGN(Fill filled, fill());
    if (filled == Fill::stopped) return Item{Item::Kind::stopped, {}};
    // End only marks eof_, so the next pass still returns the partial line left in the buffer.
    if (filled == Fill::end) eof_ = true;
  }
}

Result<EngineLineReader::Fill> EngineLineReader::fill() {
  if (pipe_.fd() < 0) return os_error(EBADF);
  // Moves the unread part to the front before reading more, keeping scanned_ relative to head_.
  if (head_ > 0) {
    buffer_.erase(0, head_);
    scanned_ -= head_;
    head_ = 0;
  }
  // What a line that was too long left behind is given back.
  if (buffer_.capacity() > 64 * ENGINE_PIPE_BUFFER && buffer_.size() * 4 < buffer_.capacity()) buffer_.shrink_to_fit();
  for (;;) {
    // After the exit, reading stops once kPipeDrainAfterExit bytes have been taken, so a
    // descendant holding the pipe open cannot keep the reader going.
    if (exited_ && drained_ >= kPipeDrainAfterExit) return Fill::end;
    pollfd fds[3] = {{pipe_.fd(), POLLIN, 0},
                     {watch_.stop_fd, POLLIN, 0},
                     {exited_ ? -1 : watch_.exit_fd, POLLIN, 0}};
    std::optional<MonotonicClock::time_point> deadline;
    // A deadline of now makes the poll return at once.
    if (exited_) deadline = monotonic_clock().now();  // only what is there now
    VM_TRY_ASSIGN(bool ready, poll_until(fds, deadline));
    // A stop wins over data that is ready at the same moment.
    if (fds[1].revents) return Fill::stopped;
    // Once seen, the exit descriptor is left out of later polls.
    if (fds[2].revents) exited_ = true;
    if (fds[0].revents) {
      const std::size_t before = buffer_.size();
      buffer_.resize(before + ENGINE_PIPE_BUFFER);
      auto n = read_some_fd(pipe_.fd(), buffer_.data() + before, ENGINE_PIPE_BUFFER);
      // Shrinks back to the bytes actually read, on error too, so the buffer holds only real data.
      buffer_.resize(before + (n.ok() ? n.value() : 0));
      if (!n.ok()) return std::move(n).error();
      // Zero bytes: every writer has closed the pipe.
      if (n.value() == 0) return Fill::end;
      if (exited_) drained_ += n.value();
      return Fill::more;
    }
    // Not ready is possible only with the immediate poll after the exit.
    if (!ready) return Fill::end;  // the engine has ended and its pipe is empty
  }
}

// Strict text fails the whole read on invalid UTF-8; lossy text replaces the bad sequences.
Result<EngineLineReader::Item> EngineLineReader::finish(std::size_t begin, std::size_t length) {
  std::string line(buffer_, begin, length);
  if (!utf8::is_valid_utf8(line)) {
    if (text_ == Text::strict) return Error(std::string(kInvalidUtf8Text));
    line = utf8::decode_lossy(line);
  }
  return Item{Item::Kind::line, std::move(line)};
}

EngineLineReader::Item EngineLineReader::too_long(std::size_t begin, std::size_t length) const {
  const std::string_view line(buffer_.data() + begin, length);
  std::size_t cut = std::min(length, ENGINE_LONG_LINE_QUOTE);
  // Not inside a character (a character is at most four bytes).
  for (int back = 0; back < 3 && cut > 0 && !utf8::is_char_boundary(line, cut); ++back) --cut;
  return Item{Item::Kind::too_long, utf8::decode_lossy(line.substr(0, cut))};
}

std::string engine_end_message(std::optional<int> exit_code, const std::deque<std::string>& tail) {
  std::string joined;
  std::size_t taken = 0;
  // Walks the tail from its end, newest first, taking at most ENGINE_EXIT_TAIL lines; e.g. tail a,
  // b, c with a limit of 2 gives "c | b".
  for (auto it = tail.rbegin(); it != tail.rend() && taken < ENGINE_EXIT_TAIL; ++it, ++taken) {
    if (taken > 0) joined += " | ";
    joined += *it;
  }
  std::optional<std::int64_t> code;
  // Widened to int64 for optional_value_text; no code stays nullopt.
  if (exit_code) code = *exit_code;
  return fill_template(kEngineEndedTemplate, {optional_value_text(code), joined});
}

// ---------------------------------------------------------------- readers

void read_engine_stdout(std::shared_ptr<EngineShared> shared, PipeReader out, std::uint64_t generation,
                        std::shared_ptr<EngineRun> run) {
  auto current = [&] { return shared->start_generation.load() == generation; };
  EngineLineReader reader(std::move(out), EngineLineReader::Text::strict, watch_of(run));
  for (;;) {
    auto next = reader.next();
    // A read failure is shown as an error line and then handled as the end of output, so
    // end_of_output() still runs.
    if (!next.ok()) {
      emit_stderr_line(*shared, std::string(kProtocolReadFailedPrefix) + next.error().message());
      break;
    }
    // A stop returns without the end handling.
    if (next->kind == EngineLineReader::Item::Kind::stopped) return;
    if (next->kind == EngineLineReader::Item::Kind::end) break;
    // Checked after each item, so no line of an old run is routed.
    if (!current()) return;
    if (next->kind == EngineLineReader::Item::Kind::too_long) {
      emit_stderr_line(*shared, std::string(kProtocolLongLinePrefix) + redact_token_values(next->text));
      continue;
    }
    route_line(*shared, generation, next->text);
  }
  end_of_output(shared, generation, run);
}

void read_engine_stderr(std::shared_ptr<EngineShared> shared, PipeReader err, std::uint64_t generation,
                        std::shared_ptr<EngineRun> run) {
  // Marks the stderr end on every return path, which ends the wait in end_of_output().
  struct MarkEnd {
    EngineRun* run;
    ~MarkEnd() {
      if (run) run->mark_stderr_end();
    }
  } mark_end{run.get()};
  EngineLineReader reader(std::move(err), EngineLineReader::Text::lossy, watch_of(run));
  for (;;) {
    auto next = reader.next();
    if (!next.ok() || next->kind == EngineLineReader::Item::Kind::end ||
        next->kind == EngineLineReader::Item::Kind::stopped)
      return;
    if (shared->start_generation.load() != generation) return;
    if (next->kind == EngineLineReader::Item::Kind::too_long) {
      emit_stderr_line(*shared, std::string(kProtocolLongLinePrefix) + redact_token_values(next->text));
      continue;
    }
    // Redacted once; the same text is kept in the tail and shown on the page.
    std::string line = redact_token_values(next->text);
    keep_stderr_line(*shared, line);
    emit_stderr_line(*shared, std::move(line));
  }
}

}  // namespace vessmark::launcher
