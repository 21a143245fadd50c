#include "launcher/sidecar/engine_readers.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "base/utf8.h"

namespace vessmark::launcher {

namespace {

// How often the end path looks whether a stop made its engine old while it
// waits for an engine that closed its output but still runs.
constexpr auto kEndWaitSlice = std::chrono::milliseconds(200);

void emit_stderr_line(const EngineShared& shared, std::string line) {
  if (shared.emit) shared.emit(kEventSidecarStderr, Json{{"line", std::move(line)}});
}

// A line as read: without a carriage return before its line feed, and UTF-8.
Result<std::optional<std::string>> finish_line(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!utf8::is_valid_utf8(line)) return Error(std::string(kInvalidUtf8Text));
  return std::optional<std::string>(std::move(line));
}

}  // namespace

void EngineStderrEnd::mark() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  cv_.notify_all();
}

bool EngineStderrEnd::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, limit, [&] { return ended_; });
}

Result<std::optional<std::string>> EngineLineReader::next() {
  for (;;) {
    const auto at = pending_.find('\n', scanned_);
    if (at != std::string::npos) {
      std::string line = pending_.substr(0, at);
      pending_.erase(0, at + 1);
      scanned_ = 0;
      return finish_line(std::move(line));
    }
    scanned_ = pending_.size();
    if (eof_) {
      if (pending_.empty()) return std::optional<std::string>();
      std::string line = std::move(pending_);
      pending_.clear();
      scanned_ = 0;
      return finish_line(std::move(line));
    }
    char buffer[ENGINE_PIPE_BUFFER];
    VM_TRY_ASSIGN(std::size_t n, pipe_.read(buffer, sizeof buffer));
    if (n == 0) eof_ = true;
    pending_.append(buffer, n);
  }
}

std::string engine_end_message(std::optional<int> exit_code, const std::deque<std::string>& tail) {
  std::string joined;
  std::size_t taken = 0;
  for (auto it = tail.rbegin(); it != tail.rend() && taken < ENGINE_EXIT_TAIL; ++it, ++taken) {
    if (taken > 0) joined += " | ";
    joined += *it;
  }
  std::optional<std::int64_t> code;
  if (exit_code) code = *exit_code;
  return fill_template(kEngineEndedTemplate, {optional_value_text(code), joined});
}

void read_engine_stdout(std::shared_ptr<EngineShared> shared, PipeReader out, std::uint64_t generation,
                        std::shared_ptr<EngineStderrEnd> stderr_end) {
  auto current = [&] { return shared->start_generation.load() == generation; };
  EngineLineReader reader(std::move(out));
  for (;;) {
    auto next = reader.next();
    if (!next.ok()) {
      emit_stderr_line(*shared, std::string(kProtocolReadFailedPrefix) + next.error().message());
      break;
    }
    if (!next.value()) break;
    if (!current()) return;
    EngineOutputLine line = classify_engine_output_line(**next);
    switch (line.kind) {
      case EngineOutputLine::Kind::blank:
      case EngineOutputLine::Kind::other:
        break;
      case EngineOutputLine::Kind::unreadable:
        emit_stderr_line(*shared, std::string(kProtocolUnreadableLinePrefix) + line.text);
        break;
      case EngineOutputLine::Kind::reply: {
        std::optional<EngineReplySender> waiter;
        if (line.id >= 0) {
          std::lock_guard lock(shared->pending_replies_lock);
          auto it = shared->pending_replies.find(static_cast<std::uint64_t>(line.id));
          if (it != shared->pending_replies.end()) {
            waiter.emplace(std::move(it->second));
            shared->pending_replies.erase(it);
          }
        }
        if (waiter) waiter->send(decode_engine_reply(line.value));
        break;
      }
      case EngineOutputLine::Kind::event:
        if (line.event == kEventGameStarted) shared->game_running.store(true);
        if (line.event == kEventGameExit) shared->game_running.store(false);
        if (shared->emit) shared->emit(kEventSidecarEvent, line.value);
        break;
    }
  }

  // The engine's output has ended.
  if (!current()) return;
  shared->game_running.store(false);
  std::unique_ptr<EngineChild> child;
  {
    std::lock_guard lock(shared->engine_child_lock);
    if (!current()) return;
    child.swap(shared->engine_child);
  }
  // Only a stop takes the handle out otherwise, and it makes the engine old
  // first; without one the exit code is unknown.
  Result<std::optional<ExitStatus>> ended = std::optional<ExitStatus>(ExitStatus{});
  if (child) {
    for (;;) {
      ended = child->process().wait_for(kEndWaitSlice);
      if (!ended.ok() || ended.value()) break;
      // A stop meanwhile found no process to end: releasing it here does.
      if (!current()) return;
    }
    child.reset();
  }
  std::string message;
  if (ended.ok()) {
    if (stderr_end) stderr_end->wait_for(kStderrDrainWait);
    std::deque<std::string> tail;
    {
      std::lock_guard lock(shared->stderr_tail_lock);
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
    fail_pending_requests_locked(*shared, message);
  }
  {
    std::lock_guard lock(shared->input_pipe_lock);
    if (!current()) return;
    shared->input_pipe.reset();
  }
  EngineStatus status = EngineFailed{message, engine_candidate_texts(*shared)};
  {
    std::lock_guard lock(shared->current_status_lock);
    if (!current()) return;
    shared->current_status = status;
  }
  if (shared->emit) shared->emit(kEventSidecarStatus, engine_status_event(status));
}

void read_engine_stderr(std::shared_ptr<EngineShared> shared, PipeReader err, std::uint64_t generation,
                        std::shared_ptr<EngineStderrEnd> stderr_end) {
  struct MarkEnd {
    EngineStderrEnd* end;
    ~MarkEnd() {
      if (end) end->mark();
    }
  } mark_end{stderr_end.get()};
  EngineLineReader reader(std::move(err));
  for (;;) {
    auto next = reader.next();
    if (!next.ok() || !next.value()) return;
    if (shared->start_generation.load() != generation) return;
    std::string line = std::move(**next);
    {
      std::lock_guard lock(shared->stderr_tail_lock);
      shared->stderr_tail.push_back(line);
      while (shared->stderr_tail.size() > ENGINE_STDERR_TAIL) shared->stderr_tail.pop_front();
    }
    emit_stderr_line(*shared, std::move(line));
  }
}

}  // namespace vessmark::launcher
