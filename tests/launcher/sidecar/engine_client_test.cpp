// The engine client against the stand-in engine: request numbering, replies,
// time-outs, write failures and stops.
#include "launcher/sidecar/engine_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "base/concurrency.h"
#include "engine_harness.h"

namespace vessmark::launcher {
namespace {

using testing::EngineHarness;
using testing::wait_for_pending;

using EngineClientTest = EngineHarness;

TEST_F(EngineClientTest, RequestIdsCountFromOneAndRefusedRequestsUseUpTheirId) {
  struct Case {
    int refused_before_start;
    std::vector<std::uint64_t> written;
  };
  // Each case refuses some requests before the engine starts, then expects the ids actually
  // written. For 3 refusals, ids 1–3 are used up, system.info gets 4 and versions.list gets 5.
  const Case cases[] = {{0, {1, 2}}, {1, {2, 3}}, {3, {4, 5}}};
  for (const auto& c : cases) {
    // A fresh client per case restarts numbering. Removing game_dir_ discards what the previous
    // case's engine wrote there, so received() sees only this case's lines.
    client_ = make_client({VESSMARK_STAND_IN_ENGINE});
    std::filesystem::remove_all(game_dir_);
    for (int i = 0; i < c.refused_before_start; ++i) {
      auto refused = engine_request(*client_, engine_method::versions_list, {});
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().code, "SIDECAR_DOWN");
      EXPECT_EQ(refused.error().message, "El motor no esta en ejecucion.");
      // A refused request carries a code and a message but no details.
      EXPECT_FALSE(refused.error().details);
    }
    ASSERT_TRUE(start().ok());
    auto listed = engine_request(*client_, engine_method::versions_list, {});
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    auto lines = received();
    ASSERT_EQ(lines.size(), c.written.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["id"], c.written[i]);
    // Starting the engine sends system.info with empty params before any caller request, which is
    // why it takes the first id after the refusals.
    EXPECT_EQ(lines[0]["method"], "system.info");
    EXPECT_EQ(lines[0]["params"], Json::object());
    EXPECT_EQ(lines[1]["method"], "versions.list");
    stop_engine(*client_);
  }
}

TEST_F(EngineClientTest, RequestLinesReachTheEngineWithTheirParams) {
  ASSERT_TRUE(start().ok());
  Json params = {{"versionId", "1.21.4"}, {"mode", "verify"}};
  auto reply = engine_request(*client_, engine_method::versions_install, {"1.21.4", "verify"});
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(*reply, (Json{{"method", "versions.install"}, {"params", params}}));
  auto raw = testing::read_text(game_dir_ / "requests.jsonl");
  // The id is 2 because system.info used 1. In the written line, the params appear as "mode" then
  // "versionId".
  EXPECT_NE(raw.find(R"({"id":2,"method":"versions.install","params":{"mode":"verify","versionId":"1.21.4"}})"
                     "\n"),
            std::string::npos)
      << raw;
}

TEST_F(EngineClientTest, RepliesGiveTheResultOrTheEnginesError) {
  ASSERT_TRUE(start().ok());
  struct Case {
    Json params;
    bool ok;
    Json result = nullptr;
    std::string code = {};
    std::string message = {};
    std::optional<Json> details = std::nullopt;
  };
  const Json versions = Json::parse(R"({"versions":[{"id":"1.21"}]})");
  // Traced cases: a result is returned as is; no result and no error gives null; an error's code
  // and message pass through, with null details giving no details and object details kept; an
  // empty error becomes INTERNAL with a fixed message.
  const Case cases[] = {
      {Json{{"result", versions}}, true, versions},
      {Json::object(), true, nullptr},
      {Json{{"error", Json{{"code", "XBOX_AUTH_FAILED"}, {"message", "Sin cuenta Xbox"}, {"details", nullptr}}}},
       false, nullptr, "XBOX_AUTH_FAILED", "Sin cuenta Xbox"},
      {Json{{"error", Json{{"code", "DOWNLOAD"}, {"message", "red"}, {"details", Json{{"url", "x"}}}}}}, false,
       nullptr, "DOWNLOAD", "red", Json{{"url", "x"}}},
      {Json{{"error", Json::object()}}, false, nullptr, "INTERNAL", "El motor devolvio un error sin descripcion."},
  };
  for (const auto& c : cases) {
    auto reply = script(c.params);
    ASSERT_EQ(reply.ok(), c.ok) << c.params;
    if (c.ok) {
      EXPECT_EQ(*reply, c.result);
    } else {
      EXPECT_EQ(reply.error().code, c.code);
      EXPECT_EQ(reply.error().message, c.message);
      EXPECT_EQ(reply.error().details, c.details);
    }
  }
}

TEST_F(EngineClientTest, ConcurrentRequestsAreNotMixedUp) {
  ASSERT_TRUE(start().ok());
  std::vector<std::future<LauncherResult<Json>>> replies;
  for (int i = 0; i < 16; ++i)
    replies.push_back(std::async(std::launch::async, [this, i] { return script(Json{{"result", i}}); }));
  for (int i = 0; i < 16; ++i) {
    auto reply = replies[i].get();
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(*reply, Json(i));
  }
}

// Time-outs, on a clock that the test moves.
class EngineTimeoutTest : public EngineHarness {
 protected:
  // The fake clock only moves when the test advances it, so time-outs of up to six hours run
  // instantly.
  ManualMonotonicClock clock_;
};

TEST_F(EngineTimeoutTest, EachMethodWaitsItsOwnTimeOut) {
  struct Case {
    std::string method;
    std::uint64_t seconds;
    std::function<LauncherResult<Json>(EngineClient&)> send;
  };
  // Timeouts per method: 120 s for auth.refresh and versions.remove, 1200 s for auth.login, and
  // 21600 s for versions.install and game.launch.
  const Case cases[] = {
      {"auth.refresh", 120, [](EngineClient& c) { return engine_request(c, engine_method::auth_refresh, {"id", "t"}); }},
      {"versions.remove", 120, [](EngineClient& c) { return engine_request(c, engine_method::versions_remove, {"1.21"}); }},
      {"auth.login", 1200, [](EngineClient& c) { return engine_request(c, engine_method::auth_login, {"id"}); }},
      {"versions.install", 21600,
       [](EngineClient& c) { return engine_request(c, engine_method::versions_install, {"1.21", "install"}); }},
      {"game.launch", 21600, [](EngineClient& c) { return engine_request(c, engine_method::game_launch, {}); }},
  };
  Json silent = Json::array();
  for (const auto& c : cases) silent.push_back(c.method);
  configure_engine(Json{{"silent_methods", silent}});
  ASSERT_TRUE(start().ok());
  ScopedClocks scoped(&clock_, nullptr);
  for (const auto& c : cases) {
    const std::size_t parked = clock_.parked_waits();
    auto reply = std::async(std::launch::async, [&] { return c.send(*client_); });
    // Waits up to about 4 s for the request to park a wait on the clock. Advancing before then
    // would be lost, because the deadline would start from the already-advanced time.
    for (int i = 0; i < 2000 && clock_.parked_waits() == parked; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // One second short, for example 119 s for auth.refresh, must leave the request waiting. The
    // next second brings the total to 120 s and ends it.
    clock_.advance(std::chrono::seconds(c.seconds - 1));
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << c.method;
    clock_.advance(std::chrono::seconds(1));
    auto result = reply.get();
    ASSERT_FALSE(result.ok()) << c.method;
    EXPECT_EQ(result.error().code, "SIDECAR_TIMEOUT");
    EXPECT_EQ(result.error().message, "El motor tardo mas de " + std::to_string(c.seconds) +
                                          " segundos en responder a \"" + c.method + "\".");
    // A timed-out request must leave no entry in pending_replies behind.
    std::lock_guard lock(client_->shared->pending_replies_lock);
    EXPECT_TRUE(client_->shared->pending_replies.empty()) << c.method;
  }
}

TEST_F(EngineTimeoutTest, AReplyAfterItsTimeOutIsDroppedWithoutATrace) {
  ASSERT_TRUE(start().ok());
  ScopedClocks scoped(&clock_, nullptr);
  auto reply = std::async(std::launch::async, [&] { return script(Json{{"reply", false}}); });
  ASSERT_TRUE(wait_for_pending(*client_, 1));
  // Waiting for the parked wait ensures that the 120 s advance lands after the request's deadline
  // has been set.
  for (int i = 0; i < 2000 && clock_.parked_waits() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  clock_.advance(std::chrono::seconds(120));
  auto late = reply.get();
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().code, "SIDECAR_TIMEOUT");
  // The recorder's event count is taken after the time-out, so any event caused by the late reply
  // would show up as growth.
  const auto before = recorder_.events().size();
  // The engine answers request 2 now, then the next request normally.
  auto next = script(Json{{"stdout", Json::array({R"({"id":2,"ok":true,"result":"tarde"})"})}, {"result", "ya"}});
  ASSERT_TRUE(next.ok()) << next.error().message;
  EXPECT_EQ(*next, "ya");
  EXPECT_EQ(recorder_.events().size(), before);
}

TEST_F(EngineClientTest, AFailedWriteRemovesTheRequestAndKeepsThePipe) {
  ASSERT_TRUE(start().ok());
  auto closing = std::async(std::launch::async, [&] { return script(Json{{"close_stdin", true}, {"reply", false}}); });
  ASSERT_TRUE(wait_for_pending(*client_, 1));
  // The engine's stdin entry under /proc disappears once it closes its input. The loop waits up to
  // 2000 × 5 ms = 10 s for that.
  const auto engine_input = "/proc/" + std::to_string(engine_argv()["pid"].get<int>()) + "/fd/0";
  for (int i = 0; i < 2000 && std::filesystem::exists(engine_input); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(std::filesystem::exists(engine_input));
  // Two attempts fail the same way with EPIPE (os error 32), and input_pipe stays set. The pipe is
  // kept after a failed write, and each later request tries to write again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto reply = engine_request(*client_, engine_method::versions_list, {});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().code, "SIDECAR_WRITE_FAILED");
    EXPECT_EQ(reply.error().message,
              "No se pudo enviar la peticion \"versions.list\" al motor: Broken pipe (os error 32)");
    std::lock_guard lock(client_->shared->input_pipe_lock);
    EXPECT_TRUE(client_->shared->input_pipe.has_value());
  }
  {
    std::lock_guard lock(client_->shared->pending_replies_lock);
    // Each failed write removed its own pending entry, leaving only the closing script's request,
    // which the stop below answers.
    EXPECT_EQ(client_->shared->pending_replies.size(), 1u);  // only the closing script's
  }
  stop_engine(*client_);
  EXPECT_EQ(closing.get().error().message, "El motor se detuvo.");
}

TEST_F(EngineClientTest, StopAnswersWaitingRequestsEndsTheProcessAndReportsStopped) {
  ASSERT_TRUE(start().ok());
  const pid_t pid = engine_argv()["pid"].get<pid_t>();
  auto waiting1 = std::async(std::launch::async, [&] { return script(Json{{"reply", false}}); });
  auto waiting2 = std::async(std::launch::async, [&] { return script(Json{{"reply", false}}); });
  ASSERT_TRUE(wait_for_pending(*client_, 2));
  stop_engine(*client_);
  // Both waiting requests receive SIDECAR_DOWN with the same "stopped" message. Then the checks
  // confirm the process is gone, the status, the last log line and status event read "Detenido por
  // el launcher.", and no pending entries remain.
  EXPECT_EQ(waiting2.get().error().message, "El motor se detuvo.");
  auto stopped = waiting1.get();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, "SIDECAR_DOWN");
  EXPECT_EQ(stopped.error().message, "El motor se detuvo.");
  EXPECT_FALSE(testing::process_alive(pid));
  EXPECT_EQ(engine_status_snapshot(*client_), EngineStatus(EngineStopped{"Detenido por el launcher."}));
  EXPECT_EQ(recorder_.logs().back(), "[motor] detenido: Detenido por el launcher.");
  auto statuses = recorder_.events_named("sidecar://status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().payload, (Json{{"state", "stopped"}, {"message", "Detenido por el launcher."}}));
  std::lock_guard lock(client_->shared->pending_replies_lock);
  EXPECT_TRUE(client_->shared->pending_replies.empty());
}

TEST_F(EngineClientTest, StopIsNotHeldUpByAWriteToAnEngineThatNoLongerReads) {
  ASSERT_TRUE(start().ok());
  auto hung = std::async(std::launch::async, [&] { return script(Json{{"hang", true}, {"reply", false}}); });
  ASSERT_TRUE(wait_for_pending(*client_, 1));
  // A request far larger than the pipe's buffer: its write blocks.
  const std::string big(4 << 20, 'v');
  auto blocked = std::async(std::launch::async,
                            [&] { return engine_request(*client_, engine_method::versions_remove, {big}); });
  // The blocked request already has its pending entry while its write is still in progress.
  ASSERT_TRUE(wait_for_pending(*client_, 2));
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  auto stopping = std::async(std::launch::async, [&] { stop_engine(*client_); });
  // The stop must finish within 10 s even though another thread is stuck writing to the engine's
  // input.
  ASSERT_EQ(stopping.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto failed = blocked.get();
  ASSERT_FALSE(failed.ok());
  // The interrupted write is reported as SIDECAR_DOWN with the stop message, not as
  // SIDECAR_WRITE_FAILED.
  EXPECT_EQ(failed.error().code, "SIDECAR_DOWN");
  EXPECT_EQ(failed.error().message, "El motor se detuvo.");
  EXPECT_EQ(hung.get().error().message, "El motor se detuvo.");
  EXPECT_EQ(engine_status_snapshot(*client_), EngineStatus(EngineStopped{"Detenido por el launcher."}));
}

TEST_F(EngineClientTest, StopWithNothingRunningReportsNothing) {
  stop_engine(*client_);
  // With no engine ever started, a stop leaves the initial status, writes no log line, sends no
  // status event, and later requests are still refused.
  EXPECT_EQ(engine_status_snapshot(*client_), EngineStatus(EngineStopped{"Aun no iniciado."}));
  EXPECT_TRUE(recorder_.logs().empty());
  EXPECT_TRUE(recorder_.events_named("sidecar://status").empty());
  auto after = engine_request(*client_, engine_method::versions_list, {});
  EXPECT_EQ(after.error().message, "El motor no esta en ejecucion.");
}

// A status left "starting" by a start that could not run the engine is not
// left standing by a stop.
TEST_F(EngineClientTest, StopAfterAStartThatLeftStartingReportsStopped) {
  // The path does not exist, so no engine ever runs.
  set_engine_status(*client_, EngineStarting{"/nowhere/vessmark-sidecar", "/games"});
  stop_engine(*client_);
  EXPECT_EQ(engine_status_snapshot(*client_), EngineStatus(EngineStopped{"Detenido por el launcher."}));
  EXPECT_EQ(recorder_.logs().back(), "[motor] detenido: Detenido por el launcher.");
}

TEST_F(EngineClientTest, InitialStatusIsNotStartedYet) {
  EXPECT_EQ(engine_status_snapshot(*client_), EngineStatus(EngineStopped{"Aun no iniciado."}));
  EXPECT_FALSE(client_->game_running());
  EXPECT_TRUE(engine_stderr_tail(*client_).empty());
  EXPECT_TRUE(recorder_.events().empty());
}

// A stop ends the engine's process group, and the game in it: closing the
// main window no longer keeps it for a game.
TEST_F(EngineClientTest, StopWhileAGameRunsClearsTheGameRunningFlag) {
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(script(Json{{"stdout", Json::array({R"({"event":"game.started"})"})}}).ok());
  EXPECT_TRUE(client_->game_running());
  stop_engine(*client_);
  // Stopping clears game_running, and starting a new engine that reports no game does not set it
  // again.
  EXPECT_FALSE(client_->game_running());
  // A new engine that reports no game leaves it clear.
  ASSERT_TRUE(start().ok());
  EXPECT_FALSE(client_->game_running());
}

TEST_F(EngineClientTest, AReplySlotDroppedWithoutAValueNamesTheMethod) {
  ASSERT_TRUE(start().ok());
  auto waiting = std::async(std::launch::async, [&] { return script(Json{{"reply", false}}); });
  ASSERT_TRUE(wait_for_pending(*client_, 1));
  {
    std::lock_guard lock(client_->shared->pending_replies_lock);
    // Emptying pending_replies drops the waiting request's reply slot without giving it a value.
    client_->shared->pending_replies.clear();
  }
  auto reply = waiting.get();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().code, "SIDECAR_DOWN");
  // The error names the method of the abandoned request, test.script, which is the method script()
  // sends.
  EXPECT_EQ(reply.error().message, "El motor se cerro mientras se procesaba \"test.script\".");
}

TEST(EngineCandidates, BesideTheProgramThenTheBuildFolder) {
  struct Case {
    const char* name;
    EngineNaming naming;
    std::optional<std::filesystem::path> executable;
    std::optional<std::filesystem::path> build_folder;
    std::vector<std::string> candidates;
  };
  // Candidate order is the plain name beside the program, then the target-triple name beside it,
  // then that name under <build folder>/binaries. Windows adds .exe. With no build folder, only
  // the first two remain. With no usable program path, only the last. With neither, the list is
  // empty.
  const Case cases[] = {
      {"windows development build", EngineNaming::windows, std::filesystem::path("C:/Apps/Vessmark/vessmark.exe"),
       std::filesystem::path("/src"),
       {"C:/Apps/Vessmark/vessmark-sidecar.exe", "C:/Apps/Vessmark/vessmark-sidecar-x86_64-pc-windows-msvc.exe",
        "/src/binaries/vessmark-sidecar-x86_64-pc-windows-msvc.exe"}},
      {"linux development build", EngineNaming::linux, std::filesystem::path("/opt/vessmark/vessmark"),
       std::filesystem::path("/src"),
       {"/opt/vessmark/vessmark-sidecar", "/opt/vessmark/vessmark-sidecar-x86_64-unknown-linux-gnu",
        "/src/binaries/vessmark-sidecar-x86_64-unknown-linux-gnu"}},
      {"released program", EngineNaming::linux, std::filesystem::path("/opt/vessmark/vessmark"), std::nullopt,
       {"/opt/vessmark/vessmark-sidecar", "/opt/vessmark/vessmark-sidecar-x86_64-unknown-linux-gnu"}},
      // An unknown program path, or one without a folder, leaves only the last.
      {"unknown program", EngineNaming::linux, std::nullopt, std::filesystem::path("/src"),
       {"/src/binaries/vessmark-sidecar-x86_64-unknown-linux-gnu"}},
      {"program without a folder", EngineNaming::windows, std::filesystem::path("vessmark.exe"),
       std::filesystem::path("/src"), {"/src/binaries/vessmark-sidecar-x86_64-pc-windows-msvc.exe"}},
      {"released program unknown", EngineNaming::linux, std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    // generic_string gives forward slashes, so the Windows case can be compared as written.
    for (const auto& p : engine_candidates_for(c.naming, c.executable, c.build_folder))
      got.push_back(p.generic_string());
    EXPECT_EQ(got, c.candidates);
  }
}

// This build looks beside the running program, and in a folder of the machine
// that built it only when it is a development build.
TEST(EngineCandidates, ThisBuildLooksInTheSourceTreeOnlyWhenItIsADevelopmentBuild) {
  // engine_candidates takes the program path from /proc/self/exe. A development build adds a third
  // candidate whose parent folder is "binaries"; otherwise there are only two.
  auto candidates = engine_candidates();
  auto exe = std::filesystem::read_symlink("/proc/self/exe");
#ifdef VESSMARK_DEVELOPMENT_BUILD
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[2].parent_path().filename(), "binaries");
#else
  ASSERT_EQ(candidates.size(), 2u);
#endif
  EXPECT_EQ(candidates[0], exe.parent_path() / "vessmark-sidecar");
  EXPECT_EQ(candidates[1], exe.parent_path() / "vessmark-sidecar-x86_64-unknown-linux-gnu");
}

TEST_F(EngineClientTest, LocateTakesTheFirstRegularFile) {
  const auto folder = root_ / "folder";
  const auto first = root_ / "first";
  const auto second = root_ / "second";
  std::filesystem::create_directories(folder);
  testing::write_text(first, "x");
  testing::write_text(second, "x");
  struct Case {
    std::vector<std::filesystem::path> candidates;
    std::optional<std::filesystem::path> found;
  };
  // Missing paths and directories are skipped, and list order decides, not names. For example,
  // {folder, second, first} gives second. With no regular file, or an empty list, the result is
  // SIDECAR_NOT_FOUND.
  const Case cases[] = {
      {{root_ / "missing", first, second}, first},
      {{folder, second, first}, second},
      {{second}, second},
      {{root_ / "missing", folder}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = locate_engine(c.candidates);
    if (c.found) {
      ASSERT_TRUE(found.ok());
      EXPECT_EQ(*found, *c.found);
      continue;
    }
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().code, "SIDECAR_NOT_FOUND");
    EXPECT_EQ(found.error().message, engine_not_found_message(EngineNaming::linux));
    Json tried = Json::array();
    for (const auto& p : c.candidates) tried.push_back(p.string());
    // The details list every candidate tried, in order, so the empty case gives "tried": [].
    EXPECT_EQ(found.error().details, (Json{{"tried", tried}}));
    // The first 42 characters of the compact JSON show code before details, with details opening
    // on "tried".
    EXPECT_EQ(json::to_compact(launcher_error_to_json(found.error())).value().substr(0, 42),
              R"({"code":"SIDECAR_NOT_FOUND","details":{"tr)");
  }
}

TEST(EngineCandidates, PathsThatAreNotUtf8AreShownWithReplacementCharacters) {
  // The invalid byte 0xFF is shown as the UTF-8 replacement character, and valid UTF-8 such as
  // "año" is kept unchanged.
  EXPECT_EQ(path_display(std::filesystem::path("/opt/v\xff" "m/motor")), "/opt/v\xEF\xBF\xBDm/motor");
  EXPECT_EQ(path_display(std::filesystem::path("/opt/año")), "/opt/año");
}

// A missing engine is told in the names of the platform: the Windows
// package's executable and scripts, or on Linux the file this build looks
// for beside its program, with no Windows name in it.
TEST(EngineCandidates, MissingEngineTextsNameThePlatformsFiles) {
  struct Case {
    EngineNaming naming;
    std::string_view not_found, missing;
  };
  const Case cases[] = {
      {EngineNaming::windows,
       "No se encontro el motor de Minecraft (vessmark-sidecar.exe). Genera el ejecutable con `npm run "
       "package:sidecar` y copialo con `npm run sidecar:link --workspace @vessmark/desktop`.",
       "Minecraft engine missing: rebuild desktop with npm run launcher:prepare"},
      {EngineNaming::linux,
       "No se encontró el motor de Minecraft (vessmark-sidecar). Copia el ejecutable del motor junto al programa "
       "vessmark con el nombre vessmark-sidecar; las rutas probadas están en los detalles.",
       "Minecraft engine missing: place vessmark-sidecar beside the vessmark program"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine_not_found_message(c.naming), c.not_found);
    EXPECT_EQ(engine_missing_text(c.naming), c.missing);
  }
  // This build runs on Linux.
  EXPECT_EQ(engine_missing_error(), engine_missing_text(EngineNaming::linux));
  // Neither Linux text mentions .exe or npm, which appear only in the Windows texts.
  for (std::string_view text : {engine_not_found_message(EngineNaming::linux), engine_missing_text(EngineNaming::linux)}) {
    EXPECT_EQ(text.find(".exe"), std::string_view::npos) << text;
    EXPECT_EQ(text.find("npm"), std::string_view::npos) << text;
  }
}

}  // namespace
}  // namespace vessmark::launcher
