#pragma once
// The launcher's one connection to its engine process.
//
//   auto engine = new_engine_state(app);                  // nothing runs yet
//   VM_TRY(start_engine(*engine, settings_mutex, [&] { return settings.gameDir; }));
//   LauncherResult<Json> r = engine_request(*engine, engine_method::versions_list, {});
//   stop_engine(*engine);
//
// Requests are numbered from 1 over the whole run, written as one line each
// and paired with their replies by the output readers (engine_readers.h);
// each waits for its method's time-out. A line that the engine does not take
// within ENGINE_WRITE_TIMEOUT_SECS fails the request and ends the engine
// (its input then holds part of a line). Status changes are written as
// "[motor] …" lines to the standard error stream, stored, and sent to the
// launcher webview as "sidecar://status".
//
// The engine runs in a process group of its own; a stop ends the whole group
// (whatever the engine started holds its pipes too), wakes its readers and
// any blocked writer, and never waits for the pipes to reach their end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/concurrency.h"
#include "base/fd_io.h"
#include "base/json.h"
#include "base/process.h"
#include "framework/app.h"
#include "launcher/mod/errors.h"
#include "launcher/sidecar/engine_status.h"
#include "launcher/sidecar/protocol.h"

namespace vessmark::launcher {

inline constexpr std::string_view kEventSidecarStatus = "sidecar://status";
inline constexpr std::string_view kEventSidecarEvent = "sidecar://event";
inline constexpr std::string_view kEventSidecarStderr = "sidecar://stderr";

inline constexpr std::string_view kEngineFileName = "vessmark-sidecar";
inline constexpr std::string_view kEngineWindowsFileName = "vessmark-sidecar.exe";
inline constexpr std::string_view kEngineTargetFileName = "vessmark-sidecar-x86_64-unknown-linux-gnu";
inline constexpr std::string_view kEngineWindowsTargetFileName = "vessmark-sidecar-x86_64-pc-windows-msvc.exe";
inline constexpr std::string_view kEngineBuildSubfolder = "binaries";

// What the component command answers when no engine can be found: the
// Windows package's rebuild, or the file this build looks for.
inline constexpr std::string_view kEngineMissingWindowsText =
    "Minecraft engine missing: rebuild desktop with npm run launcher:prepare";
inline constexpr std::string_view kEngineMissingPosixText =
    "Minecraft engine missing: place vessmark-sidecar beside the vessmark program";

// How the engine process is ended: its whole group at once, then a wait of up
// to ENGINE_STOP_WAIT_SECS for it to end. The client owns the process by this
// policy, so releasing it ends a process that may still run.
inline constexpr StopPolicy kEngineStopPolicy{.exit_code = 1, .wait = std::chrono::seconds(ENGINE_STOP_WAIT_SECS)};

// The payload of a "sidecar://…" event: an engine event as read (keys in
// ascending order) or a record of the launcher (fields in declared order).
// Sinks that want one value type take it as an OrderedJson.
class EnginePayload {
 public:
  EnginePayload(Json value) : value_(std::move(value)) {}
  EnginePayload(OrderedJson value) : value_(std::move(value)) {}
  operator OrderedJson() const;
  // Compact JSON text.
  std::string text() const;
  // The engine event's value, when it is one.
  const Json* json() const { return std::get_if<Json>(&value_); }

 private:
  std::variant<Json, OrderedJson> value_;
};

// Where "sidecar://…" events go; the application's launcher webview in the
// running program, a recorder in tests. Failures to deliver are ignored.
using EngineEventSink = std::function<void(std::string_view event, EnginePayload payload)>;
// Where the "[motor] …" lines go (the standard error stream by default).
using EngineLogSink = std::function<void(std::string_view line)>;
// The engine executable's candidates in search order.
using EngineCandidates = std::function<std::vector<std::filesystem::path>()>;

using EngineReplySender = ReplySender<LauncherResult<Json>>;

// One started engine as its readers and writers see it.
struct EngineRun {
  // Raised by the stop that makes this engine old: wakes its readers and a
  // writer blocked on its input.
  WakeSignal stop;
  // Readable once the process has ended; not valid when it cannot be watched.
  OwnedFd exited;

  // The error reader marks the end of its stream, so that the end message,
  // made once the engine has exited, quotes the lines written just before.
  void mark_stderr_end();
  // True once marked; waits at most `limit`.
  bool wait_stderr_end(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stderr_ended_ = false;
};

// The part of the engine client that its output readers hold too.
struct EngineShared {
  EngineEventSink emit;
  EngineLogSink log;
  EngineCandidates candidates;

  FifoMutex stderr_tail_lock;
  std::deque<std::string> stderr_tail;  // oldest first, at most ENGINE_STDERR_TAIL
  std::size_t stderr_tail_bytes = 0;    // together at most ENGINE_STDERR_TAIL_BYTES

  FifoMutex input_pipe_lock;
  std::optional<PipeWriter> input_pipe;

  std::atomic<std::uint64_t> start_generation{0};

  FifoMutex pending_replies_lock;
  std::map<std::uint64_t, EngineReplySender> pending_replies;

  FifoMutex engine_child_lock;
  std::optional<ChildProcess> engine_child;

  FifoMutex current_status_lock;
  EngineStatus current_status = EngineStopped{std::string(kEngineNotStartedMessage)};

  std::atomic<bool> game_running{false};

  // The running engine's signals; held only to swap or copy the pointer.
  std::mutex run_lock;
  std::shared_ptr<EngineRun> run;
};

struct EngineClient {
  std::shared_ptr<EngineShared> shared;
  std::atomic<std::uint64_t> next_request_id{1};

  bool game_running() const { return shared->game_running.load(); }
};

struct EngineClientOptions {
  EngineEventSink emit;             // none: events are dropped
  EngineLogSink log;                // none: the standard error stream
  EngineCandidates candidates;      // none: engine_candidates()
};

// The running application's sink: the launcher webview, through a feed that
// lets a page that is behind catch up (engine_page_feed.h).
EngineEventSink engine_page_sink(const framework::App& app);
// The client of the running application: events to the launcher webview.
std::shared_ptr<EngineClient> new_engine_state(const framework::App& app);
std::shared_ptr<EngineClient> new_engine_state(EngineClientOptions options);

// Candidates beside `executable` (when known), then `build_folder`/binaries
// (when given). The Windows rule set names ".exe" programs; the other one the
// Linux names.
enum class EngineNaming { windows, linux };
#ifdef _WIN32
inline constexpr EngineNaming kNativeEngineNaming = EngineNaming::windows;
#else
inline constexpr EngineNaming kNativeEngineNaming = EngineNaming::linux;
#endif
// The texts that tell of a missing engine in the names of `naming`: the
// message of SIDECAR_NOT_FOUND and the component command's answer.
std::string_view engine_not_found_message(EngineNaming naming);
std::string_view engine_missing_text(EngineNaming naming);
std::vector<std::filesystem::path> engine_candidates_for(
    EngineNaming naming, const std::optional<std::filesystem::path>& executable,
    const std::optional<std::filesystem::path>& build_folder);
// This build's candidates: beside the running program; in development builds
// then the source tree's folder, which a released program never looks in.
std::vector<std::filesystem::path> engine_candidates();

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_display(const std::filesystem::path& path);

// The first candidate that is an existing regular file, else SIDECAR_NOT_FOUND
// with {"tried": [...]}.
LauncherResult<std::filesystem::path> locate_engine(const EngineClient& client);
LauncherResult<std::filesystem::path> locate_engine(const std::vector<std::filesystem::path>& candidates);
std::vector<std::string> engine_candidate_texts(const EngineShared& shared);

// What the component command answers when no engine can be found.
inline std::string engine_missing_error() { return std::string(engine_missing_text(kNativeEngineNaming)); }

// Ends the running engine, fails the requests that wait for it and reports
// stopped "Detenido por el launcher.". With no engine running (nor one that
// the status says is starting or ready) it reports nothing.
void stop_engine(EngineClient& client);
// Sends one request and waits for its reply, at most the method's time-out.
template <typename Request>
LauncherResult<Json> engine_request(EngineClient& client, const EngineMethod<Request>& method, const Request& request);
namespace detail {
LauncherResult<Json> send_engine_request(EngineClient& client, std::string_view method, std::uint64_t timeout_secs,
                                         const Json& params);
}  // namespace detail
template <typename Request>
LauncherResult<Json> engine_request(EngineClient& client, const EngineMethod<Request>& method, const Request& request) {
  return detail::send_engine_request(client, method.name, method.timeout_secs, engine_params(request));
}
void fail_pending_requests(EngineShared& shared, std::string_view message);
// The same for a caller that holds `pending_replies_lock`.
void fail_pending_requests_locked(EngineShared& shared, std::string_view message);
void set_engine_status(EngineClient& client, EngineStatus status);
void set_engine_status(EngineShared& shared, EngineStatus status);
// Sends a status to the launcher webview from a task of its own; nothing is
// stored or logged.
void emit_engine_status(std::shared_ptr<EngineShared> shared, EngineStatus status);
EngineStatus engine_status_snapshot(const EngineClient& client);
// The kept error lines, oldest first.
std::vector<std::string> engine_stderr_tail(const EngineClient& client);
// Keeps one more error line: the oldest go while more than
// ENGINE_STDERR_TAIL lines or ENGINE_STDERR_TAIL_BYTES bytes are kept; a
// line longer than that budget is kept cut to it.
void keep_stderr_line(EngineShared& shared, std::string line);

}  // namespace vessmark::launcher
