// Starting the engine: folder, stop before, location, process, readers and
// handshake, and what each failure leaves behind.
#include "launcher/sidecar/engine_start.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/concurrency.h"
#include "engine_harness.h"

namespace vessmark::launcher {
namespace {

using testing::EngineHarness;

using EngineStartTest = EngineHarness;

std::vector<Json> status_payloads(const testing::Recorder& recorder) {
  std::vector<Json> out;
  for (const auto& e : recorder.events_named("sidecar://status")) out.push_back(e.payload);
  return out;
}

// The start creates the missing folders a and b. It runs the engine from the current directory
// with the game-dir and launcher arguments, emits starting and then ready, and logs two lines. The
// ready status carries the pid and the node version reported in the handshake.
TEST_F(EngineStartTest, AStartStopsThenStartsThenIsReady) {
  const auto nested = root_ / "a" / "b" / "vessmark-minecraft";
  ASSERT_TRUE(start(nested).ok());
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  const std::string exe = VESSMARK_STAND_IN_ENGINE;
  const Json argv = engine_argv(nested);
  EXPECT_EQ(argv["args"], (Json::array({"--game-dir=" + nested.string(), "--launcher-name=Vessmark Client",
                                        "--launcher-brand=The Vessmark"})));
  EXPECT_EQ(argv["cwd"], std::filesystem::current_path().string());
  const auto pid = argv["pid"].get<std::uint32_t>();
  EXPECT_EQ(status_payloads(recorder_),
            (std::vector<Json>{
                {{"state", "starting"}, {"executable", exe}, {"game_dir", nested.string()}},
                {{"state", "ready"}, {"pid", pid}, {"executable", exe}, {"game_dir", nested.string()}, {"node", "v20.11.1"}},
            }));
  EXPECT_EQ(recorder_.logs(),
            (std::vector<std::string>{"[motor] iniciando desde " + exe,
                                      "[motor] listo (pid Some(" + std::to_string(pid) + "), node Some(\"v20.11.1\"))"}));
  EXPECT_EQ(engine_status_snapshot(*client_), EngineStatus(EngineReady{pid, exe, nested.string(), "v20.11.1"}));
}

// The node version is kept only when the handshake gives it as a string. A number or null yields
// nullopt, "None" in the log, and null in the status payload. Each start stops the engine of the
// previous case.
TEST_F(EngineStartTest, TheNodeVersionIsTakenOnlyWhenItIsText) {
  struct Case {
    std::string handshake;
    std::optional<std::string> node;
    std::string log_node;
  };
  const Case cases[] = {
      {"node", "v20.11.1", "Some(\"v20.11.1\")"},
      {"number", std::nullopt, "None"},
      {"null", std::nullopt, "None"},
  };
  for (const auto& c : cases) {
    configure_engine(Json{{"handshake", c.handshake}});
    ASSERT_TRUE(start().ok()) << c.handshake;
    auto ready = std::get<EngineReady>(engine_status_snapshot(*client_));
    EXPECT_EQ(ready.node, c.node);
    EXPECT_TRUE(recorder_.logs().back().ends_with(", node " + c.log_node + ")")) << recorder_.logs().back();
    EXPECT_EQ(status_payloads(recorder_).back()["node"], c.node ? Json(*c.node) : Json(nullptr));
  }
}

// With no candidate present, the start fails with SIDECAR_NOT_FOUND and lists the tried paths in
// the order given. A failed status event is emitted, but the stored status stays "Aun no
// iniciado." and nothing is logged.
TEST_F(EngineStartTest, AMissingEngineTellsThePageFailedButKeepsStopped) {
  const std::vector<std::filesystem::path> candidates = {root_ / "beside" / "vessmark-sidecar",
                                                         root_ / "binaries" / "vessmark-sidecar-x86_64"};
  client_ = make_client(candidates);
  auto started = start();
  ASSERT_FALSE(started.ok());
  const std::string message =
      "No se encontró el motor de Minecraft (vessmark-sidecar). Copia el ejecutable del motor junto al programa "
      "vessmark con el nombre vessmark-sidecar; las rutas probadas están en los detalles.";
  const Json tried = Json::array({candidates[0].string(), candidates[1].string()});
  EXPECT_EQ(started.error().code, "SIDECAR_NOT_FOUND");
  EXPECT_EQ(started.error().message, message);
  EXPECT_EQ(started.error().details, (Json{{"tried", tried}}));
  // The status event can arrive after start returns.
  ASSERT_TRUE(recorder_.wait_for_event("sidecar://status", 1));
  EXPECT_EQ(status_payloads(recorder_).back(), (Json{{"state", "failed"}, {"message", message}, {"tried", tried}}));
  EXPECT_EQ(engine_status_snapshot(*client_), EngineStatus(EngineStopped{"Aun no iniciado."}));
  EXPECT_TRUE(recorder_.logs().empty());
}

TEST_F(EngineStartTest, AnEngineThatCannotBeRunLeavesStarting) {
  const auto not_executable = root_ / "vessmark-sidecar";
  // The content is a valid script, so mode 0644, with no execute bit, is the only reason the exec
  // fails (EACCES, os error 13). The status stays starting and no input pipe is kept.
  testing::write_text(not_executable, "#!/bin/sh\n");
  ::chmod(not_executable.c_str(), 0644);
  client_ = make_client({not_executable});
  auto started = start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().code, "SIDECAR_SPAWN_FAILED");
  EXPECT_EQ(started.error().message,
            "No se pudo ejecutar el motor en \"" + not_executable.string() + "\": Permission denied (os error 13)");
  EXPECT_EQ(started.error().details, (Json{{"executable", not_executable.string()}}));
  EXPECT_EQ(engine_status_snapshot(*client_),
            EngineStatus(EngineStarting{not_executable.string(), game_dir_.string()}));
  std::lock_guard lock(client_->shared->input_pipe_lock);
  EXPECT_FALSE(client_->shared->input_pipe.has_value());
}

// A handshake error fails the start with the engine's error text and no details. The status stays
// starting, and the process keeps its pipe and readers, so it still answers requests.
TEST_F(EngineStartTest, AHandshakeErrorLeavesStartingWithTheEngineInPlace) {
  configure_engine(Json{{"handshake", "error"}});
  auto started = start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().code, "SIDECAR_HANDSHAKE_FAILED");
  EXPECT_EQ(started.error().message, "El motor arranco pero no respondio: sin runtime");
  EXPECT_FALSE(started.error().details);
  EXPECT_TRUE(std::holds_alternative<EngineStarting>(engine_status_snapshot(*client_)));
  EXPECT_TRUE(testing::process_alive(engine_argv()["pid"].get<pid_t>()));
  // The engine still answers: its pipe and readers stayed.
  auto reply = engine_request(*client_, engine_method::versions_list, {});
  EXPECT_TRUE(reply.ok());
}

TEST_F(EngineStartTest, AHandshakeTimeOutLeavesTheEngineUntilTheNextStart) {
  configure_engine(Json{{"handshake", "silent"}});
  ManualMonotonicClock clock;
  // Installs the manual clock, so the handshake time limit passes only when the test advances it.
  ScopedClocks scoped(&clock, nullptr);
  auto started = std::async(std::launch::async, [&] { return start(); });
  ASSERT_TRUE(testing::wait_for_pending(*client_, 1));
  // The engine has read the handshake (and written down its process id).
  for (int i = 0; i < 2000 && !std::filesystem::exists(game_dir_ / "requests.jsonl"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Waits until the start is parked on the clock, so the advance lands while it is waiting.
  for (int i = 0; i < 2000 && clock.parked_waits() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The settings stay locked for the whole start.
  EXPECT_FALSE(settings_lock_.try_lock());
  // 120 seconds is the limit the error message names.
  clock.advance(std::chrono::seconds(120));
  auto result = started.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "SIDECAR_HANDSHAKE_FAILED");
  EXPECT_EQ(result.error().message,
            "El motor arranco pero no respondio: El motor tardo mas de 120 segundos en responder a \"system.info\".");
  // The start releases the settings lock even when it fails; unlock restores the lock for the
  // fixture.
  ASSERT_TRUE(settings_lock_.try_lock());
  settings_lock_.unlock();
  EXPECT_TRUE(std::holds_alternative<EngineStarting>(engine_status_snapshot(*client_)));
  const pid_t first = engine_argv()["pid"].get<pid_t>();
  EXPECT_TRUE(testing::process_alive(first));

  // An empty configuration answers the handshake. The next start stops the still-running first
  // process and starts a new one.
  configure_engine(Json::object());
  ASSERT_TRUE(start().ok());
  EXPECT_FALSE(testing::process_alive(first));
  EXPECT_NE(engine_argv()["pid"].get<pid_t>(), first);
  EXPECT_TRUE(engine_status_is_ready(engine_status_snapshot(*client_)));
}

// The engine exits with code 2 before answering and writes no stderr. The start fails at the
// handshake, and the reader's end handling then emits a failed status built from code 2 and an
// empty tail.
TEST_F(EngineStartTest, AnEngineThatEndsAtOnceFailsTheHandshake) {
  configure_engine(Json{{"exit_at_start", 2}, {"start_stderr", Json::array()}});
  auto started = start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().code, "SIDECAR_HANDSHAKE_FAILED");
  // The engine's end reaches the page as failed.
  ASSERT_TRUE(recorder_.wait_until([](const std::vector<testing::Emitted>& events) {
    return !events.empty() && events.back().event == "sidecar://status" &&
           events.back().payload["state"] == "failed";
  }));
  EXPECT_EQ(status_payloads(recorder_).back()["message"], "El motor termino con codigo Some(2). Ultimas lineas: ");
}

// A folder that cannot be created fails with IO before anything else happens. The running engine,
// the logs, the ready status and request handling all stay as they were. A path under a regular
// file gives "Not a directory", and an empty path gives "No such file or directory".
TEST_F(EngineStartTest, AGameFolderThatCannotBeMadeChangesNothing) {
  ASSERT_TRUE(start().ok());
  const pid_t running = engine_argv()["pid"].get<pid_t>();
  const auto logs_before = recorder_.logs();
  const auto blocker = root_ / "file";
  testing::write_text(blocker, "x");
  struct Case {
    std::filesystem::path dir;
    std::string message;
  };
  const Case cases[] = {
      {blocker / "vessmark-minecraft", "Error de entrada/salida: Not a directory (os error 20)"},
      {"", "Error de entrada/salida: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    std::string dir = c.dir.string();
    // Calls start_engine directly, with a callback that returns the folder text.
    auto started = start_engine(*client_, settings_lock_, [&] { return dir; });
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().code, "IO");
    EXPECT_EQ(started.error().message, c.message);
  }
  EXPECT_TRUE(testing::process_alive(running));
  EXPECT_EQ(recorder_.logs(), logs_before);
  EXPECT_TRUE(engine_status_is_ready(engine_status_snapshot(*client_)));
  EXPECT_TRUE(engine_request(*client_, engine_method::versions_list, {}).ok());
}

// The second start stops the first engine, which adds one "stopped" status and no failed one. The
// first engine received only the one request from its start; the second received that request plus
// versions_list.
TEST_F(EngineStartTest, TwoStartsInARowLeaveExactlyOneEngine) {
  const auto first_dir = root_ / "first";
  const auto second_dir = root_ / "second";
  ASSERT_TRUE(start(first_dir).ok());
  const pid_t first = engine_argv(first_dir)["pid"].get<pid_t>();
  ASSERT_TRUE(start(second_dir).ok());
  const pid_t second = engine_argv(second_dir)["pid"].get<pid_t>();
  EXPECT_FALSE(testing::process_alive(first));
  EXPECT_TRUE(testing::process_alive(second));
  // The first engine's readers ended without a word about its end.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The first start had nothing to stop; the second stopped the first engine.
  auto statuses = status_payloads(recorder_);
  std::vector<std::string> states;
  for (const auto& status : statuses) states.push_back(status["state"]);
  ASSERT_EQ(states, (std::vector<std::string>{"starting", "ready", "stopped", "starting", "ready"}));
  EXPECT_EQ(statuses.back()["game_dir"], second_dir.string());
  EXPECT_TRUE(engine_status_is_ready(engine_status_snapshot(*client_)));
  // Requests go to the second engine only.
  ASSERT_TRUE(engine_request(*client_, engine_method::versions_list, {}).ok());
  EXPECT_EQ(received(first_dir).size(), 1u);
  EXPECT_EQ(received(second_dir).size(), 2u);
}

}  // namespace
}  // namespace vessmark::launcher
