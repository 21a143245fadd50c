// The engine client against an engine that misbehaves: it exits at once,
// stops reading its input, writes bytes that are not UTF-8, lines without an
// end or of 20 MiB, floods, and leaves a child behind that holds its pipes.
#include <dirent.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include "base/concurrency.h"
#include "engine_harness.h"
#include "launcher/sidecar/engine_readers.h"
#include "support/eventually.h"

namespace vessmark::launcher {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::wait_for_pending;

// A process that has ended (a zombie left to a parent that does not reap
// counts as ended).
bool process_gone(pid_t pid) {
  // A failing signal-0 probe is taken as the process being gone; a success still leaves the zombie
  // case, which the stat file below decides.
  if (::kill(pid, 0) != 0) return true;
  // /proc/<pid>/stat reads "pid (name) state ...". The name may itself hold ')', so the last ')'
  // is searched for, and the state letter sits two characters after it, past one space. 'Z' marks
  // a zombie. An unreadable or short file gives false, so the process counts as alive.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Polls `done` through the shared helper. The 10 s default gives every wait in this file the same
// bound unless a test asks for another.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  return vessmark::testing::eventually(done, limit);
}

// Counts the entries of /proc/self/fd. The count also includes "." and ".." and the descriptor
// opendir holds, so it is only meaningful when compared with another call made the same way. It is
// 0 if the folder cannot be opened.
std::size_t open_descriptors() {
  std::size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++n;
    ::closedir(dir);
  }
  return n;
}

// Gives the failure text the client is expected to report when the engine exits. For example,
// ended_with(7, "ultima linea") yields "... Some(7). Ultimas lineas: ultima linea". With no lines,
// the text ends right after the colon and space.
std::string ended_with(int code, const std::string& lines = "") {
  return "El motor termino con codigo Some(" + std::to_string(code) + "). Ultimas lineas: " + lines;
}

class HostileEngineTest : public EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    client_ = make_client({VESSMARK_HOSTILE_ENGINE});
  }
  void TearDown() override {
    // A child left behind by an engine that ended on its own is not the client's.
    if (auto pid = holder_pid(0ms)) ::kill(*pid, SIGKILL);
    EngineHarness::TearDown();
  }

  // Writes the script the hostile engine follows. Tests always call this before start().
  void script_engine(const Json& config) {
    std::filesystem::create_directories(game_dir_);
    testing::write_text(game_dir_ / "hostile.json", config.dump());
  }

  // Waits up to `limit` for the forked holder to write its pid into holder.pid. It returns nullopt
  // if the file stays empty or absent.
  std::optional<pid_t> holder_pid(std::chrono::milliseconds limit = 10s) {
    const auto file = game_dir_ / "holder.pid";
    if (!eventually([&] { return !testing::read_text(file).empty(); }, limit)) return std::nullopt;
    return static_cast<pid_t>(std::stol(testing::read_text(file)));
  }

  // Expects the status to be EngineReady. std::get throws on any other state.
  pid_t engine_pid() { return static_cast<pid_t>(*std::get<EngineReady>(engine_status_snapshot(*client_)).pid); }

  // Runs the request on its own thread. This lets a test keep several requests in flight and check
  // which of them are still blocked. Method and params are moved into the lambda, so they outlive
  // the caller's arguments.
  std::future<LauncherResult<Json>> request_async(std::string method, Json params = Json::object()) {
    return std::async(std::launch::async, [this, method = std::move(method), params = std::move(params)] {
      return engine_request(*client_, EngineMethod<Json>{method}, params);
    });
  }

  // Gathers the "line" field of every stderr event sent to the page, in arrival order. This
  // includes the client's own "[protocolo]" reports.
  std::vector<std::string> page_lines() {
    std::vector<std::string> out;
    for (const auto& e : recorder_.events_named("sidecar://stderr")) out.push_back(e.payload["line"]);
    return out;
  }
  bool page_has_line(const std::string& line) {
    auto lines = page_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // True only when the status is EngineFailed with exactly this message. Ready, stopped or a
  // different message all give false.
  bool failed_with(const std::string& message) {
    auto status = engine_status_snapshot(*client_);
    auto* failed = std::get_if<EngineFailed>(&status);
    return failed && failed->message == message;
  }
};

TEST_F(HostileEngineTest, AnEngineThatExitsAtOnceFailsTheStartAtOnce) {
  struct Case {
    std::string name;
    Json steps;
  };
  const Case cases[] = {
      {"alone", Json::array({{{"exit", 3}}})},
      {"leaving a child that holds its pipes", Json::array({{{"fork_holder", true}}, {{"exit", 3}}})},
      {"after a line without its end, leaving a child",
       Json::array({{{"fork_holder", true}}, {{"out", R"({"event":"progress")"}}, {{"exit", 3}}})},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh client. The old holder.pid is removed so the next case cannot pick up
    // the previous case's holder.
    client_ = make_client({VESSMARK_HOSTILE_ENGINE});
    std::filesystem::remove(game_dir_ / "holder.pid");
    script_engine(Json{{"serve", false}, {"steps", c.steps}});
    // Starts on a thread so that a start stuck on pipes held by the child fails the 15 s check
    // instead of hanging the test.
    auto started = std::async(std::launch::async, [this] { return start(); });
    ASSERT_EQ(started.wait_for(15s), std::future_status::ready) << c.name;
    auto result = started.get();
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().code, "SIDECAR_HANDSHAKE_FAILED") << c.name;
    // The handshake may have found the engine gone already, or failed with its end.
    EXPECT_TRUE(result.error().message.starts_with("El motor arranco pero no respondio: ")) << c.name;
    // Once the start has failed, the status must settle on the exit with code 3 and no stderr
    // lines.
    EXPECT_TRUE(eventually([&] { return failed_with(ended_with(3)); })) << c.name;
    // Kills this case's holder before the next case begins.
    if (auto holder = holder_pid(0ms)) ::kill(*holder, SIGKILL);
  }
}

TEST_F(HostileEngineTest, AnEngineThatExitsWhileItsChildHoldsThePipesFailsWaitingRequestsAtOnce) {
  // The engine answers the start, forks a holder that keeps its pipes open, never replies to
  // test.wait, writes one stderr line and exits 7. The waiting request must fail because of the
  // exit, since end-of-file never comes while the child holds the pipes.
  script_engine(Json{{"silent", Json::array({"test.wait"})},
                     {"steps", Json::array({{{"wait", "system.info"}},
                                            {{"fork_holder", true}},
                                            {{"wait", "test.wait"}},
                                            {{"err", "ultima linea\n"}},
                                            {{"sleep_ms", 100}},
                                            {{"exit", 7}}})}});
  ASSERT_TRUE(start().ok());
  auto waiting = request_async("test.wait");
  ASSERT_EQ(waiting.wait_for(15s), std::future_status::ready);
  auto result = waiting.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "SIDECAR_DOWN");
  // The stderr line comes back in the message without its newline.
  EXPECT_EQ(result.error().message, ended_with(7, "ultima linea"));
  // Checks that the last event sent is the failed status, so the status is broadcast after the
  // reply has already failed.
  ASSERT_TRUE(recorder_.wait_until([](const std::vector<testing::Emitted>& events) {
    return !events.empty() && events.back().event == "sidecar://status" && events.back().payload["state"] == "failed";
  }));
  EXPECT_TRUE(failed_with(ended_with(7, "ultima linea")));
  // Once failed, new requests are refused with the not-running message.
  EXPECT_EQ(engine_request(*client_, engine_method::versions_list, {}).error().message,
            "El motor no esta en ejecucion.");
}

TEST_F(HostileEngineTest, AnEngineThatStopsReadingFailsTheRequestAndIsEnded) {
  script_engine(Json{{"stall_on", Json::array({"test.stall"})}});
  ASSERT_TRUE(start().ok());
  const pid_t pid = engine_pid();
  // Installs a manual clock, so the write timeout fires only when the test advances it.
  ManualMonotonicClock clock;
  ScopedClocks scoped(&clock, nullptr);
  auto stalled = request_async("test.stall");
  // Waits until test.stall is pending, so the large write below comes after it. The engine has
  // stopped reading by then.
  ASSERT_TRUE(wait_for_pending(*client_, 1));
  // Far more than the pipe holds: the write waits for a reader that never comes.
  auto launch = request_async("game.launch", Json{{"blob", std::string(1 << 20, 'v')}});
  // Both requests are pending. The cancel is then queued behind the blocked write.
  ASSERT_TRUE(wait_for_pending(*client_, 2));
  auto cancel = request_async("operation.cancel");
  // On the manual clock, real time alone does not end the blocked write.
  EXPECT_EQ(launch.wait_for(300ms), std::future_status::timeout);
  // Advancing by the write timeout makes the blocked write fail with SIDECAR_TIMEOUT, and the
  // engine is ended.
  clock.advance(std::chrono::seconds(ENGINE_WRITE_TIMEOUT_SECS));
  ASSERT_EQ(launch.wait_for(10s), std::future_status::ready);
  auto launched = launch.get();
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error().code, "SIDECAR_TIMEOUT");
  EXPECT_EQ(launched.error().message, "El motor tardo mas de 10 segundos en responder a \"game.launch\".");
  ASSERT_EQ(cancel.wait_for(10s), std::future_status::ready);
  auto cancelled = cancel.get();
  ASSERT_FALSE(cancelled.ok());
  // The cancel, queued behind the write, finds the engine already ended.
  EXPECT_EQ(cancelled.error().code, "SIDECAR_DOWN");
  EXPECT_EQ(cancelled.error().message, "El motor no esta en ejecucion.");
  // The engine is ended; the request it never read fails with its end.
  ASSERT_EQ(stalled.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(stalled.get().error().message, ended_with(1));
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
  EXPECT_TRUE(eventually([&] { return failed_with(ended_with(1)); }));
}

TEST_F(HostileEngineTest, AStopIsBoundedWhileAChildHoldsThePipesAndAWriteWaits) {
  // The holder is forked at start and keeps the pipes open for the whole test, so end-of-file
  // never arrives during the stop.
  script_engine(Json{{"stall_on", Json::array({"test.stall"})}, {"steps", Json::array({{{"fork_holder", true}}})}});
  // Taken before start, so the check after the stop shows that every pipe end the client opened
  // has been closed.
  const std::size_t descriptors = open_descriptors();
  ASSERT_TRUE(start().ok());
  const pid_t pid = engine_pid();
  auto holder = holder_pid();
  ASSERT_TRUE(holder);
  auto stalled = request_async("test.stall");
  ASSERT_TRUE(wait_for_pending(*client_, 1));
  // 4 MiB is far more than a pipe holds, so this write blocks behind the stalled engine.
  auto blocked = request_async("versions.remove", Json{{"versionId", std::string(4 << 20, 'v')}});
  ASSERT_TRUE(wait_for_pending(*client_, 2));
  EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout);
  // Runs the stop on a thread with a 5 s bound. A stop that waited for the pipes would never
  // finish here.
  auto stopping = std::async(std::launch::async, [&] { stop_engine(*client_); });
  const bool stopped = stopping.wait_for(5s) == std::future_status::ready;
  if (!stopped) ::kill(*holder, SIGKILL);  // lets a stop that waits for the pipes go on
  ASSERT_TRUE(stopped);
  auto failed = blocked.get();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "SIDECAR_DOWN");
  // Both requests report a requested stop rather than an exit message.
  EXPECT_EQ(failed.error().message, "El motor se detuvo.");
  EXPECT_EQ(stalled.get().error().message, "El motor se detuvo.");
  // The whole group has ended, and the client holds none of its pipes.
  EXPECT_TRUE(eventually([&] { return process_gone(pid) && process_gone(*holder); }));
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= descriptors; }))
      << open_descriptors() << " descriptors open, " << descriptors << " before the start";
}

TEST_F(HostileEngineTest, ErrorLinesThatAreNotUtf8AreReadLossilyAndReadingGoesOn) {
  // The first error line contains bytes that are not UTF-8, and a plain line follows it.
  script_engine(Json{{"steps", Json::array({{{"wait", "test.go"}},
                                            {{"err_hex", "fffe206f6b0a"}},
                                            {{"err", "despues\n"}}})}});
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(engine_request(*client_, EngineMethod<Json>{"test.go"}, Json::object()).ok());
  ASSERT_TRUE(recorder_.wait_for_event("sidecar://stderr", 2));
  // Invalid bytes come through as U+FFFD, and the line after them still arrives.
  EXPECT_EQ(page_lines(), (std::vector<std::string>{"\uFFFD\uFFFD ok", "despues"}));
  // The stderr tail keeps the same lossily read text that went to the page.
  EXPECT_EQ(engine_stderr_tail(*client_), (std::vector<std::string>{"\uFFFD\uFFFD ok", "despues"}));
  // The engine stays ready and keeps answering after such a line.
  EXPECT_TRUE(engine_request(*client_, engine_method::versions_list, {}).ok());
  EXPECT_TRUE(std::holds_alternative<EngineReady>(engine_status_snapshot(*client_)));
}

TEST_F(HostileEngineTest, OutputThatEndsOrIsNotUtf8WhileTheEngineRunsEndsItAfterABoundedWait) {
  struct Case {
    std::string name;
    Json step;
    std::vector<std::string> reports;
  };
  // On stdout, bytes that are not UTF-8 are reported once before the engine is ended. A closed
  // stdout ends it without any report.
  const Case cases[] = {
      {"not UTF-8", {{"out_hex", "7b22ff0a"}},
       {"[protocolo] fallo leyendo la salida del motor: stream did not contain valid UTF-8"}},
      {"closed", {{"close_stdout", true}}, {}},
  };
  for (const auto& c : cases) {
    client_ = make_client({VESSMARK_HOSTILE_ENGINE});
    // The recorder keeps lines from earlier cases, so only lines after this count are compared.
    const auto reports_before = page_lines().size();
    script_engine(Json{{"silent", Json::array({"test.wait"})},
                       {"steps", Json::array({{{"wait", "test.wait"}}, c.step, {{"hang", true}}})}});
    ASSERT_TRUE(start().ok()) << c.name;
    const pid_t pid = engine_pid();
    auto waiting = request_async("test.wait");
    ASSERT_EQ(waiting.wait_for(15s), std::future_status::ready) << c.name;
    auto result = waiting.get();
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().code, "SIDECAR_DOWN") << c.name;
    EXPECT_EQ(result.error().message, ended_with(1)) << c.name;
    // Checked without waiting: the engine must be gone by the time the waiting request has failed.
    EXPECT_TRUE(process_gone(pid)) << c.name;
    EXPECT_TRUE(eventually([&] { return failed_with(ended_with(1)); })) << c.name;
    auto lines = page_lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + reports_before, lines.end()), c.reports) << c.name;
  }
}

TEST_F(HostileEngineTest, ALineOf20MiBIsReportedOnceCutAndDroppedOnEitherStream) {
  // 20 MiB, written as one line on the chosen stream and followed by a normal line.
  const long size = 20L << 20;
  struct Case {
    std::string stream;
    std::string after;  // what the engine writes next, on the same stream
  };
  const Case cases[] = {{"out", R"({"event":"despues"})"}, {"err", "despues"}};
  for (const auto& c : cases) {
    client_ = make_client({VESSMARK_HOSTILE_ENGINE});
    const auto lines_before = page_lines().size();
    script_engine(Json{{"steps", Json::array({{{"wait", "test.go"}},
                                              {{"fill", c.stream}, {"count", size}, {"byte", "x"}, {"then", "\n"}},
                                              {{c.stream, c.after + "\n"}}})}});
    ASSERT_TRUE(start().ok()) << c.stream;
    ASSERT_TRUE(engine_request(*client_, EngineMethod<Json>{"test.go"}, Json::object()).ok());
    if (c.stream == "out") {
      ASSERT_TRUE(recorder_.wait_for_event("sidecar://event")) << c.stream;
      // The line after the oversized one still parses as an event, so the reader recovered at the
      // newline.
      EXPECT_EQ(recorder_.events_named("sidecar://event").back().payload, (Json{{"event", "despues"}}));
    } else {
      // Twenty MiB go through the pipe first: a loaded machine may take a while.
      ASSERT_TRUE(eventually([&] { return page_has_line("despues"); }, 30s)) << c.stream;
      // The oversized line is not kept in the stderr tail; only the line after it is.
      EXPECT_EQ(engine_stderr_tail(*client_), std::vector<std::string>{"despues"});
    }
    auto lines = page_lines();
    // Drops earlier cases' lines and the follow-up line. Exactly one report of the cut line must
    // remain: the long-line prefix plus ENGINE_LONG_LINE_QUOTE bytes of the line.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines_before));
    std::erase(lines, "despues");
    ASSERT_EQ(lines.size(), 1u) << c.stream;
    EXPECT_EQ(lines[0], std::string(kProtocolLongLinePrefix) + std::string(ENGINE_LONG_LINE_QUOTE, 'x'));
    EXPECT_TRUE(engine_request(*client_, engine_method::versions_list, {}).ok()) << c.stream;
  }
}

TEST_F(HostileEngineTest, ALineWithoutAnEndIsReportedOnceAndTheEngineStaysStoppable) {
  // 40 MiB of '{' with no newline, then the engine hangs. The line never ends.
  script_engine(Json{{"steps", Json::array({{{"wait", "test.go"}},
                                            {{"fill", "out"}, {"count", 40L << 20}, {"byte", "{"}},
                                            {{"hang", true}}})}});
  ASSERT_TRUE(start().ok());
  const pid_t pid = engine_pid();
  ASSERT_TRUE(engine_request(*client_, EngineMethod<Json>{"test.go"}, Json::object()).ok());
  ASSERT_TRUE(eventually([&] { return !page_lines().empty(); }, 20s));
  // The unfinished line is reported exactly once, with the same prefix and quote length as a cut
  // line.
  EXPECT_EQ(page_lines(),
            std::vector<std::string>{std::string(kProtocolLongLinePrefix) + std::string(ENGINE_LONG_LINE_QUOTE, '{')});
  // A reader stuck inside an endless line must not keep the stop from finishing within 5 s.
  auto stopping = std::async(std::launch::async, [&] { stop_engine(*client_); });
  ASSERT_EQ(stopping.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
}

TEST_F(HostileEngineTest, TheErrorTailKeepsAFixedNumberOfBytes) {
  // With 600 KiB lines, the cases show the rule. Three such lines keep only the newest one. One
  // such line plus a 3-byte line keeps both. A single line of twice the budget is cut to exactly
  // ENGINE_STDERR_TAIL_BYTES.
  const std::size_t big = 600 * 1024;
  struct Case {
    std::string name;
    std::vector<std::size_t> written;  // line sizes, in order
    std::vector<std::size_t> kept;     // the tail's line sizes
  };
  const Case cases[] = {
      {"large lines", {big, big, big}, {big}},
      {"a large line and a small one", {big, 3}, {big, 3}},
      {"one line above the budget", {2 * ENGINE_STDERR_TAIL_BYTES}, {ENGINE_STDERR_TAIL_BYTES}},
      {"small lines", {10, 20}, {10, 20}},
  };
  for (const auto& c : cases) {
    client_ = make_client({VESSMARK_HOSTILE_ENGINE});
    const auto lines_before = page_lines().size();
    Json steps = Json::array({{{"wait", "test.go"}}});
    for (auto size : c.written) steps.push_back({{"fill", "err"}, {"count", size}, {"byte", "e"}, {"then", "\n"}});
    script_engine(Json{{"steps", steps}});
    ASSERT_TRUE(start().ok()) << c.name;
    ASSERT_TRUE(engine_request(*client_, EngineMethod<Json>{"test.go"}, Json::object()).ok());
    // Waits until every written line has reached the page, so the tail has seen them all before it
    // is read.
    ASSERT_TRUE(eventually([&] { return page_lines().size() == lines_before + c.written.size(); })) << c.name;
    std::vector<std::size_t> kept;
    for (const auto& line : engine_stderr_tail(*client_)) kept.push_back(line.size());
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST_F(HostileEngineTest, TokenValuesNeverReachThePage) {
  // A malformed stdout line, a stderr line and an event each carry token values. Each must be
  // masked with "***" before it reaches the page.
  script_engine(Json{
      {"steps", Json::array({{{"wait", "test.go"}},
                             {{"out", "{\"accessToken\":\"eyJ.secreto\", \"REFRESH_TOKEN\": \"r-secreto\", roto\n"}},
                             {{"err", "login ok idToken=id-secreto expira 3600\n"}},
                             {{"out", "{\"event\":\"auth.done\",\"data\":{\"session\":{\"accessToken\":\"eyJ.s\"},"
                                      "\"note\":\"token=t-secreto\"}}\n"}}})}});
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(engine_request(*client_, EngineMethod<Json>{"test.go"}, Json::object()).ok());
  ASSERT_TRUE(recorder_.wait_for_event("sidecar://stderr", 2));
  ASSERT_TRUE(recorder_.wait_for_event("sidecar://event"));
  EXPECT_EQ(recorder_.events_named("sidecar://event").back().payload,
            (Json{{"event", "auth.done"}, {"data", {{"session", {{"accessToken", "***"}}}, {"note", "token=***"}}}}));
  auto lines = page_lines();  // the two streams have readers of their own
  // Sorted because the two readers may deliver their lines in either order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[protocolo] linea ilegible: {\"accessToken\":\"***\", \"REFRESH_TOKEN\": \"***\", roto",
                       "login ok idToken=*** expira 3600"}));
  // The tail stores the masked line, not the raw one.
  EXPECT_EQ(engine_stderr_tail(*client_), std::vector<std::string>{"login ok idToken=*** expira 3600"});
}

// Values of every JSON type, keys written with escapes and bearer
// credentials: in unreadable lines, error lines, events and failures alike.
TEST_F(HostileEngineTest, TokenValuesOfAnyShapeNeverReachThePage) {
  // Masked values here include an array, an object, keys written with an escape and bearer
  // credentials. test.fail gets no reply of its own; the scripted line with id 2 answers it as a
  // failure.
  script_engine(Json{
      {"silent", Json::array({"test.fail"})},
      {"steps",
       Json::array({{{"wait", "test.fail"}},
                    {{"out", R"({"accessToken":["SECRET_A",{"k":"]"}],"n":1, roto)" "\n"}},
                    {{"out", R"({"access\u0054oken":{"v":"SECRET_B"}, roto)" "\n"}},
                    {{"err", "GET /profile Authorization: Bearer SECRET_C\n"}},
                    {{"out", R"({"event":"auth.done","data":{"headers":{"Authorization":"Bearer SECRET_D"},)"
                             R"("log":"{\"refresh\\u0054oken\":[\"SECRET_E\"]}"}})" "\n"}},
                    {{"out", R"({"id":2,"ok":false,"error":{"code":"AUTH_FAILED",)"
                             R"("message":"refused {\"token\":{\"v\":\"SECRET_F\"}}","details":{"raw":"Bearer SECRET_G"}}})" "\n"}}})}});
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(client_->next_request_id.load(), 2u);  // the reply above answers the next request
  auto failed = engine_request(*client_, EngineMethod<Json>{"test.fail"}, Json::object());
  ASSERT_FALSE(failed.ok());
  // The whole object after "token" is masked, not just the string inside it.
  EXPECT_EQ(failed.error().message, R"(refused {"token":***})");
  // The error details are masked as well as the message.
  EXPECT_EQ(failed.error().details, (Json{{"raw", "Bearer ***"}}));
  ASSERT_TRUE(recorder_.wait_for_event("sidecar://stderr", 3));
  ASSERT_TRUE(recorder_.wait_for_event("sidecar://event"));
  EXPECT_EQ(recorder_.events_named("sidecar://event").back().payload,
            (Json{{"event", "auth.done"},
                  {"data", {{"headers", {{"Authorization", "Bearer ***"}}}, {"log", R"({"refresh\u0054oken":***})"}}}}));
  auto lines = page_lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"GET /profile Authorization: Bearer ***",
                                             R"([protocolo] linea ilegible: {"accessToken":***,"n":1, roto)",
                                             R"([protocolo] linea ilegible: {"access\u0054oken":***, roto)"}));
  EXPECT_EQ(engine_stderr_tail(*client_), std::vector<std::string>{"GET /profile Authorization: Bearer ***"});
}

}  // namespace
}  // namespace vessmark::launcher
