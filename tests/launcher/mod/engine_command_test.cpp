// launcher_engine and launcher_component on the running application, with a
// scripted engine process and the headless credential store.
#include "launcher/mod/engine_command.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "base/concurrency.h"
#include "launcher/mod/component.h"
#include "launcher/mod/session.h"
#include "launcher/mod/surface.h"
#include "launcher/secrets/app_credentials.h"
#include "launcher/sidecar/engine_client.h"
#include "../secrets/fake_credentials.h"
#include "launcher_app.h"
#include "support/eventually.h"

namespace vessmark::launcher {
namespace {

using testing::LauncherApp;
using testing::reply_text;
using vessmark::testing::read_text;
using vessmark::testing::TempFolder;
using vessmark::testing::write_text;
namespace fw = framework;
namespace fs = std::filesystem;

// Page the main webview is shown on before the launcher surface is made visible.
constexpr const char* kLibrary = "https://thevessmark.com/launchers/vessmark-client";
// Fixed wall-clock time in milliseconds. Tests that pin ManualWallClock to it can place expiries
// an exact number of milliseconds from now, such as kNow + 300'000.
constexpr std::uint64_t kNow = 1'700'000'000'000;

// Rejected replies carry their {code, message} object in value. Wrapping it as Json lets tests
// compare it with a Json literal regardless of key order.
Json error_object(const platform::headless::PageReply& reply) { return Json(reply.value); }

using vessmark::testing::eventually;

// A sign-in result as the scripted engine is told to answer auth.login or auth.refresh. expires is
// in milliseconds, and "rt-1" is the refresh token tests later expect to find in the credential
// store.
Json signed_in_session(std::uint64_t expires) {
  return Json{{"refreshToken", "rt-1"},
              {"accessToken", "at"},
              {"expiresAt", expires},
              {"profile", {{"id", "u1"}, {"name", "Ana"}}},
              {"xbox", {{"xuid", "x1"}}}};
}

// Runs the launcher application with a scripted engine process. Tests steer the engine through
// script.json in the game folder. They read back, from requests.jsonl in the same folder, the
// requests the engine received, in order.
class LauncherCommands : public LauncherApp {
 protected:
  // Each engine state is built from a single candidate path, so a start either runs the scripted
  // engine or fails naming exactly that path.
  EngineFactory engine_factory() override {
    // With engine_missing_ set, the candidate is a file that does not exist under the test home.
    // MissingEngineFailsTheActionsThatNeedIt expects that path back in details.tried.
    fs::path engine = engine_missing_ ? home_.path() / "no-engine" : fs::path(VESSMARK_SCRIPTED_ENGINE);
    return [engine](const fw::App& app) {
      EngineClientOptions options;
      // Engine events are forwarded to the vessmark-client view, the result of emit_to is
      // discarded, and engine log lines are dropped.
      options.emit = [app](std::string_view event, const OrderedJson& payload) {
        (void)app.emit_to("vessmark-client", std::string(event), payload);
      };
      options.log = [](std::string_view) {};
      options.candidates = [engine] { return std::vector<fs::path>{engine}; };
      return new_engine_state(std::move(options));
    };
  }

  // Installed component, main webview on the library page, launcher view shown.
  void open_launcher(bool installed = true) {
    // Records the component as installed before start(). Tests that pass false exercise the
    // not-installed paths instead, and skip the surface call.
    if (installed) put_installed(R"({"vessmark-client": "0.1.0"})");
    start();
    show_main(kLibrary);
    if (installed) {
      // Shows the launcher surface with a fixed geometry, the es locale and the dark theme. This
      // must resolve before the test goes on.
      auto shown = call("launcher_surface", Json{{"surface",
                                                   {{"visible", true}, {"x", 76}, {"y", 56}, {"width", 800},
                                                    {"height", 600}, {"locale", "es"}, {"theme", "dark"}}}});
      ASSERT_TRUE(shown.resolved()) << reply_text(shown);
    }
  }

  // Sends launcher_engine with the action wrapped under "request". The default caller is the
  // vessmark-client view; tests pass "main" to exercise the caller check.
  platform::headless::PageReply engine(const Json& request, const std::string& from = "vessmark-client") {
    return call("launcher_engine", Json{{"request", request}}, from);
  }
  platform::headless::PageReply component(const Json& args) { return call("launcher_component", args); }

  // Overwrites the script the engine follows. The game folder is created first, because the engine
  // may not have run there yet.
  void script(const Json& value) {
    fs::create_directories(default_game_dir());
    std::ofstream(default_game_dir() / "script.json") << value.dump();
  }
  // Reads the JSON-lines request log of the given game folder. A missing file yields an empty
  // list, because the stream fails on the first getline.
  std::vector<Json> requests(const fs::path& dir) const {
    std::vector<Json> out;
    std::ifstream in(dir / "requests.jsonl");
    std::string line;
    while (std::getline(in, line)) out.push_back(Json::parse(line));
    return out;
  }
  std::vector<Json> requests() const { return requests(default_game_dir()); }
  // Returns only the method names, in the order the engine received them. Tests compare these with
  // exact sequences such as system.info followed by game.launch.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r["method"]);
    return out;
  }
  // Keeps the backend operations whose name starts with credential_, using rfind(prefix, 0) == 0
  // as a prefix test. Tests count these before and after an action to show that it did not touch
  // the store.
  std::vector<std::string> credential_operations() {
    std::vector<std::string> out;
    for (const auto& op : backend->operations())
      if (op.rfind("credential_", 0) == 0) out.push_back(op);
    return out;
  }
  // True only when the engine status snapshot reports ready; a stopped or never-started engine
  // counts as not ready.
  bool engine_ready() { return engine_status_is_ready(engine_status_snapshot(state().engine())); }
  // Writes the client id straight into the state, without going through the configure action.
  void set_client_id(const std::string& id) {
    Settings s = state().settings();
    s.clientId = id;
    state().set_settings(s);
  }

  // Read when engine_factory() runs, so tests set it before open_launcher.
  bool engine_missing_ = false;
};

// ---- the caller check

TEST_F(LauncherCommands, OnlyTheTrustedLauncherViewWithTheComponentInstalled) {
  open_launcher();
  // The refusal every caller-check failure returns, whatever the action.
  const Json forbidden = Json{{"code", "FORBIDDEN"}, {"message", "Launcher command requires bundled trusted view."}};
  // From the main window, even the actions that need no engine are refused.
  for (const char* action : {"bootstrap", "cancel", "toggle_fullscreen", "exit_fullscreen"}) {
    auto reply = engine(Json{{"action", action}}, "main");
    EXPECT_TRUE(reply.rejected()) << action;
    EXPECT_EQ(error_object(reply), forbidden) << action;
  }
  {
    // set_installed_version_locked expects installed_mutex to be held. Clearing the version makes
    // calls from the launcher view fail the caller check too.
    std::lock_guard lock(state().installed_mutex());
    state().set_installed_version_locked(std::nullopt);
  }
  for (const char* action : {"bootstrap", "cancel", "toggle_fullscreen"})
    EXPECT_EQ(error_object(engine(Json{{"action", action}})), forbidden) << action;
  // None of the refused actions had any effect: no engine was started, no request reached it and
  // the window stayed out of fullscreen.
  EXPECT_FALSE(engine_ready());
  EXPECT_FALSE(fs::exists(default_game_dir() / "requests.jsonl"));
  EXPECT_FALSE(backend->window("main")->fullscreen);
}

// Decoding the request comes before the caller check. The reply is the argument-decoding text,
// even from main and with no component installed.
TEST_F(LauncherCommands, MalformedRequestIsRefusedWithTextBeforeTheCallerCheck) {
  open_launcher(false);
  auto reply = engine(Json{{"action", "Bootstrap"}}, "main");
  ASSERT_TRUE(reply.rejected());
  // rfind(..., 0) == 0 checks only the message prefix; the rest of the message is the
  // expected-actions list.
  EXPECT_EQ(reply_text(reply).rfind("invalid args `request` for command `launcher_engine`: unknown variant `Bootstrap`", 0), 0u)
      << reply_text(reply);
  // With no request key at all, the refusal names the missing required key instead.
  EXPECT_EQ(reply_text(call("launcher_engine", Json::object(), "main")),
            "invalid args `request` for command `launcher_engine`: command launcher_engine missing required key request");
}

// ---- fullscreen and cancel

TEST_F(LauncherCommands, FullscreenActionsUseTheMainWindow) {
  open_launcher();
  // toggle_fullscreen from the off state puts the main window into fullscreen.
  ASSERT_TRUE(engine(Json{{"action", "toggle_fullscreen"}}).resolved());
  EXPECT_TRUE(backend->window("main")->fullscreen);
  // exit_fullscreen resolves with null and leaves fullscreen.
  auto left = engine(Json{{"action", "exit_fullscreen"}});
  ASSERT_TRUE(left.resolved());
  EXPECT_TRUE(left.value.is_null());
  EXPECT_FALSE(backend->window("main")->fullscreen);
  // An unreadable state counts as not fullscreen: toggling enters it.
  backend->fail_operation("window_is_fullscreen", "no answer");
  auto toggled = engine(Json{{"action", "toggle_fullscreen"}});
  // Cleared right after the call, so later operations in the test are unaffected.
  backend->clear_operation_failure("window_is_fullscreen");
  EXPECT_TRUE(backend->window("main")->fullscreen) << reply_text(toggled);
  // Neither fullscreen action starts the engine.
  EXPECT_FALSE(engine_ready());
}

// cancel never starts the engine. With none running, it is refused with SIDECAR_DOWN at once.
TEST_F(LauncherCommands, CancelWithoutEngineFailsAndStartsNothing) {
  open_launcher();
  auto reply = engine(Json{{"action", "cancel"}});
  EXPECT_EQ(error_object(reply), (Json{{"code", "SIDECAR_DOWN"}, {"message", "El motor no esta en ejecucion."}}));
  EXPECT_FALSE(engine_ready());
}

// ---- the gate and the engine start

TEST_F(LauncherCommands, SecondGatedActionIsBusyWhileCancelAndFullscreenRun) {
  open_launcher();
  // The scripted engine holds versions.install until a file named go appears in the game folder.
  // This keeps the install, and with it the operation gate, busy.
  script(Json{{"wait_for", {{"versions.install", "go"}}}});
  // Starts the engine before the install is issued.
  ASSERT_TRUE(engine(Json{{"action", "sessions"}}).resolved());
  // invoke_async returns a future, so the test can act while the engine is still holding the
  // install.
  auto install = backend->invoke_async("vessmark-client", "launcher_engine",
                                       Json{{"request", {{"action", "install"}, {"version_id", "1.20.1"}}}});
  // Waits until the install has actually taken the gate before testing the refusals.
  ASSERT_TRUE(eventually([&] { return state().operation_gate().held(); }));
  // A second gated engine action is refused with BUSY while the gate is held.
  EXPECT_EQ(error_object(engine(Json{{"action", "versions"}})),
            (Json{{"code", "BUSY"}, {"message", "Espera a que termine la operación actual."}}));
  // The component command shares the gate: install is refused, while list is not gated and still
  // resolves.
  EXPECT_EQ(reply_text(component(Json{{"action", "install"}})), "Launcher busy");
  EXPECT_TRUE(component(Json{{"action", "list"}}).resolved());
  // cancel is not gated. The scripted engine answers with the request it received, so the reply
  // shows the operation.cancel method.
  auto cancel = engine(Json{{"action", "cancel"}});
  ASSERT_TRUE(cancel.resolved()) << reply_text(cancel);
  EXPECT_EQ(cancel.value["method"], "operation.cancel");
  // Fullscreen actions are not gated either.
  EXPECT_TRUE(engine(Json{{"action", "toggle_fullscreen"}}).resolved());
  // Creating go releases the held install.
  std::ofstream(default_game_dir() / "go") << "";
  auto done = install.get();
  ASSERT_TRUE(done.resolved()) << reply_text(done);
  // The install reply echoes the params that were sent: mode install and the versionId.
  EXPECT_EQ(done.value["params"], (Json{{"mode", "install"}, {"versionId", "1.20.1"}}));
  // The gate is free again once the install has answered.
  EXPECT_FALSE(state().operation_gate().held());
}

// Actions that need the engine fail with SIDECAR_NOT_FOUND when the only candidate path is
// missing, while logout and diagnostics still work.
TEST_F(LauncherCommands, MissingEngineFailsTheActionsThatNeedIt) {
  engine_missing_ = true;
  open_launcher();
  for (const char* action : {"bootstrap", "versions"}) {
    auto reply = engine(Json{{"action", action}});
    ASSERT_TRUE(reply.rejected()) << action;
    EXPECT_EQ(reply.value["code"], "SIDECAR_NOT_FOUND") << action;
    // details.tried lists the candidate paths that were tried, here the one missing file.
    EXPECT_EQ(reply.value["details"]["tried"], Json::array({(home_.path() / "no-engine").string()})) << action;
    // The failed bootstrap reply carries only the error, with no settings.
    EXPECT_FALSE(reply.value.contains("settings"));
  }
  // configure needs the engine too, since it asks for running games, so even the valid current
  // settings fail.
  Json settings = settings_to_json(state().settings());
  auto configure = engine(Json{{"action", "configure"}, {"settings", settings}});
  EXPECT_EQ(configure.value["code"], "SIDECAR_NOT_FOUND");

  // Logging out and diagnostics do without an engine.
  SecretStore store(std::make_shared<AppCredentialClient>(*app));
  // Seeds a stored refresh token and account through the app's credential client, so logout has
  // something to delete.
  ASSERT_TRUE(store.write_chunked_secret("microsoft-refresh-token", "rt").ok());
  ASSERT_TRUE(store.save_remembered_account(RememberedAccount{"Ana", "u1", "c", 1}).ok());
  state().set_session(signed_in_session(kNow));
  auto logout = engine(Json{{"action", "logout"}});
  ASSERT_TRUE(logout.resolved()) << reply_text(logout);
  EXPECT_TRUE(logout.value.is_null());
  // Logout empties the credential store and the cached session without any engine.
  EXPECT_TRUE(backend->credentials().empty());
  EXPECT_FALSE(state().session().has_value());
  auto diagnostics = engine(Json{{"action", "diagnostics"}});
  ASSERT_TRUE(diagnostics.resolved()) << reply_text(diagnostics);
  // Diagnostics reports the engine as stopped instead of starting it, and still checks the store.
  EXPECT_EQ(diagnostics.value["status"]["state"], "stopped");
  EXPECT_EQ(diagnostics.value["credentialStore"],
            (OrderedJson{{"Ok", "El almacen de credenciales del sistema funciona correctamente."}}));
  // None of these failures left the gate held.
  EXPECT_FALSE(state().operation_gate().held());
}

// version_id is checked only after the engine has started. The invalid id is refused, yet the
// engine is ready and has received only system.info.
TEST_F(LauncherCommands, VersionActionsCheckTheIdAfterTheStart) {
  open_launcher();
  auto reply = engine(Json{{"action", "install"}, {"version_id", ".."}});
  EXPECT_EQ(error_object(reply), (Json{{"code", "INVALID_ID"}, {"message", "Identificador no válido."}}));
  EXPECT_TRUE(engine_ready());
  EXPECT_EQ(methods(), (std::vector<std::string>{"system.info"}));
  // verify carries mode verify and the versionId in its params.
  auto verify = engine(Json{{"action", "verify"}, {"version_id", "1.20.1"}});
  EXPECT_EQ(verify.value["params"], (Json{{"mode", "verify"}, {"versionId", "1.20.1"}}));
  // remove uses versions.remove and sends only the versionId.
  auto remove = engine(Json{{"action", "remove"}, {"version_id", "1.20.1"}});
  EXPECT_EQ(remove.value["method"], "versions.remove");
  EXPECT_EQ(remove.value["params"], (Json{{"versionId", "1.20.1"}}));
  // The field-less listing actions each map onto one engine method and send empty params.
  for (auto [action, method] : {std::pair{"versions", "versions.list"}, {"installed", "versions.installed"},
                                {"java", "java.detect"}, {"sessions", "game.sessions"}}) {
    auto r = engine(Json{{"action", action}});
    EXPECT_EQ(r.value["method"], method) << action;
    EXPECT_EQ(r.value["params"], Json::object()) << action;
  }
}

// An error the engine answers is returned unchanged, including its details; the Json comparison
// ignores key order.
TEST_F(LauncherCommands, EngineErrorsPassThroughUnchanged) {
  open_launcher();
  script(Json{{"methods", {{"java.detect", {{"error", {{"code", "XBOX_AUTH_FAILED"}, {"message", "m"}, {"details", {{"a", 1}}}}}}}}}});
  EXPECT_EQ(error_object(engine(Json{{"action", "java"}})),
            (Json{{"code", "XBOX_AUTH_FAILED"}, {"details", {{"a", 1}}}, {"message", "m"}}));
}

// ---- bootstrap

TEST_F(LauncherCommands, BootstrapReplyWithoutAccount) {
  open_launcher();
  // An empty client id leaves bootstrap no account to look up. The reply has a null account and
  // the store is never touched.
  set_client_id("");
  auto reply = engine(Json{{"action", "bootstrap"}});
  ASSERT_TRUE(reply.resolved()) << reply_text(reply);
  EXPECT_EQ(reply.value["account"], Json(nullptr));
  EXPECT_EQ(reply.value["component"], client_component_status(state()));
  EXPECT_EQ(reply.value["settings"], settings_to_json(state().settings()));
  // The first compact bytes show that account is the reply's first key and that it is null.
  EXPECT_EQ(json::to_compact(Json(reply.value)).value().substr(0, 12), R"({"account":n)");
  EXPECT_TRUE(credential_operations().empty());
}

// A cached session is returned as the account even with expiresAt 1, long past, and no credential
// is read.
TEST_F(LauncherCommands, BootstrapUsesACachedSessionWhateverItsExpiry) {
  open_launcher();
  state().set_session(Json{{"expiresAt", 1}, {"profile", {{"name", "Ana"}, {"id", "u1"}}}, {"refreshToken", "t"}});
  auto reply = engine(Json{{"action", "bootstrap"}});
  EXPECT_EQ(reply.value["account"], (Json{{"expiresAt", 1}, {"name", "Ana"}, {"uuid", "u1"}}));
  EXPECT_TRUE(credential_operations().empty());
}

TEST_F(LauncherCommands, BootstrapBringsBackAStoredSessionOfTheSameClient) {
  // Pins wall time to kNow for the lifetime of ScopedClocks, so the margin cases are exact to the
  // millisecond.
  ManualWallClock wall{std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow))};
  ScopedClocks clocks(nullptr, &wall);
  open_launcher();
  const std::string client = state().settings().clientId;
  SecretStore store(std::make_shared<AppCredentialClient>(*app));
  // Each case stores an account for a client id and a session expiring at the given time, then
  // expects bootstrap either to restore it or not.
  struct Case {
    const char* name;
    std::string account_client;
    std::uint64_t expires;
    bool restored;
  } cases[] = {{"other_client", "beef", kNow + 3'600'000, false},
               {"exactly_the_margin", client, kNow + 300'000, false},
               {"one_more_millisecond", client, kNow + 300'001, true}};
  // Only an account of the current client whose session has more than 300'000 ms left is restored:
  // kNow + 300'000 is not restored, kNow + 300'001 is.
  for (const auto& c : cases) {
    // Clears the cache each round, so bootstrap has to consult the store.
    state().set_session(std::nullopt);
    ASSERT_TRUE(store.save_remembered_account(RememberedAccount{"Ana", "u1", c.account_client, 1}).ok());
    ASSERT_TRUE(store.save_minecraft_session(Json{{"expiresAt", c.expires}, {"profile", {{"name", "Ana"}}}}).ok());
    auto reply = engine(Json{{"action", "bootstrap"}});
    ASSERT_TRUE(reply.resolved()) << c.name << reply_text(reply);
    // A restored session is also cached in the state.
    EXPECT_EQ(state().session().has_value(), c.restored) << c.name;
    EXPECT_EQ(reply.value["account"].is_null(), !c.restored) << c.name;
  }
  // With an account of another client the stored session is not read at all.
  state().set_session(std::nullopt);
  ASSERT_TRUE(store.save_remembered_account(RememberedAccount{"Ana", "u1", "beef", 1}).ok());
  // Operations before this point are ignored; only those this bootstrap adds are checked.
  auto before = credential_operations().size();
  ASSERT_TRUE(engine(Json{{"action", "bootstrap"}}).resolved());
  auto ops = credential_operations();
  // No operation after that point names the stored game session entry.
  for (std::size_t i = before; i < ops.size(); ++i) EXPECT_EQ(ops[i].find("minecraft-session"), std::string::npos) << ops[i];
}

// ---- sign-in

TEST_F(LauncherCommands, LoginStoresTheSignInAndKeepsTheTokenOnlyInTheCache) {
  open_launcher();
  // The engine answers auth.login with a full sign-in.
  script(Json{{"methods", {{"auth.login", {{"result", signed_in_session(kNow)}}}}}});
  auto reply = engine(Json{{"action", "login"}});
  ASSERT_TRUE(reply.resolved()) << reply_text(reply);
  // The reply is the public view: expiry, name and uuid, with no token.
  EXPECT_EQ(json::to_compact(Json(reply.value)).value(), R"({"expiresAt":1700000000000,"name":"Ana","uuid":"u1"})");
  // The refresh token stays in the in-memory session.
  EXPECT_EQ(state().session()->at("refreshToken"), "rt-1");
  SecretStore store(std::make_shared<AppCredentialClient>(*app));
  // The refresh token is also written to the store as a chunked secret.
  EXPECT_EQ(store.read_chunked_secret("microsoft-refresh-token")->value_or(""), "rt-1");
  auto stored = store.load_minecraft_session();
  ASSERT_TRUE(stored.ok() && stored->has_value());
  // The stored game session is saved without the refresh token.
  EXPECT_FALSE((*stored)->contains("refreshToken"));
  auto account = store.load_remembered_account();
  ASSERT_TRUE(account.ok() && account->has_value());
  // The remembered account records the client it was signed in with, which later bootstraps and
  // restores compare against.
  EXPECT_EQ((*account)->clientId, state().settings().clientId);
  // auth.login is sent only the client id.
  EXPECT_EQ(requests().back()["params"], (Json{{"clientId", state().settings().clientId}}));
}

TEST_F(LauncherCommands, SignInResultsThatAreRefused) {
  open_launcher();
  // A refresh token that is not a string, here a number or null, fails the login with INTERNAL,
  // and nothing is cached or stored.
  for (Json token : {Json(5), Json(nullptr)}) {
    Json session = signed_in_session(kNow);
    session["refreshToken"] = token;
    script(Json{{"methods", {{"auth.login", {{"result", session}}}}}});
    EXPECT_EQ(error_object(engine(Json{{"action", "login"}})),
              (Json{{"code", "INTERNAL"}, {"message", "Falta refresh token"}}));
    EXPECT_FALSE(state().session().has_value());
  }
  EXPECT_TRUE(backend->credentials().empty());
}

TEST_F(LauncherCommands, SignInWithoutProfileStoresEmptyNames) {
  open_launcher();
  // A result with an empty refresh token and no profile is still accepted.
  script(Json{{"methods", {{"auth.login", {{"result", {{"refreshToken", ""}, {"expiresAt", 9}}}}}}}});
  auto reply = engine(Json{{"action", "login"}});
  // Missing profile members come back as null in the reply.
  EXPECT_EQ(reply.value, (OrderedJson{{"expiresAt", 9}, {"name", nullptr}, {"uuid", nullptr}}));
  SecretStore store(std::make_shared<AppCredentialClient>(*app));
  auto account = store.load_remembered_account();
  ASSERT_TRUE(account.ok() && account->has_value());
  // The same missing members are stored as empty strings in the remembered account.
  EXPECT_EQ((*account)->name, "");
  EXPECT_EQ((*account)->uuid, "");
  // The empty token reads back as none, so a restore has nothing to do.
  auto restore = engine(Json{{"action", "restore"}});
  ASSERT_TRUE(restore.resolved());
  EXPECT_TRUE(restore.value.is_null());
  // No auth.refresh was sent after the login.
  EXPECT_EQ(methods().back(), "auth.login");
}

// restore answers null and sends nothing when no token is stored. It does the same when the stored
// account belongs to another client.
TEST_F(LauncherCommands, RestoreAnswersNullWithoutSendingAnything) {
  open_launcher();
  SecretStore store(std::make_shared<AppCredentialClient>(*app));
  auto restore = engine(Json{{"action", "restore"}});
  ASSERT_TRUE(restore.resolved());
  EXPECT_TRUE(restore.value.is_null());
  ASSERT_TRUE(store.write_chunked_secret("microsoft-refresh-token", "rt").ok());
  // The account's client "beef" differs from the current one.
  ASSERT_TRUE(store.save_remembered_account(RememberedAccount{"Ana", "u1", "beef", 1}).ok());
  auto before = backend->credentials();
  restore = engine(Json{{"action", "restore"}});
  EXPECT_TRUE(restore.value.is_null());
  // The store is left exactly as it was.
  EXPECT_EQ(backend->credentials(), before);
  // Only the start-up request reached the engine.
  EXPECT_EQ(methods(), (std::vector<std::string>{"system.info"}));
  // An empty client id fails first, even with a token stored.
  set_client_id("");
  // The empty client id is checked before any stored token is read, for restore and login alike.
  EXPECT_EQ(engine(Json{{"action", "restore"}}).value["code"], "AUTH_NO_CLIENT_ID");
  EXPECT_EQ(engine(Json{{"action", "login"}}).value["code"], "AUTH_NO_CLIENT_ID");
}

// restore sends the stored token with the current client id, then replaces the stored token with
// the one the refresh returns.
TEST_F(LauncherCommands, RestoreRefreshesWithTheStoredToken) {
  open_launcher();
  SecretStore store(std::make_shared<AppCredentialClient>(*app));
  ASSERT_TRUE(store.write_chunked_secret("microsoft-refresh-token", "rt-0").ok());
  ASSERT_TRUE(store.save_remembered_account(RememberedAccount{"Ana", "u1", state().settings().clientId, 1}).ok());
  script(Json{{"methods", {{"auth.refresh", {{"result", signed_in_session(kNow)}}}}}});
  auto reply = engine(Json{{"action", "restore"}});
  ASSERT_TRUE(reply.resolved()) << reply_text(reply);
  EXPECT_EQ(requests().back()["params"], (Json{{"clientId", state().settings().clientId}, {"refreshToken", "rt-0"}}));
  // rt-1 comes from signed_in_session, which is the refresh result here.
  EXPECT_EQ(store.read_chunked_secret("microsoft-refresh-token")->value_or(""), "rt-1");
}

// ---- play

TEST_F(LauncherCommands, PlayWithoutAnyAccountIsAuthRequired) {
  open_launcher();
  // With no cached or stored sign-in, play is refused with AUTH_REQUIRED.
  EXPECT_EQ(error_object(engine(Json{{"action", "play"}, {"version_id", "1.20.1"}})),
            (Json{{"code", "AUTH_REQUIRED"}, {"message", "Vincula una cuenta Microsoft con Minecraft Java para jugar."}}));
  EXPECT_FALSE(state().session().has_value());
}

TEST_F(LauncherCommands, PlayKeepsASessionWithTheMarginLeftAndSendsItsValues) {
  // Wall time is pinned to kNow, so the remaining lifetime is exact.
  ManualWallClock wall{std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow))};
  ScopedClocks clocks(nullptr, &wall);
  open_launcher();
  // With exactly 300'000 ms left, play uses this cached session as it is, without a refresh.
  Json session = signed_in_session(kNow + 300'000);
  // Without an xbox member, the xuid param is sent as null.
  session.erase("xbox");
  state().set_session(session);
  auto reply = engine(Json{{"action", "play"}, {"version_id", "1.20.1"}});
  ASSERT_TRUE(reply.resolved()) << reply_text(reply);
  // Only the start-up request and game.launch were sent; there was no refresh.
  EXPECT_EQ(methods(), (std::vector<std::string>{"system.info", "game.launch"}));
  const Settings s = state().settings();
  // The params combine the session's token and profile with javaPath, memory and resolution from
  // the current settings, plus the requested versionId.
  EXPECT_EQ(json::to_compact(Json(reply.value["params"])).value(),
            json::to_compact(Json{{"accessToken", "at"},
                                  {"clientId", s.clientId},
                                  {"javaPath", nullptr},
                                  {"memory", {{"max", 4096}, {"min", 1024}}},
                                  {"name", "Ana"},
                                  {"resolution", {{"fullscreen", false}, {"height", 720}, {"width", 1280}}},
                                  {"uuid", "u1"},
                                  {"versionId", "1.20.1"},
                                  {"xuid", nullptr}})
                .value());
  // One millisecond less: a refresh is tried first. With nothing stored to
  // refresh with, the game is not started with a token about to expire.
  state().set_session(signed_in_session(kNow + 299'999));
  // 299'999 ms left is too little. With nothing stored a refresh cannot run, so play is refused
  // without launching.
  EXPECT_EQ(engine(Json{{"action", "play"}, {"version_id", "1.20.1"}}).value["code"], "AUTH_REQUIRED");
  EXPECT_EQ(methods(), (std::vector<std::string>{"system.info", "game.launch"}));
  // The cached session is kept even though play was refused.
  EXPECT_TRUE(state().session().has_value());

  // With a stored sign-in the refreshed session is the one played.
  SecretStore store(std::make_shared<AppCredentialClient>(*app));
  // Stores a token and an account of the current client, so the refresh can run.
  ASSERT_TRUE(store.write_chunked_secret("microsoft-refresh-token", "rt-0").ok());
  ASSERT_TRUE(store.save_remembered_account(RememberedAccount{"Ana", "u1", s.clientId, 1}).ok());
  Json refreshed = signed_in_session(kNow + 3'600'000);
  refreshed["accessToken"] = "at-2";
  // The refresh answers a session an hour ahead, with a new access token.
  script(Json{{"methods", {{"auth.refresh", {{"result", refreshed}}}}}});
  auto replayed = engine(Json{{"action", "play"}, {"version_id", "1.20.1"}});
  ASSERT_TRUE(replayed.resolved()) << reply_text(replayed);
  // The refresh comes before the launch, and the launch uses the refreshed token.
  EXPECT_EQ(methods(), (std::vector<std::string>{"system.info", "game.launch", "auth.refresh", "game.launch"}));
  EXPECT_EQ(replayed.value["params"]["accessToken"], "at-2");
}

// The refresh answers a session that has already run out: no game is started
// with it, as with a cached one.
TEST_F(LauncherCommands, PlayRefusesARefreshedSessionThatHasRunOut) {
  ManualWallClock wall{std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow))};
  ScopedClocks clocks(nullptr, &wall);
  open_launcher();
  SecretStore store(std::make_shared<AppCredentialClient>(*app));
  ASSERT_TRUE(store.write_chunked_secret("microsoft-refresh-token", "rt-0").ok());
  ASSERT_TRUE(store.save_remembered_account(RememberedAccount{"Ana", "u1", state().settings().clientId, 1}).ok());
  // One expiry already past and one just inside the margin; play refuses both.
  const std::uint64_t expiries[] = {kNow - 1, kNow + 299'999};
  for (std::uint64_t expires : expiries) {
    script(Json{{"methods", {{"auth.refresh", {{"result", signed_in_session(expires)}}}}}});
    EXPECT_EQ(error_object(engine(Json{{"action", "play"}, {"version_id", "1.20.1"}})),
              (Json{{"code", "AUTH_REQUIRED"}, {"message", "Vincula una cuenta Microsoft con Minecraft Java para jugar."}}))
        << expires;
  }
  // Each play sent auth.refresh but never game.launch.
  EXPECT_EQ(methods(), (std::vector<std::string>{"system.info", "auth.refresh", "auth.refresh"}));
}

// ---- configure and logout

TEST_F(LauncherCommands, ConfigureSavesAndReplacesUnlessAGameRuns) {
  open_launcher();
  Settings next = state().settings();
  next.width = 1920;
  // sessions is what the engine answers game.sessions with; saved says whether configure goes
  // through.
  struct Case {
    Json sessions;
    bool saved;
  } cases[] = {{Json::array(), true}, {Json(nullptr), true}, {Json{{"a", 1}}, true}, {Json::array({1}), false}};
  // Only a non-empty array counts as a running game; an empty array, null or an object does not.
  for (const auto& c : cases) {
    // Alternates height between 720 and 1080, so every round sends settings that differ from the
    // current ones.
    next.height = next.height == 720 ? 1080 : 720;
    script(Json{{"methods", {{"game.sessions", {{"result", c.sessions}}}}}});
    auto reply = engine(Json{{"action", "configure"}, {"settings", settings_to_json(next)}});
    if (c.saved) {
      ASSERT_TRUE(reply.resolved()) << reply_text(reply);
      // The reply echoes the saved settings.
      EXPECT_EQ(reply.value, OrderedJson(settings_to_json(next)));
      EXPECT_EQ(state().settings(), next);
      // The same settings are also written to the settings file.
      EXPECT_EQ(load_settings(state().settings_path(), Settings{}), next);
    } else {
      EXPECT_EQ(error_object(reply),
                (Json{{"code", "GAME_RUNNING"}, {"message", "Cierra Minecraft antes de cambiar la configuración."}}));
      // The settings in state stay as before.
      EXPECT_NE(state().settings(), next);
    }
  }
}

// An out-of-range memory value is refused before game.sessions is asked and before anything is
// written.
TEST_F(LauncherCommands, ConfigureRefusesInvalidSettingsBeforeAskingTheEngine) {
  open_launcher();
  Settings next = state().settings();
  next.maxMemoryMb = 100000;
  EXPECT_EQ(engine(Json{{"action", "configure"}, {"settings", settings_to_json(next)}}).value["code"], "SETTINGS_INVALID");
  // Only system.info was sent: the engine started but was not asked about games.
  EXPECT_EQ(methods(), (std::vector<std::string>{"system.info"}));
  EXPECT_FALSE(fs::exists(state().settings_path()));
}

// What the page sends is checked as the engine and the game launch would use
// it: the system reads a path only up to a NUL.
TEST_F(LauncherCommands, ConfigureRefusesPathsHoldingANul) {
  open_launcher();
  // An empty file at the java path, so the part before the NUL names an existing file.
  write_text(home_.path() / "jdk/bin/java", "");
  const Settings current = state().settings();
  // Each case hides a suffix after an embedded NUL. std::string(ptr, n) keeps the NUL because the
  // length, 20 or 8 bytes here, is given explicitly.
  struct Case {
    std::string game_dir;
    std::optional<std::string> java;
    const char* code;
  } cases[] = {
      {(home_.path() / "g/x").string() + std::string("\0/vessmark-minecraft", 20), std::nullopt, "SETTINGS_INVALID"},
      {current.gameDir, (home_.path() / "jdk/bin/java").string() + std::string("\0/x/java", 8), "JAVA_INVALID"},
  };
  for (const auto& c : cases) {
    Settings next = current;
    next.gameDir = c.game_dir;
    next.javaPath = c.java;
    // A game folder holding a NUL is refused with SETTINGS_INVALID, and a java path holding one
    // with JAVA_INVALID.
    EXPECT_EQ(engine(Json{{"action", "configure"}, {"settings", settings_to_json(next)}}).value["code"], c.code);
    // Neither refusal changes the current settings.
    EXPECT_EQ(state().settings(), current);
  }
  EXPECT_EQ(methods(), (std::vector<std::string>{"system.info"}));
  EXPECT_FALSE(fs::exists(state().settings_path()));
  // The game folder named before the NUL was never created.
  EXPECT_FALSE(fs::exists(home_.path() / "g/x"));
}

TEST_F(LauncherCommands, ConfigureWithTheSameSettingsTouchesNothing) {
  open_launcher();
  state().set_session(signed_in_session(kNow));
  // Starts the engine, so the test can see that configure leaves it running.
  ASSERT_TRUE(engine(Json{{"action", "sessions"}}).resolved());
  auto before = credential_operations().size();
  ASSERT_TRUE(engine(Json{{"action", "configure"}, {"settings", settings_to_json(state().settings())}}).resolved());
  // Unchanged settings cause no credential operation.
  EXPECT_EQ(credential_operations().size(), before);
  EXPECT_TRUE(engine_ready());
  EXPECT_TRUE(state().session().has_value());
}

TEST_F(LauncherCommands, ConfigureWithAnotherGameFolderStopsTheEngine) {
  open_launcher();
  state().set_session(signed_in_session(kNow));
  Settings next = state().settings();
  next.gameDir = (home_.path() / "other" / "vessmark-minecraft").string();
  // A new game folder stops the engine but keeps the cached session.
  ASSERT_TRUE(engine(Json{{"action", "configure"}, {"settings", settings_to_json(next)}}).resolved());
  EXPECT_FALSE(engine_ready());
  EXPECT_TRUE(state().session().has_value());
  // The next action starts the engine again, now in the new folder.
  ASSERT_TRUE(engine(Json{{"action", "sessions"}}).resolved());
  EXPECT_TRUE(engine_ready());
  // That folder's log holds the start-up system.info followed by game.sessions.
  auto moved = requests(next.gameDir);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0]["method"], "system.info");
}

TEST_F(LauncherCommands, ConfigureWithAnotherClientIdForgetsTheAccountAndStopsTheEngine) {
  open_launcher();
  script(Json{{"methods", {{"auth.login", {{"result", signed_in_session(kNow)}}}}}});
  // Signs in, so the store holds a token, an account and a session.
  ASSERT_TRUE(engine(Json{{"action", "login"}}).resolved());
  ASSERT_FALSE(backend->credentials().empty());
  Settings next = state().settings();
  next.clientId = "abcd";
  auto reply = engine(Json{{"action", "configure"}, {"settings", settings_to_json(next)}});
  ASSERT_TRUE(reply.resolved()) << reply_text(reply);
  // A different client id clears the store and the cached session.
  EXPECT_TRUE(backend->credentials().empty());
  EXPECT_FALSE(state().session().has_value());
  // The engine holds the sign-in of the old client; the next action starts a new one.
  EXPECT_FALSE(engine_ready());
  ASSERT_TRUE(engine(Json{{"action", "sessions"}}).resolved());
  EXPECT_TRUE(engine_ready());
}

// Even when forgetting the account fails, the new settings are applied and saved, the cached
// session is dropped and the engine is stopped; the store error is what configure returns.
TEST_F(LauncherCommands, NewClientIdWithAFailingStoreKeepsTheNewSettingsAndStopsTheEngine) {
  auto fake = std::make_shared<testing::FakeCredentials>();
  // Replaces the app's credential client with a fake that can fail named operations on named
  // entries.
  credentials = fake;
  open_launcher();
  struct Case {
    const char* name;
    const char* operation;
    const char* entry;
    fw::CredentialError failure;
    Json error;
  } cases[] = {
      {"unreachable", "open", "minecraft-session.count",
       {fw::CredentialErrorKind::NoStorageAccess, fw::credential_no_storage_access_text("locked")},
       Json{{"code", "SECRET_STORE_UNAVAILABLE"},
            {"message", "No se pudo acceder al almacen de credenciales del sistema: Couldn't access platform storage: "
                        "locked"}}},
      {"delete_refused", "delete", "minecraft-session.0",
       {fw::CredentialErrorKind::PlatformFailure, fw::credential_platform_failure_text("Windows error code 5")},
       Json{{"code", "SECRET_STORE_WRITE_FAILED"},
            {"message", "No se pudo borrar el token del almacen de credenciales: Platform failure: Windows error code "
                        "5"}}},
  };
  int round = 0;
  for (const auto& c : cases) {
    fake->clear_failures();
    // Seeds a stored game session of one chunk each round.
    fake->put("minecraft-session.count", "1");
    fake->put("minecraft-session.0", "{}");
    // Fails the given operation on the given entry: opening the session count, or deleting its
    // only chunk.
    fake->fail(c.operation, c.entry, c.failure);
    // Makes sure the engine is running, so its stop can be observed.
    ASSERT_TRUE(engine(Json{{"action", "sessions"}}).resolved()) << c.name;
    state().set_session(signed_in_session(kNow));
    Settings next = state().settings();
    // Uses a different client id and game folder each round, so configure always has an account to
    // forget and a folder change to apply.
    next.clientId = "abc" + std::to_string(round++);
    next.gameDir = (home_.path() / c.name / "vessmark-minecraft").string();
    // Discards the earlier log, so only configure's operations are inspected.
    fake->take_log();
    auto reply = engine(Json{{"action", "configure"}, {"settings", settings_to_json(next)}});
    // The reply is the store error, mapped to SECRET_STORE_UNAVAILABLE or
    // SECRET_STORE_WRITE_FAILED depending on the failure.
    EXPECT_EQ(error_object(reply), c.error) << c.name;
    // The settings are still applied and written to the file.
    EXPECT_EQ(state().settings(), next) << c.name;
    EXPECT_EQ(load_settings(state().settings_path(), Settings{}), next) << c.name;
    EXPECT_FALSE(state().session().has_value()) << c.name;
    EXPECT_FALSE(engine_ready()) << c.name;
    // The refresh token went first; the account, after the failing one, stays.
    auto log = fake->take_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "get microsoft-refresh-token.count"), log.end()) << c.name;
    EXPECT_EQ(std::find(log.begin(), log.end(), "get microsoft-account.count"), log.end()) << c.name;
  }
}

TEST_F(LauncherCommands, LogoutForgetsTheAccountAndAnswersNull) {
  open_launcher();
  // With nothing signed in, logout still resolves with null.
  auto nothing = engine(Json{{"action", "logout"}});
  ASSERT_TRUE(nothing.resolved());
  EXPECT_TRUE(nothing.value.is_null());
  script(Json{{"methods", {{"auth.login", {{"result", signed_in_session(kNow)}}}}}});
  ASSERT_TRUE(engine(Json{{"action", "login"}}).resolved());
  EXPECT_FALSE(backend->credentials().empty());
  ASSERT_TRUE(engine(Json{{"action", "logout"}}).resolved());
  EXPECT_TRUE(backend->credentials().empty());
  EXPECT_FALSE(state().session().has_value());
}

// A failed chunk delete fails the logout, but the cached session is already gone; a later logout
// finishes the job.
TEST_F(LauncherCommands, LogoutThatCannotDeleteATokenFailsUntilItCan) {
  auto fake = std::make_shared<testing::FakeCredentials>();
  credentials = fake;
  open_launcher();
  Json session = signed_in_session(kNow);
  // A 2000-character token spans several chunks, so a second chunk entry .1 exists.
  session["refreshToken"] = std::string(2000, 'r');
  script(Json{{"methods", {{"auth.login", {{"result", session}}}}}});
  ASSERT_TRUE(engine(Json{{"action", "login"}}).resolved());
  fake->fail("delete", "microsoft-refresh-token.1",
             {fw::CredentialErrorKind::PlatformFailure, fw::credential_platform_failure_text("Windows error code 5")});
  auto refused = engine(Json{{"action", "logout"}});
  EXPECT_EQ(error_object(refused),
            (Json{{"code", "SECRET_STORE_WRITE_FAILED"},
                  {"message", "No se pudo borrar el token del almacen de credenciales: Platform failure: Windows error "
                              "code 5"}}));
  // The cached session is cleared despite the failure.
  EXPECT_FALSE(state().session().has_value());
  // The chunk whose delete failed is still stored.
  EXPECT_TRUE(fake->stored("microsoft-refresh-token.1").has_value());
  fake->clear_failures();
  auto logout = engine(Json{{"action", "logout"}});
  ASSERT_TRUE(logout.resolved()) << reply_text(logout);
  // Once the failure is cleared, a second logout empties the store.
  EXPECT_TRUE(fake->users().empty());
}

TEST_F(LauncherCommands, DiagnosticsReportsTheStoreFailureInsideTheReply) {
  open_launcher();
  auto ok = engine(Json{{"action", "diagnostics"}});
  ASSERT_TRUE(ok.resolved()) << reply_text(ok);
  EXPECT_EQ(ok.value["credentialStore"], (OrderedJson{{"Ok", "El almacen de credenciales del sistema funciona correctamente."}}));
  // Diagnostics starts the engine when it can, so the status is ready.
  EXPECT_EQ(ok.value["status"]["state"], "ready");
  EXPECT_TRUE(ok.value["logs"].is_array());
  // From here every credential operation fails with a storage-access error.
  backend->fail_credentials(fw::CredentialError{fw::CredentialErrorKind::NoStorageAccess,
                                                fw::credential_no_storage_access_text("locked")});
  auto failed = engine(Json{{"action", "diagnostics"}});
  ASSERT_TRUE(failed.resolved());
  // The failure is reported inside a resolved reply under Err, not as a rejection.
  EXPECT_EQ(failed.value["credentialStore"]["Err"]["code"], "SECRET_STORE_WRITE_FAILED");
}

// ---- the component command

// The application's end does not end the engine by itself (its input stays
// open while the process lives on); the launcher's exit step does.
TEST_F(LauncherCommands, EndOfTheApplicationStopsTheEngine) {
  open_launcher();
  auto boot = engine(Json{{"action", "bootstrap"}});
  ASSERT_TRUE(boot.resolved()) << reply_text(boot);
  // The engine must be ready and have a pid, so the test can check the process directly.
  EngineStatus status = engine_status_snapshot(state().engine());
  auto* ready = std::get_if<EngineReady>(&status);
  ASSERT_TRUE(ready && ready->pid) << engine_status_to_json(status).dump();
  const pid_t pid = static_cast<pid_t>(*ready->pid);

  stop();
  // kill with signal 0 only tests whether the process exists; after stop() it still does.
  EXPECT_EQ(::kill(pid, 0), 0) << "the engine ended with the event loop";
  // at_exit is the launcher's exit step, set up when the app was assembled.
  ASSERT_TRUE(assembled.at_exit);
  assembled.at_exit(*app);
  // Once the exit step has run, the process is gone.
  EXPECT_NE(::kill(pid, 0), 0) << "the engine outlived the application";
  // The status then records the engine as stopped by the launcher.
  EXPECT_EQ(engine_status_snapshot(state().engine()),
            EngineStatus(EngineStopped{std::string(kEngineStoppedByLauncherMessage)}));
}

// action must be a unit variant: either a plain string or a single-key map with a null value. A
// map with a value, or with zero or two keys, is refused.
TEST_F(LauncherCommands, ComponentListTable) {
  open_launcher(false);
  struct Case {
    const char* name;
    Json args;
    const char* error;  // nullptr: the status
  } cases[] = {
      {"no_id", Json{{"action", "list"}}, nullptr},
      {"null_id", Json{{"action", "list"}, {"id", nullptr}}, nullptr},
      {"own_id", Json{{"action", "list"}, {"id", "vessmark-client"}}, nullptr},
      {"extra_key", Json{{"action", "list"}, {"other", 1}}, nullptr},
      {"other_case_id", Json{{"action", "list"}, {"id", "Vessmark-client"}}, "Unknown launcher"},
      {"number_id", Json{{"action", "list"}, {"id", 5}},
       "invalid args `id` for command `launcher_component`: invalid type: integer `5`, expected a string"},
      {"capital_action", Json{{"action", "Install"}},
       "invalid args `action` for command `launcher_component`: unknown variant `Install`, expected one of `list`, "
       "`install`, `uninstall`"},
      {"blank_action", Json{{"action", " list"}},
       "invalid args `action` for command `launcher_component`: unknown variant ` list`, expected one of `list`, "
       "`install`, `uninstall`"},
      {"map_with_value", Json{{"action", {{"install", Json::object()}}}},
       "invalid args `action` for command `launcher_component`: invalid type: map, expected unit"},
      {"empty_map", Json{{"action", Json::object()}},
       "invalid args `action` for command `launcher_component`: invalid value: map, expected map with a single key"},
      {"two_keys", Json{{"action", {{"list", nullptr}, {"install", nullptr}}}},
       "invalid args `action` for command `launcher_component`: invalid value: map, expected map with a single key"},
      {"missing", Json::object(),
       "invalid args `action` for command `launcher_component`: command launcher_component missing required key action"},
  };
  // Cases without an error must resolve with the not-installed status. The id may be absent, null
  // or the component's own id, and extra keys are ignored; an id with different letter case is
  // unknown.
  for (const auto& c : cases) {
    auto reply = component(c.args);
    if (c.error == nullptr) {
      ASSERT_TRUE(reply.resolved()) << c.name << reply_text(reply);
      EXPECT_EQ(reply.value, OrderedJson(client_component_status_of(std::nullopt))) << c.name;
    } else {
      // Errors are compared as the full reply text.
      EXPECT_EQ(reply_text(reply), c.error) << c.name;
    }
  }
}

TEST_F(LauncherCommands, InstallRecordsTheComponentAgainAndOverOtherVersions) {
  // Starts from an older version with an extra key in the installed record.
  put_installed(R"({"vessmark-client": "0.0.9", "extra": true})");
  open_launcher(false);
  EXPECT_EQ(state().installed_version(), "0.0.9");
  // install is given as a single-key map with a null value, together with the component's own id.
  auto first = component(Json{{"action", {{"install", nullptr}}}, {"id", "vessmark-client"}});
  ASSERT_TRUE(first.resolved()) << reply_text(first);
  // Right after an install, no update is reported.
  EXPECT_EQ(first.value["updateAvailable"], false);
  // The record is rewritten to hold only the component at 0.1.0; the extra key is dropped.
  EXPECT_EQ(read_text(state().installed_path()), "{\n  \"vessmark-client\": \"0.1.0\"\n}");
  auto second = component(Json{{"action", "install"}});
  // Installing again gives the same status.
  EXPECT_EQ(second.value, first.value);
}

TEST_F(LauncherCommands, InstallWithoutEngineLeavesTheComponentOut) {
  engine_missing_ = true;
  open_launcher(false);
  // Installing needs the engine binary; without it nothing is recorded or written.
  EXPECT_EQ(reply_text(component(Json{{"action", "install"}})),
            "Minecraft engine missing: place vessmark-sidecar beside the vessmark program");
  EXPECT_FALSE(state().installed_version().has_value());
  EXPECT_FALSE(fs::exists(state().installed_path()));
}

TEST_F(LauncherCommands, FailedWriteLeavesTheRecordedVersion) {
  open_launcher(false);
  // A directory in place of installed.tmp makes writing the record fail.
  fs::create_directories(launcher_dir() / "installed.tmp");
  auto reply = component(Json{{"action", "install"}});
  EXPECT_EQ(reply_text(reply).rfind("[IO] Error de entrada/salida: ", 0), 0u) << reply_text(reply);
  // The component stays uninstalled.
  EXPECT_EQ(component(Json{{"action", "list"}}).value["installed"], false);
  // The gate is released after the failure.
  EXPECT_FALSE(state().operation_gate().held());
}

TEST_F(LauncherCommands, UninstallAsksARunningEngineForGames) {
  open_launcher();
  // Engine not started: no request, uninstalled.
  ASSERT_TRUE(component(Json{{"action", "uninstall"}}).resolved());
  // With no engine running, uninstall asks nothing and goes ahead.
  EXPECT_FALSE(fs::exists(default_game_dir() / "requests.jsonl"));
  // Uninstall records the component as null.
  EXPECT_EQ(read_text(state().installed_path()), "{\n  \"vessmark-client\": null\n}");
  ASSERT_TRUE(component(Json{{"action", "install"}}).resolved());
  // From here the engine runs, so each uninstall asks game.sessions first.
  ASSERT_TRUE(engine(Json{{"action", "sessions"}}).resolved());
  struct Case {
    Json sessions;
    const char* error;
  } cases[] = {{Json::array({Json{{"pid", 1}}}), "Minecraft is running"},
               {Json::array(), nullptr},
               {Json(nullptr), nullptr},
               {Json{{"a", 1}}, nullptr}};
  // Only a non-empty array means a game is running and blocks uninstall; an empty array, null or
  // an object let it go ahead.
  for (const auto& c : cases) {
    // Reinstalls before each round, so there is something to uninstall.
    ASSERT_TRUE(component(Json{{"action", "install"}}).resolved());
    script(Json{{"methods", {{"game.sessions", {{"result", c.sessions}}}}}});
    auto reply = component(Json{{"action", "uninstall"}});
    if (c.error) {
      EXPECT_EQ(reply_text(reply), c.error);
      // A blocked uninstall keeps the component.
      EXPECT_TRUE(state().installed_version().has_value());
    } else {
      ASSERT_TRUE(reply.resolved()) << reply_text(reply);
      EXPECT_EQ(reply.value["installed"], false);
    }
  }
  // The engine keeps running, but the launcher page is refused now.
  EXPECT_TRUE(engine_ready());
  // The engine stays up, but with the component uninstalled the launcher view fails the caller
  // check.
  EXPECT_EQ(engine(Json{{"action", "sessions"}}).value["code"], "FORBIDDEN");
}

TEST_F(LauncherCommands, UninstallWithAReadyStatusButNoEngineInput) {
  open_launcher();
  // A ready status set by hand with no running engine behind it, so uninstall cannot ask for games
  // and refuses with SIDECAR_DOWN.
  set_engine_status(state().engine(), EngineReady{std::nullopt, "x", "y", std::nullopt});
  EXPECT_EQ(reply_text(component(Json{{"action", "uninstall"}})), "[SIDECAR_DOWN] El motor no esta en ejecucion.");
  // The component stays installed.
  EXPECT_TRUE(state().installed_version().has_value());
}

TEST_F(LauncherCommands, UninstallTimesOutAfterTwoMinutes) {
  // A monotonic clock that moves only when the test advances it.
  ManualMonotonicClock clock;
  open_launcher();
  // The engine is started under the real clock, before the manual one is put in place.
  ASSERT_TRUE(engine(Json{{"action", "sessions"}}).resolved());
  // silent makes the engine never answer game.sessions.
  script(Json{{"methods", {{"game.sessions", {{"silent", true}}}}}});
  ScopedClocks clocks(&clock, nullptr);
  // The uninstall is sent from main asynchronously, so the loop below can move time while it
  // waits.
  auto pending = backend->invoke_async("main", "launcher_component", Json{{"action", "uninstall"}});
  // Time moves only here; each step is a full time-out, so the request ends
  // with the first step after it started waiting.
  for (int i = 0; i < 200 && pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready; ++i) {
    // Time is advanced only when something is parked waiting on the clock. The 200 polls of 20 ms
    // bound the loop in real time.
    if (clock.parked_waits() > 0) clock.advance(std::chrono::seconds(120));
  }
  auto reply = pending.get();
  // The time-out is 120 seconds, and the message names the method that went unanswered.
  EXPECT_EQ(reply_text(reply), "[SIDECAR_TIMEOUT] El motor tardo mas de 120 segundos en responder a \"game.sessions\".");
  // The time-out releases the gate and leaves the component installed.
  EXPECT_FALSE(state().operation_gate().held());
  EXPECT_TRUE(state().installed_version().has_value());
}

// ---- the session rules

TEST(SessionRules, StillValidOnlyBeyondTheMargin) {
  // Pins wall time to kNow.
  ManualWallClock wall{std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow))};
  ScopedClocks clocks(nullptr, &wall);
  // expiresAt must be an integer number of milliseconds more than 300'000 ahead. A float, even one
  // far ahead, a negative value, a string or null is not valid.
  struct Case {
    Json expires;
    bool valid;
  } cases[] = {{Json(kNow + 300'000), false}, {Json(kNow + 300'001), true}, {Json(1.0e13), false},
               {Json(-5), false},          {Json("1e13"), false},          {Json(nullptr), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(session_still_valid(Json{{"expiresAt", c.expires}}).has_value(), c.valid) << c.expires;
  }
  // No session, or one that is not an object, is never valid.
  EXPECT_FALSE(session_still_valid(std::nullopt).has_value());
  EXPECT_FALSE(session_still_valid(Json::array({1})).has_value());
}

TEST(SessionRules, PublicViewHoldsNoTokenAndNullsForMissingMembers) {
  // Only expiresAt, name and uuid are shown; the tokens and xbox data are left out.
  EXPECT_EQ(json::to_compact(public_session_view(signed_in_session(7))).value(),
            R"({"expiresAt":7,"name":"Ana","uuid":"u1"})");
  // A profile that is not an object gives a null name and uuid, and a missing expiresAt gives
  // null.
  EXPECT_EQ(json::to_compact(public_session_view(Json{{"profile", "x"}})).value(),
            R"({"expiresAt":null,"name":null,"uuid":null})");
  // A session that is not an object gives null for all three.
  EXPECT_EQ(json::to_compact(public_session_view(Json(3))).value(), R"({"expiresAt":null,"name":null,"uuid":null})");
}

}  // namespace
}  // namespace vessmark::launcher
