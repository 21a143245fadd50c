/*
 * Builds and runs the launcher's link to its engine process: the shared state with default sinks,
 * the search for the engine executable, status recording, a bounded tail of error lines, stopping,
 * and sending numbered requests. EngineShared is the state the client and its output readers
 * share, and each of its locks guards the field after it. A request registers a reply sender in
 * pending_replies, writes its line while holding input_pipe_lock, and then waits for the reply
 * without the lock. A stop takes out the run, the pipe and the child in that order, and then fails
 * every waiting request with a sidecar-down error, so no sender is left waiting.
 */
#include "launcher/sidecar/engine_client.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/executable_path.h"
#include "base/utf8.h"
#include "config/built_in_config.h"
#include "launcher/sidecar/engine_page_feed.h"

namespace vessmark::launcher {

namespace {

// The default log sink: the newline is added here, and the flush puts each "[motor]" line out
// before the call returns.
void write_to_stderr(std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

// A client made without an emit sink drops every event here.
void emit_event(const EngineShared& shared, std::string_view event, EnginePayload payload) {
  if (shared.emit) shared.emit(event, std::move(payload));
}

// Copying the pointer under run_lock lets the caller keep the run alive after a stop has swapped
// it out of shared.run.
std::shared_ptr<EngineRun> current_run(EngineShared& shared) {
  std::lock_guard lock(shared.run_lock);
  return shared.run;
}

LauncherError sidecar_down(std::string message) {
  return launcher_error_new_owned(kSidecarDownCode, std::move(message));
}

}  // namespace

EnginePayload::operator OrderedJson() const {
  return std::visit([](const auto& value) { return OrderedJson(value); }, value_);
}

// Indent -1 gives compact text, and the replace handler turns invalid UTF-8 in strings into U+FFFD
// instead of throwing.
std::string EnginePayload::text() const {
  return std::visit(
      [](const auto& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }, value_);
}

void EngineRun::mark_stderr_end() {
  std::lock_guard lock(mutex_);
  stderr_ended_ = true;
  cv_.notify_all();
}

// The predicate form returns true at once if the end was marked before the call, and false only
// when `limit` passes unmarked.
bool EngineRun::wait_stderr_end(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, limit, [&] { return stderr_ended_; });
}

std::shared_ptr<EngineClient> new_engine_state(EngineClientOptions options) {
  auto client = std::make_shared<EngineClient>();
  client->shared = std::make_shared<EngineShared>();
  client->shared->emit = std::move(options.emit);
  // Empty options fall back to the standard error stream and to engine_candidates; an empty emit
  // stays empty, so events are dropped.
  client->shared->log = options.log ? std::move(options.log) : EngineLogSink(write_to_stderr);
  client->shared->candidates = options.candidates ? std::move(options.candidates) : EngineCandidates(engine_candidates);
  return client;
}

EngineEventSink engine_page_sink(const framework::App& app) {
  // The sink captures the feed, so the feed lives as long as any copy of the sink; a failed
  // emit_batch_to is ignored, and the scheduler reports whether the delayed task was posted.
  auto feed = EnginePageFeed::create(
      [app](PageBatch batch, std::function<void()> done) {
        (void)app.emit_batch_to(std::string(config::LAUNCHER_VIEW_LABEL), std::move(batch), std::move(done));
      },
      [app](std::chrono::milliseconds delay, std::function<void()> task) {
        return app.loop().post_delayed(delay, std::move(task)).ok();
      });
  return [feed](std::string_view event, EnginePayload payload) { feed->push(event, std::move(payload)); };
}

std::shared_ptr<EngineClient> new_engine_state(const framework::App& app) {
  EngineClientOptions options;
  options.emit = engine_page_sink(app);
  return new_engine_state(std::move(options));
}

// ---------------------------------------------------------------- locating

std::vector<std::filesystem::path> engine_candidates_for(EngineNaming naming,
                                                         const std::optional<std::filesystem::path>& executable,
                                                         const std::optional<std::filesystem::path>& build_folder) {
  // Example on Linux with executable /opt/v/vessmark: /opt/v/vessmark-sidecar, then
  // /opt/v/vessmark-sidecar-x86_64-unknown-linux-gnu, then
  // <build>/binaries/vessmark-sidecar-x86_64-unknown-linux-gnu if a build folder is given.
  const bool windows = naming == EngineNaming::windows;
  const std::string_view plain = windows ? kEngineWindowsFileName : kEngineFileName;
  const std::string_view target = windows ? kEngineWindowsTargetFileName : kEngineTargetFileName;
  std::vector<std::filesystem::path> out;
  // A bare file name has no parent path and adds no candidates beside the program.
  if (executable && executable->has_parent_path()) {
    const auto folder = executable->parent_path();
    out.push_back(folder / plain);
    out.push_back(folder / target);
  }
  if (build_folder) out.push_back(*build_folder / kEngineBuildSubfolder / target);
  return out;
}

std::vector<std::filesystem::path> engine_candidates() {
  std::optional<std::filesystem::path> executable;
  // When the program's own path cannot be found, only the build-folder candidate, if any, is left.
  if (auto exe = current_executable_path(); exe.ok()) executable = std::move(exe).value();
  std::optional<std::filesystem::path> build_folder;
#ifdef VESSMARK_ENGINE_BUILD_FOLDER
  build_folder = std::filesystem::path(VESSMARK_ENGINE_BUILD_FOLDER);
#endif
  return engine_candidates_for(kNativeEngineNaming, executable, build_folder);
}

std::string_view engine_not_found_message(EngineNaming naming) {
  return naming == EngineNaming::windows ? kSidecarNotFoundWindowsMessage : kSidecarNotFoundPosixMessage;
}

std::string_view engine_missing_text(EngineNaming naming) {
  return naming == EngineNaming::windows ? kEngineMissingWindowsText : kEngineMissingPosixText;
}

std::string path_display(const std::filesystem::path& path) { return utf8::decode_lossy(path.native()); }

std::vector<std::string> engine_candidate_texts(const EngineShared& shared) {
  std::vector<std::string> out;
  for (const auto& path : shared.candidates()) out.push_back(path_display(path));
  return out;
}

LauncherResult<std::filesystem::path> locate_engine(const std::vector<std::filesystem::path>& candidates) {
  Json tried = Json::array();
  for (const auto& path : candidates) {
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing, and the search goes on.
    if (std::filesystem::is_regular_file(path, ec)) return path;
    tried.push_back(path_display(path));
  }
  // The message always uses this build's naming, and "tried" lists every candidate in search
  // order.
  return launcher_error_with_details(launcher_error_new(kSidecarNotFoundCode, engine_not_found_message(kNativeEngineNaming)),
                                     Json{{"tried", tried}});
}

LauncherResult<std::filesystem::path> locate_engine(const EngineClient& client) {
  return locate_engine(client.shared->candidates());
}

// ---------------------------------------------------------------- status

void set_engine_status(EngineShared& shared, EngineStatus status) {
  // The line is logged, then stored under the lock, then emitted after the lock is released, so
  // the sink never runs while current_status_lock is held.
  shared.log(engine_status_line(status));
  {
    std::lock_guard lock(shared.current_status_lock);
    shared.current_status = status;
  }
  emit_event(shared, kEventSidecarStatus, engine_status_event(status));
}

void set_engine_status(EngineClient& client, EngineStatus status) {
  set_engine_status(*client.shared, std::move(status));
}

void emit_engine_status(std::shared_ptr<EngineShared> shared, EngineStatus status) {
  // The task holds `shared`, so the sink stays alive even if the client is released first; the
  // caller does not wait for delivery.
  TaskPool::shared().spawn([shared = std::move(shared), status = std::move(status)] {
    emit_event(*shared, kEventSidecarStatus, engine_status_event(status));
  });
}

EngineStatus engine_status_snapshot(const EngineClient& client) {
  std::lock_guard lock(client.shared->current_status_lock);
  return client.shared->current_status;
}

std::vector<std::string> engine_stderr_tail(const EngineClient& client) {
  std::lock_guard lock(client.shared->stderr_tail_lock);
  return {client.shared->stderr_tail.begin(), client.shared->stderr_tail.end()};
}

void keep_stderr_line(EngineShared& shared, std::string line) {
  // Example: if byte ENGINE_STDERR_TAIL_BYTES falls inside a two-byte character, the cut moves
  // back one byte, so the kept text stays valid UTF-8.
  if (line.size() > ENGINE_STDERR_TAIL_BYTES) {
    std::size_t cut = ENGINE_STDERR_TAIL_BYTES;
    while (cut > 0 && !utf8::is_char_boundary(line, cut)) --cut;
    line.resize(cut);
  }
  std::lock_guard lock(shared.stderr_tail_lock);
  shared.stderr_tail_bytes += line.size();
  shared.stderr_tail.push_back(std::move(line));
  // Oldest lines go first. A new line is never over the byte budget, so the byte condition alone
  // can never remove it.
  while (shared.stderr_tail.size() > ENGINE_STDERR_TAIL || shared.stderr_tail_bytes > ENGINE_STDERR_TAIL_BYTES) {
    shared.stderr_tail_bytes -= shared.stderr_tail.front().size();
    shared.stderr_tail.pop_front();
  }
}

// ---------------------------------------------------------------- requests

void fail_pending_requests_locked(EngineShared& shared, std::string_view message) {
  // The map is emptied first, so every sender is answered once and no later lookup finds it.
  auto waiting = std::exchange(shared.pending_replies, {});
  for (auto& [id, sender] : waiting) sender.send(sidecar_down(std::string(message)));
}

void fail_pending_requests(EngineShared& shared, std::string_view message) {
  std::lock_guard lock(shared.pending_replies_lock);
  fail_pending_requests_locked(shared, message);
}

namespace {

// Whether the status says that an engine is on its way or running.
bool status_claims_an_engine(EngineShared& shared) {
  std::lock_guard lock(shared.current_status_lock);
  return std::holds_alternative<EngineStarting>(shared.current_status) ||
         std::holds_alternative<EngineReady>(shared.current_status);
}

}  // namespace

void stop_engine(EngineClient& client) {
  EngineShared& shared = *client.shared;
  // Raising the generation keeps a timed-out request from terminating an engine started after this
  // stop.
  shared.start_generation.fetch_add(1);
  std::shared_ptr<EngineRun> run;
  {
    std::lock_guard lock(shared.run_lock);
    // The run is taken before the pipe, so a request that still sees the pipe but finds no run
    // reports a stop.
    run.swap(shared.run);
  }
  bool stopped_one = run != nullptr;
  // Its readers end now, and a request blocked writing to it gives up, so
  // the pipe lock below is soon free.
  if (run) run->stop.raise();
  {
    std::optional<PipeWriter> pipe;
    std::lock_guard lock(shared.input_pipe_lock);
    // The pipe moves into this scope and is destroyed at its end, which closes the engine's input.
    pipe.swap(shared.input_pipe);
    stopped_one = stopped_one || pipe.has_value();
  }  // the engine's input closes here
  std::optional<ChildProcess> child;
  {
    std::lock_guard lock(shared.engine_child_lock);
    child.swap(shared.engine_child);
  }
  if (child) {
    stopped_one = true;
    (void)child->stop();
    child.reset();
  }
  // The engine's process group, the game with it, has ended: no game runs
  // any more, whatever the engine last reported.
  shared.game_running.store(false);
  // The pipe is gone by now, and a request registers only while the pipe exists, so no sender can
  // be added after this call.
  fail_pending_requests(shared, kSidecarStoppedMessage);
  // With no engine to stop the status stays what it was, unreported.
  if (stopped_one || status_claims_an_engine(shared)) {
    set_engine_status(shared, EngineStopped{std::string(kEngineStoppedByLauncherMessage)});
  }
}

LauncherResult<Json> detail::send_engine_request(EngineClient& client, std::string_view method,
                                                 std::uint64_t timeout_secs, const Json& params) {
  EngineShared& shared = *client.shared;
  // Ids start at 1 and are never reused by a client, so they are unique keys in pending_replies.
  const std::uint64_t id = client.next_request_id.fetch_add(1);
  auto [sender, receiver] = make_reply_slot<LauncherResult<Json>>();
  // Each failure path removes its own sender, so pending_replies keeps no entry that nothing waits
  // on.
  auto forget = [&] {
    std::lock_guard lock(shared.pending_replies_lock);
    shared.pending_replies.erase(id);
  };
  std::optional<std::uint64_t> stuck_generation;
  {
    // Holding the pipe lock through the write keeps lines of concurrent requests from mixing, and
    // keeps a stop from closing the pipe in the middle of a line.
    std::lock_guard pipe_lock(shared.input_pipe_lock);
    if (!shared.input_pipe) return sidecar_down(std::string(kSidecarNotRunningMessage));
    {
      // The sender is in the map before the line is written, so even an immediate reply finds it.
      std::lock_guard lock(shared.pending_replies_lock);
      shared.pending_replies.emplace(id, std::move(sender));
    }
    auto line = engine_request_line(id, method, params);
    if (!line.ok()) {
      forget();
      return launcher_error_from_json(std::move(line).error());
    }
    // A start puts the run in place before the pipe, a stop takes it out
    // before the pipe: a pipe without a run is being stopped.
    const std::shared_ptr<EngineRun> run = current_run(shared);
    if (!run) {
      forget();
      return sidecar_down(std::string(kSidecarStoppedMessage));
    }
    // The write ends at the deadline or when a stop raises run->stop, whichever comes first.
    auto written = shared.input_pipe->write_all_until(
        *line, monotonic_clock().now() + std::chrono::seconds(ENGINE_WRITE_TIMEOUT_SECS), &run->stop);
    if (!written.ok()) {
      forget();
      return launcher_error_new_owned(
          kSidecarWriteFailedCode,
          fill_template(kSidecarWriteFailedTemplate, {method, written.error().message()}));
    }
    switch (written.value()) {
      case PipeWriter::Outcome::written:
        break;
      case PipeWriter::Outcome::woken:  // a stop
        forget();
        return sidecar_down(std::string(kSidecarStoppedMessage));
      case PipeWriter::Outcome::timed_out:
        forget();
        // Part of the line may be in the pipe: nothing written after it
        // could be read as meant.
        shared.input_pipe.reset();
        // The generation is saved so that the terminate below ends only the engine that stalled.
        stuck_generation = shared.start_generation.load();
        break;
    }
  }
  if (stuck_generation) {
    // An engine that does not read its input is ended; its readers report
    // the end and fail the other waiting requests.
    {
      std::lock_guard lock(shared.engine_child_lock);
      // A stop or restart since the stall raised the generation, and then the newer engine is left
      // alone.
      if (shared.engine_child && shared.start_generation.load() == *stuck_generation)
        (void)shared.engine_child->terminate(kEngineStopPolicy.exit_code);
    }
    return launcher_error_new_owned(
        kSidecarTimeoutCode,
        fill_template(kSidecarTimeoutTemplate, {std::to_string(ENGINE_WRITE_TIMEOUT_SECS), method}));
  }
  // The wait happens after the pipe lock is released, so other requests can be written meanwhile.
  auto reply = receiver.wait_for(std::chrono::seconds(timeout_secs));
  switch (reply.status) {
    case ReplyStatus::value:
      return std::move(*reply.value);
    case ReplyStatus::closed:
      // The slot closed without a value: the sender was dropped before any answer was sent.
      return sidecar_down(fill_template(kSidecarClosedWhileTemplate, {method}));
    case ReplyStatus::timed_out:
      break;
  }
  // The entry is removed before the last check, so a reader cannot hand over a reply after
  // try_take.
  forget();
  // A reply handed over between the deadline and the removal still counts.
  if (auto late = receiver.try_take()) return std::move(*late);
  return launcher_error_new_owned(
      kSidecarTimeoutCode, fill_template(kSidecarTimeoutTemplate, {std::to_string(timeout_secs), method}));
}

}  // namespace vessmark::launcher
