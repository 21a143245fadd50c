// The application itself under Xvfb against the stand-in site: the site page
// switches the game launcher on, shows the launcher page in its child webview
// over the main window, restyles and hides it; the launcher page starts the
// engine (the stand-in engine placed beside the test program under the
// engine's name) and shows what it answers; closing the application leaves
// no engine running.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <functional>
#include <thread>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryRoute = "/launchers/vessmark-client";
constexpr Rgb kSiteBackground{0x2E, 0x8B, 0x57};
// The launcher page's background in its two themes.
constexpr Rgb kLauncherDark{0x09, 0x09, 0x0B};
constexpr Rgb kLauncherLight{0xF8, 0xF6, 0xFC};
// Where the site page puts the launcher, in the window's logical pixels.
constexpr WindowRect kBounds{200, 100, 900, 600};
// The launcher page's enabled Play button.
constexpr Rgb kPlayButton{0x7C, 0x3A, 0xED};
// The mark of a linked account beside its name, in the dark theme.
constexpr Rgb kLinkedMark{0x3C, 0xE2, 0xA5};
// The shield at the head of the account dialog, in the dark theme.
constexpr Rgb kAccountShield{0xB2, 0x93, 0xFB};
constexpr const char* kClientId = "5f8c2e1a-3b7d-4c9e-a6f0-1d2b3c4e5f60";
// The launcher's entries in the session's Secret Service.
constexpr const char* kCredentialService = "com.thevessmark.desktop.minecraft.v1";

fs::path game_dir() { return launcher_game_dir(); }

fs::path settings_file() { return app_config_file("launchers/minecraft.json"); }

void write_file(const fs::path& path, const std::string& text) { write_text_file(path.string(), text); }

std::string read_text(const fs::path& path) { return read_text_file(path.string()); }

// The requests the stand-in engine received, in order.
std::vector<Json> engine_requests() {
  std::vector<Json> out;
  std::istringstream lines(read_text(game_dir() / "requests.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    auto request = Json::parse(line, nullptr, false);
    if (request.is_object()) out.push_back(request);
  }
  return out;
}

std::vector<std::string> engine_methods() {
  std::vector<std::string> out;
  for (const auto& request : engine_requests()) out.push_back(request.value("method", ""));
  return out;
}

std::optional<Json> engine_request_of(const std::string& method) {
  for (const auto& request : engine_requests())
    if (request.value("method", "") == method) return request;
  return std::nullopt;
}

// Entries of the launcher's credential service as the application keeps
// them: one text per service and user name.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "app.vessmark.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

bool store_credential(const std::string& user, const std::string& text) {
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, user.c_str(),
                                               text.c_str(), nullptr, &error, "service", kCredentialService, "user",
                                               user.c_str(), nullptr);
  if (error != nullptr) {
    ADD_FAILURE() << "storing " << user << ": " << error->message;
    g_error_free(error);
    return false;
  }
  return stored != FALSE;
}

std::optional<std::string> read_credential(const std::string& user) {
  GError* error = nullptr;
  gchar* text = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service", kCredentialService,
                                            "user", user.c_str(), nullptr);
  if (error != nullptr) {
    ADD_FAILURE() << "reading " << user << ": " << error->message;
    g_error_free(error);
    return std::nullopt;
  }
  if (text == nullptr) return std::nullopt;
  std::string out(text);
  secret_password_free(text);
  return out;
}

// A secret in one chunk: "<name>.0", then its count "<name>.count".
bool store_secret(const std::string& name, const std::string& text) {
  return store_credential(name + ".0", text) && store_credential(name + ".count", "1");
}

std::optional<std::string> read_secret(const std::string& name) {
  if (read_credential(name + ".count") != "1") return std::nullopt;
  return read_credential(name + ".0");
}

bool wait_for_method(const std::string& method, Millis limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (const auto& m : engine_methods())
      if (m == method) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis{200});
  }
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += item + " ";
  return out;
}

bool near(Rgb a, Rgb b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string colour_text(Rgb c) {
  std::ostringstream out;
  out << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
  return out.str();
}

long area_of(const WindowRect& rect) { return static_cast<long>(rect.width) * rect.height; }

Json surface(bool visible, const std::string& locale, const std::string& theme) {
  return {{"surface",
           {{"visible", visible},
            {"x", kBounds.x},
            {"y", kBounds.y},
            {"width", kBounds.width},
            {"height", kBounds.height},
            {"locale", locale},
            {"theme", theme}}}};
}

// A site page's call: its JSON reply text, or "error: " and the error text.
std::string call(StandInSite& site, const std::string& command, const Json& args) {
  auto reply = site.invoke(command, args);
  if (!reply) return "no reply";
  if ((*reply)["ok"] == true) return (*reply)["text"].get<std::string>();
  return "error: " + (*reply)["error"].get<std::string>();
}

std::string component_status(bool installed) {
  Json status = {{"id", "vessmark-client"},
                 {"installed", installed},
                 {"installedVersion", installed ? Json("0.1.0") : Json()},
                 {"supported", true},
                 {"updateAvailable", false},
                 {"version", "0.1.0"}};
  return status.dump();
}

// Screenshots of the display until `ready` holds for one (the page has
// painted what the step stands for), or the last one when the time is up.
Image shot_when(const std::string& name, const std::function<bool(const Image&)>& ready) {
  return screenshot_when(name, ready, kShortTimeout);
}

// The launcher's rectangle on the display.
WindowRect on_screen(const WindowRect& window) {
  return {window.x + kBounds.x, window.y + kBounds.y, kBounds.width, kBounds.height};
}

// The strip of the window right of the launcher.
WindowRect right_of_launcher(const WindowRect& window) {
  int left = kBounds.x + kBounds.width + 10;
  return {window.x + left, window.y + kBounds.y, window.width - left - 10, kBounds.height};
}

// The lower third of the launcher, where its dock with the Play button is.
WindowRect dock_of(const WindowRect& launcher) {
  return {launcher.x, launcher.y + launcher.height * 2 / 3, launcher.width, launcher.height / 3};
}

class DesktopLauncher : public testing::Test {
 protected:
  // An engine that a failed test leaves behind (one that outlives its input)
  // goes with the test.
  void TearDown() override {
    if (pid_t engine = engine_pid(); process_running(engine)) {
      ::kill(engine, SIGKILL);
      ADD_FAILURE() << "an engine was left running";
    }
  }

  // The stand-in engine answers `results` (method to result) besides the
  // version lists, and `timed` (method to timed lines and answer) on a
  // thread; with `outlive_input` it keeps running once its input has ended.
  // The launcher's settings select the version that the engine lists as
  // installed.
  static void prepare(const Json& results, bool outlive_input = false, const Json& timed = Json::object()) {
    Json answers = stand_in_engine_answers();
    answers.update(results);
    write_file(game_dir() / "stand-in.json",
               Json{{"results", answers}, {"outlive_input", outlive_input}, {"timed", timed}}.dump());
    write_file(settings_file(), launcher_settings().dump(2));
  }

  // Installs the component, takes the site page to the launcher's library
  // route and shows the launcher there, dark and Spanish; waits until the
  // launcher page has started the engine and asked it for the versions.
  void show_launcher() {
    ASSERT_EQ(call(site, "launcher_component", {{"action", "install"}}), component_status(true));
    std::size_t from = site.mark();
    site.post("retry_connection", {{"section", kLibraryRoute}});
    ASSERT_TRUE(site.wait_for(is_page_at(site_url(kLibraryRoute)), kLoadTimeout, from))
        << site.describe() << app->output();
    ASSERT_EQ(call(site, "launcher_surface", surface(true, "es", "dark")), "null");
    ASSERT_TRUE(wait_for_output(*app, "[motor] listo", kLoadTimeout)) << app->output();
    ASSERT_TRUE(wait_for_method("versions.list", kShortTimeout)) << joined(engine_methods()) << app->output();
  }

  // The stand-in site, then the application on its home page.
  void start() {
    ASSERT_TRUE(site.start()) << site.describe();
    app = std::make_unique<RunningApp>(std::vector<std::string>{});
    ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app->output();
    window = wait_for_window(app->pid(), kShortTimeout);
    ASSERT_TRUE(window) << app->output();
  }

  // The site page closes the window: the application ends, and `engine`
  // with it.
  void close_and_expect_engine_end(pid_t engine) {
    int close = site.post("desktop_control", {{"action", "close"}});
    ASSERT_TRUE(site.wait_command(close, "received")) << site.describe();
    EXPECT_EQ(app->wait_exit(kShortTimeout), 0) << app->output();
    EXPECT_TRUE(wait_for_process_end(engine, Millis{10000})) << "the engine outlived the application";
  }

  static pid_t engine_pid() {
    Json started = Json::parse(read_text(game_dir() / "argv.json"), nullptr, false);
    return started.is_object() ? started.value("pid", 0) : 0;
  }

  StandInSite site;
  std::unique_ptr<RunningApp> app;
  std::optional<std::string> window;
};

TEST_F(DesktopLauncher, SitePageShowsTheLauncherPageWhichDrivesTheEngine) {
  // The application itself must end this engine.
  prepare(Json::object(), true);
  start();
  if (HasFatalFailure()) return;

  // The component switches the launcher on.
  EXPECT_EQ(call(site, "launcher_component", {{"action", "list"}}), component_status(false));
  EXPECT_EQ(call(site, "launcher_surface", surface(true, "es", "dark")), "error: Launcher not installed");
  EXPECT_EQ(call(site, "launcher_component", {{"action", "install"}, {"id", "vessmark-client"}}),
            component_status(true));
  EXPECT_EQ(call(site, "launcher_component", {{"action", "list"}}), component_status(true));
  // Only the launcher's library page may show it.
  EXPECT_EQ(call(site, "launcher_surface", surface(true, "es", "dark")),
            "error: Launcher surface requires its library route");
  // Nothing started the engine so far.
  EXPECT_FALSE(fs::exists(game_dir() / "argv.json"));

  show_launcher();
  if (HasFatalFailure()) return;
  // The page's poll of the running games.
  EXPECT_TRUE(wait_for_method("game.sessions", kShortTimeout)) << joined(engine_methods());

  Json started = Json::parse(read_text(game_dir() / "argv.json"), nullptr, false);
  ASSERT_TRUE(started.is_object()) << read_text(game_dir() / "argv.json");
  const pid_t engine = engine_pid();
  EXPECT_EQ(started["args"], Json({"--game-dir=" + game_dir().string(), "--launcher-name=Vessmark Client",
                                   "--launcher-brand=The Vessmark"}));
  EXPECT_TRUE(process_running(engine));
  // The status reached ready with the engine's own process and runtime.
  EXPECT_NE(app->output().find("[motor] listo (pid Some(" + std::to_string(engine) + "), node Some(\"v20.11.1\"))"),
            std::string::npos)
      << app->output();
  // The handshake came first, then the page's start requests; nothing is
  // stored for the account, so its restore asked the engine nothing.
  auto methods = engine_methods();
  ASSERT_GE(methods.size(), 3u);
  EXPECT_EQ(methods[0], "system.info");
  EXPECT_EQ(methods[1], "versions.installed");
  EXPECT_EQ(methods[2], "versions.list");
  EXPECT_FALSE(engine_request_of("auth.refresh"));

  auto rect = window_rect(*window);
  ASSERT_TRUE(rect);
  const WindowRect launcher = on_screen(*rect);
  Image dark = shot_when("desktop_launcher_dark.png", [&](const Image& now) {
    return near(now.at(launcher.x + 8, launcher.y + 8), kLauncherDark) &&
           find_colour(now, launcher, kSiteBackground).count == 0;
  });
  ASSERT_TRUE(dark.ok());
  EXPECT_TRUE(near(dark.at(launcher.x + 8, launcher.y + 8), kLauncherDark))
      << colour_text(dark.at(launcher.x + 8, launcher.y + 8)) << " " << dark.path();
  EXPECT_EQ(find_colour(dark, launcher, kSiteBackground).count, 0) << "the site shows through: " << dark.path();
  EXPECT_GT(find_colour(dark, right_of_launcher(*rect), kSiteBackground).count,
            area_of(right_of_launcher(*rect)) * 9 / 10)
      << "the launcher is wider than its bounds: " << dark.path();
  // The site stays above and to the left of it.
  EXPECT_TRUE(near(dark.at(launcher.x - 5, launcher.y + 20), kSiteBackground)) << dark.path();
  EXPECT_TRUE(near(dark.at(launcher.x + 20, launcher.y - 5), kSiteBackground)) << dark.path();
  // Without an account Play stays disabled.
  EXPECT_EQ(find_colour(dark, dock_of(launcher), kPlayButton).count, 0) << dark.path();

  // Restyled in place.
  EXPECT_EQ(call(site, "launcher_surface", surface(true, "en", "light")), "null");
  Image light = shot_when("desktop_launcher_light.png", [&](const Image& now) {
    return near(now.at(launcher.x + 8, launcher.y + 8), kLauncherLight) &&
           find_colour(now, launcher, kSiteBackground).count == 0;
  });
  ASSERT_TRUE(light.ok());
  EXPECT_TRUE(near(light.at(launcher.x + 8, launcher.y + 8), kLauncherLight))
      << colour_text(light.at(launcher.x + 8, launcher.y + 8)) << " " << light.path();
  EXPECT_EQ(find_colour(light, launcher, kSiteBackground).count, 0) << light.path();

  // Hidden: the site is back where the launcher was.
  EXPECT_EQ(call(site, "launcher_surface", surface(false, "xx", "none")), "null");
  Image hidden = shot_when("desktop_launcher_hidden.png", [&](const Image& now) {
    return find_colour(now, launcher, kSiteBackground).count > area_of(launcher) * 9 / 10;
  });
  ASSERT_TRUE(hidden.ok());
  EXPECT_GT(find_colour(hidden, launcher, kSiteBackground).count, area_of(launcher) * 9 / 10) << hidden.path();

  // Closing the application ends its engine.
  close_and_expect_engine_end(engine);
}

// What the engine answers for a refresh of the player Alex: a session that
// ends a day from now.
Json alex_session(const std::string& access_token, const std::string& refresh_token) {
  const std::uint64_t expires = static_cast<std::uint64_t>(
      std::chrono::duration_cast<Millis>(std::chrono::system_clock::now().time_since_epoch()).count() + 86400000);
  return {{"accessToken", access_token},
          {"expiresAt", expires},
          {"profile", {{"id", "0b5d7c1e9f2a4b3c8d6e5f4a3b2c1d0e"}, {"name", "Alex"}}},
          {"refreshToken", refresh_token},
          {"xbox", {{"xuid", "2535400000000001"}}}};
}

// Alex signed in earlier: a refresh token and the account in the store.
void remember_alex() {
  ASSERT_TRUE(store_secret("microsoft-refresh-token", "e2e-refresh-1"));
  ASSERT_TRUE(store_secret("microsoft-account", Json{{"name", "Alex"},
                                                     {"uuid", "0b5d7c1e9f2a4b3c8d6e5f4a3b2c1d0e"},
                                                     {"clientId", kClientId},
                                                     {"lastLogin", 1700000000}}
                                                     .dump()));
}

// A Microsoft account remembered in the session's Secret Service: the
// launcher page's start restores it through the engine, the new tokens go
// back into the store, and Play hands the session to the engine.
TEST_F(DesktopLauncher, RestoresTheStoredAccountAndPlays) {
  const Json session = alex_session("e2e-access-token", "e2e-refresh-2");
  prepare({{"auth.refresh", session}, {"game.launch", {{"launched", true}}}});
  remember_alex();
  if (HasFatalFailure()) return;

  start();
  if (HasFatalFailure()) return;
  show_launcher();
  if (HasFatalFailure()) return;

  // The page's start restored the account with the stored refresh token.
  auto refresh = engine_request_of("auth.refresh");
  ASSERT_TRUE(refresh) << joined(engine_methods());
  EXPECT_EQ((*refresh)["params"], Json({{"clientId", kClientId}, {"refreshToken", "e2e-refresh-1"}}));
  // The engine's new tokens are in the store; the session is kept without
  // its refresh token.
  EXPECT_EQ(read_secret("microsoft-refresh-token"), "e2e-refresh-2");
  auto stored = read_secret("minecraft-session");
  ASSERT_TRUE(stored);
  Json kept = Json::parse(*stored, nullptr, false);
  Json expected = session;
  expected.erase("refreshToken");
  EXPECT_EQ(kept, expected);

  // With an account, an installed and selected version and a ready engine,
  // Play is enabled.
  auto rect = window_rect(*window);
  ASSERT_TRUE(rect);
  const WindowRect launcher = on_screen(*rect);
  Image ready = shot_when("desktop_launcher_account.png", [&](const Image& now) {
    return find_colour(now, dock_of(launcher), kPlayButton).count > 1000;
  });
  ASSERT_TRUE(ready.ok());
  ColourArea play = find_colour(ready, dock_of(launcher), kPlayButton);
  ASSERT_GT(play.count, 1000) << "Play is not enabled: " << ready.path();

  ASSERT_TRUE(click_at(play.centre_x, play.centre_y));
  ASSERT_TRUE(wait_for_method("game.launch", kShortTimeout)) << joined(engine_methods()) << app->output();
  auto launch = engine_request_of("game.launch");
  ASSERT_TRUE(launch);
  EXPECT_EQ((*launch)["params"], Json({{"accessToken", "e2e-access-token"},
                                       {"clientId", kClientId},
                                       {"javaPath", nullptr},
                                       {"memory", {{"max", 4096}, {"min", 1024}}},
                                       {"name", "Alex"},
                                       {"resolution", {{"fullscreen", false}, {"height", 720}, {"width", 1280}}},
                                       {"uuid", "0b5d7c1e9f2a4b3c8d6e5f4a3b2c1d0e"},
                                       {"versionId", "1.20.1"},
                                       {"xuid", "2535400000000001"}}));

  close_and_expect_engine_end(engine_pid());
}


// Every entry of the launcher's service in the session's Secret Service, by
// user name; none when the search fails (an item it found went away while
// it was read, for example).
std::optional<std::set<std::string>> search_credential_users() {
  GError* error = nullptr;
  GList* items = secret_password_search_sync(credential_schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                             kCredentialService, nullptr);
  if (error != nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  std::set<std::string> users;
  for (GList* item = items; item != nullptr; item = item->next) {
    GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
    if (auto* user = static_cast<const char*>(g_hash_table_lookup(attributes, "user"))) users.insert(user);
    g_hash_table_unref(attributes);
  }
  g_list_free_full(items, g_object_unref);
  return users;
}

// The entries once `done` holds for them (or the last ones found when the
// time is up).
std::set<std::string> credential_users_once(const std::function<bool(const std::set<std::string>&)>& done,
                                            Millis limit = kShortTimeout) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::set<std::string> users;
  for (;;) {
    if (auto found = search_credential_users()) {
      users = std::move(*found);
      if (done(users)) return users;
    }
    if (std::chrono::steady_clock::now() >= deadline) return users;
    std::this_thread::sleep_for(Millis{200});
  }
}

// A signed-in player disconnects the account in the launcher page: every
// entry the launcher keeps in the session's Secret Service goes, secrets
// spread over several chunks included.
TEST_F(DesktopLauncher, DisconnectingTheAccountLeavesNothingInTheSecretService) {
  // Tokens long enough for several chunks each.
  prepare({{"auth.refresh", alex_session(std::string(2500, 'a'), std::string(2000, 'r'))}});
  remember_alex();
  if (HasFatalFailure()) return;
  // What a write that stopped before its count leaves behind.
  for (const char* chunk : {"minecraft-session.0", "minecraft-session.1", "minecraft-session.2", "minecraft-session.3"})
    ASSERT_TRUE(store_credential(chunk, "left over"));

  start();
  if (HasFatalFailure()) return;
  show_launcher();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(engine_request_of("auth.refresh")) << joined(engine_methods());
  // The refresh rewrote every secret, and the chunks left over went with it.
  EXPECT_EQ(credential_users_once([](const auto& users) { return !users.empty(); }),
            (std::set<std::string>{"microsoft-refresh-token.0", "microsoft-refresh-token.1", "microsoft-refresh-token.2",
                                   "microsoft-refresh-token.count", "minecraft-session.0", "minecraft-session.1",
                                   "minecraft-session.2", "minecraft-session.count", "microsoft-account.0",
                                   "microsoft-account.count"}));

  // The account button in the page's header carries the linked mark.
  auto rect = window_rect(*window);
  ASSERT_TRUE(rect);
  const WindowRect launcher = on_screen(*rect);
  const WindowRect header{launcher.x + launcher.width / 2, launcher.y, launcher.width / 2, 94};
  Image signed_in = shot_when("desktop_launcher_signed_in.png", [&](const Image& now) {
    return find_colour(now, header, kLinkedMark, 24).count > 5;
  });
  ASSERT_TRUE(signed_in.ok());
  ColourArea linked = find_colour(signed_in, header, kLinkedMark, 24);
  ASSERT_GT(linked.count, 5) << "no linked account in the header: " << signed_in.path();
  ASSERT_TRUE(click_at(linked.centre_x - 20, linked.centre_y));
  // The account dialog: its shield, and the disconnect button below it.
  const WindowRect dialog_head{launcher.x + launcher.width / 6, launcher.y + launcher.height / 4, launcher.width / 3,
                               launcher.height / 3};
  // It is clicked by the shield's place: once it has come to rest (the same
  // place in two screenshots one after the other).
  std::optional<ColourArea> last;
  Image dialog = shot_when("desktop_launcher_account_dialog.png", [&](const Image& now) {
    ColourArea seen = find_colour(now, dialog_head, kAccountShield, 24);
    bool still = last && seen.count == last->count && seen.centre_x == last->centre_x &&
                 seen.centre_y == last->centre_y;
    last = seen;
    return seen.count > 20 && still;
  });
  ASSERT_TRUE(dialog.ok());
  ColourArea shield = find_colour(dialog, dialog_head, kAccountShield, 24);
  ASSERT_GT(shield.count, 20) << "no account dialog: " << dialog.path();
  ASSERT_TRUE(click_at(shield.centre_x + 68, shield.centre_y + 132));

  EXPECT_EQ(credential_users_once([](const auto& users) { return users.empty(); }), std::set<std::string>{})
      << app->output();
  Image signed_out = shot_when("desktop_launcher_signed_out.png", [&](const Image& now) {
    return find_colour(now, header, kLinkedMark, 24).count == 0;
  });
  ASSERT_TRUE(signed_out.ok());
  EXPECT_EQ(find_colour(signed_out, header, kLinkedMark, 24).count, 0) << signed_out.path();

  close_and_expect_engine_end(engine_pid());
}
// ---------------------------------------------------------------- the page
// as a player meets it: failures in sight, the engine's recovery, its own
// select.

using Tree = std::vector<AccessibleNode>;

// Reads the program's accessible tree until `done` holds for it (or the
// time is up); the last tree read.
Tree tree_once(pid_t pid, const std::function<bool(const Tree&)>& done, Millis limit = kShortTimeout) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Tree tree = accessible_tree(pid);
    if (done(tree) || std::chrono::steady_clock::now() >= deadline) return tree;
    std::this_thread::sleep_for(Millis{300});
  }
}

bool holds(const std::string& texts, const std::string& part) { return texts.find(part) != std::string::npos; }

// The open dialog's texts.
std::string dialog_texts(const Tree& tree) { return texts_of(accessible_subtree(tree, "dialog")); }

// Whether the object that shows `text` lies within the open dialog's box.
bool in_dialog_view(const Tree& tree, const std::string& text) {
  const AccessibleNode* dialog = nullptr;
  for (const auto& node : tree)
    if (node.role == "dialog" && node.showing) {
      dialog = &node;
      break;
    }
  if (!dialog) return false;
  for (const auto& node : accessible_subtree(tree, "dialog")) {
    if (!holds(node.name, text) && !holds(node.text, text)) continue;
    return node.box.height > 0 && node.box.y >= dialog->box.y && node.box.y + node.box.height <= dialog->box.y + dialog->box.height;
  }
  return false;
}

// The first showing object of `role` whose name starts with `name` (WebKit
// adds a field's value or placeholder to its name).
const AccessibleNode* node_of(const Tree& tree, const std::string& role, const std::string& name = "") {
  for (const auto& node : tree)
    if (node.role == role && node.name.rfind(name, 0) == 0 && node.showing) return &node;
  return nullptr;
}

// The application talks to the accessibility bus, which the runner keeps
// off unless a test asks for it.
void with_accessibility() { ::unsetenv("NO_AT_BRIDGE"); }

bool type_text(const std::string& text) {
  return run_command(std::string(VESSMARK_E2E_XDOTOOL) + " type --delay 40 '" + text + "'").code == 0;
}

// A failure that arrives while a dialog is open is read inside that dialog:
// an install that reported its progress and failed (the Downloads dialog),
// then a Java path that the launcher refuses (the Settings dialog).
TEST_F(DesktopLauncher, AFailureWithADialogOpenIsReadInsideTheDialog) {
  const Json progress = {{"event", "progress"}, {"data", {{"phase", "libraries"}, {"done", 35}, {"total", 40}}}};
  prepare(Json::object(), false,
          {{"versions.install",
            {{"before", {{{"wait_ms", 300}, {"line", progress}}}},
             {"error", {{"code", "INSTALL_FAILED"}, {"message", "Descarga interrumpida."}}}}}});
  with_accessibility();
  start();
  if (HasFatalFailure()) return;
  show_launcher();
  if (HasFatalFailure()) return;
  const pid_t pid = app->pid();

  ASSERT_TRUE(press_button(pid, "Versiones")) << accessible_texts(pid);
  Tree tree = tree_once(pid, [](const Tree& t) { return node_of(t, "push button", "Instalar") != nullptr; });
  ASSERT_TRUE(press_button(pid, "Instalar")) << texts_of(tree);
  tree = tree_once(pid, [](const Tree& t) { return holds(dialog_texts(t), "INSTALL_FAILED"); });
  std::string texts = dialog_texts(tree);
  EXPECT_TRUE(holds(texts, "Preparación y descargas")) << texts;
  EXPECT_TRUE(holds(texts, "INSTALL_FAILED")) << texts << "\nall:\n" << texts_of(tree);
  EXPECT_TRUE(holds(texts, "Verificando bibliotecas")) << texts;
  EXPECT_TRUE(holds(texts, "Información técnica")) << texts;
  screenshot("desktop_launcher_failure_downloads.png");

  // Closed onto the page, the failure is there; dismissed, it goes.
  ASSERT_TRUE(press_button(pid, "Cerrar")) << texts;
  tree = tree_once(pid, [](const Tree& t) { return accessible_subtree(t, "dialog").empty(); });
  ASSERT_TRUE(holds(texts_of(tree), "INSTALL_FAILED")) << texts_of(tree);
  ASSERT_TRUE(press_button(pid, "Cerrar")) << texts_of(tree);
  tree = tree_once(pid, [](const Tree& t) { return !holds(texts_of(t), "INSTALL_FAILED"); });
  ASSERT_FALSE(holds(texts_of(tree), "INSTALL_FAILED")) << texts_of(tree);

  ASSERT_TRUE(press_button(pid, "Configuración")) << texts_of(tree);
  tree = tree_once(pid, [](const Tree& t) { return node_of(t, "entry", "Ruta Java personalizada (opcional)") != nullptr; });
  const AccessibleNode* java = node_of(tree, "entry", "Ruta Java personalizada (opcional)");
  ASSERT_TRUE(java) << texts_of(tree);
  ASSERT_TRUE(click_at(java->box.x + java->box.width / 2, java->box.y + java->box.height / 2));
  ASSERT_TRUE(type_text("/nowhere/bin/java"));
  ASSERT_TRUE(press_button(pid, "Guardar configuración")) << texts_of(tree);
  tree = tree_once(pid, [](const Tree& t) { return holds(dialog_texts(t), "JAVA_INVALID"); });
  texts = dialog_texts(tree);
  EXPECT_TRUE(holds(texts, "JAVA_INVALID")) << texts << "\nall:\n" << texts_of(tree);
  EXPECT_TRUE(holds(texts, "Guardar configuración")) << texts;
  // In sight: inside the dialog's visible box, not scrolled away.
  EXPECT_TRUE(in_dialog_view(tree, "JAVA_INVALID")) << texts;
  screenshot("desktop_launcher_failure_settings.png");

  close_and_expect_engine_end(engine_pid());
}

// The engine is killed: the sessions poll starts a new one, and the page
// follows it, with no engine failure left on it, without a reload.
TEST_F(DesktopLauncher, APageFollowsANewEngineAfterTheOldOneIsKilled) {
  prepare(Json::object());
  with_accessibility();
  start();
  if (HasFatalFailure()) return;
  show_launcher();
  if (HasFatalFailure()) return;
  const pid_t pid = app->pid();
  const pid_t first = engine_pid();
  ASSERT_TRUE(process_running(first));
  const auto installed_asks = [] {
    long n = 0;
    for (const auto& m : engine_methods()) n += m == "versions.installed";
    return n;
  };
  const long before = installed_asks();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(wait_for_process_end(first, Millis{10000}));

  // Within a poll or two a new engine runs and is asked for the installed
  // versions again.
  auto deadline = std::chrono::steady_clock::now() + Millis{20000};
  while ((engine_pid() == first || installed_asks() <= before) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(Millis{300});
  const pid_t second = engine_pid();
  ASSERT_NE(second, first) << app->output();
  EXPECT_TRUE(process_running(second));
  EXPECT_GT(installed_asks(), before) << joined(engine_methods());
  Tree tree = tree_once(pid, [](const Tree& t) { return !holds(texts_of(t), "ENGINE_DOWN"); });
  EXPECT_FALSE(holds(texts_of(tree), "ENGINE_DOWN")) << texts_of(tree);
  EXPECT_FALSE(holds(texts_of(tree), "Reintentar")) << texts_of(tree);
  screenshot("desktop_launcher_engine_back.png");

  close_and_expect_engine_end(second);
}

// The dock's select opens a list that the page draws in its own colours,
// in the dark and in the light theme, not the toolkit's pop-up.
TEST_F(DesktopLauncher, TheOpenedSelectIsDrawnByThePageInBothThemes) {
  prepare({{"versions.installed", {"1.20.1", "1.21.4"}}});
  with_accessibility();
  start();
  if (HasFatalFailure()) return;
  show_launcher();
  if (HasFatalFailure()) return;
  const pid_t pid = app->pid();
  auto rect = window_rect(*window);
  ASSERT_TRUE(rect);
  const WindowRect launcher = on_screen(*rect);
  // The list's panel in the dark theme; the active option's fill in the
  // light one (the panel there is white, like the toolkit's pop-up).
  const struct {
    const char* theme;
    Rgb colour;
    const char* shot;
  } looks[] = {{"dark", {0x1A, 0x17, 0x21}, "desktop_launcher_select_dark.png"},
               {"light", {0xEE, 0xE8, 0xF7}, "desktop_launcher_select_light.png"}};
  for (const auto& look : looks) {
    ASSERT_EQ(call(site, "launcher_surface", surface(true, "es", look.theme)), "null");
    // The launcher has taken the theme before its select is opened.
    const Rgb background = std::string(look.theme) == "dark" ? kLauncherDark : kLauncherLight;
    Image restyled = shot_when(std::string("desktop_launcher_select_") + look.theme + "_closed.png",
                               [&](const Image& now) { return near(now.at(launcher.x + 8, launcher.y + 8), background); });
    ASSERT_TRUE(near(restyled.at(launcher.x + 8, launcher.y + 8), background)) << restyled.path();
    Tree tree = tree_once(pid, [](const Tree& t) { return node_of(t, "combo box") != nullptr; });
    const AccessibleNode* combo = node_of(tree, "combo box");
    ASSERT_TRUE(combo) << texts_of(tree);
    const auto list_shown = [](const Tree& t) {
      for (const auto& node : t)
        if (node.role == "list box" && node.showing && node.box.height > 0) return true;
      return false;
    };
    // A click opens it (once more when a loaded machine lost the first).
    for (int attempt = 0; attempt < 3 && !list_shown(tree); ++attempt) {
      ASSERT_TRUE(click_at(combo->box.x + combo->box.width / 2, combo->box.y + combo->box.height / 2));
      tree = tree_once(pid, list_shown, Millis{8000});
    }
    const AccessibleNode* list = nullptr;
    for (const auto& node : tree)
      if (node.role == "list box" && node.showing && node.box.height > 0) list = &node;
    ASSERT_TRUE(list) << look.theme << "\n" << texts_of(tree);
    EXPECT_TRUE(holds(texts_of(accessible_subtree(tree, "list box")), "Vanilla · 1.21.4")) << texts_of(tree);
    // Only the program's one window: no pop-up of the toolkit's.
    EXPECT_EQ(visible_windows(app->pid()).size(), 1u);
    Image shot = shot_when(look.shot, [&](const Image& now) {
      return find_colour(now, list->box, look.colour, 3).count > list->box.width * 8;
    });
    ASSERT_TRUE(shot.ok());
    EXPECT_GT(find_colour(shot, list->box, look.colour, 3).count, list->box.width * 8)
        << look.theme << " " << describe(list->box) << " " << shot.path();
    // Escape closes it.
    ASSERT_EQ(run_command(std::string(VESSMARK_E2E_XDOTOOL) + " key Escape").code, 0);
    tree = tree_once(pid, [&](const Tree& t) { return !list_shown(t); });
    ASSERT_FALSE(list_shown(tree)) << look.theme;
  }
  close_and_expect_engine_end(engine_pid());
}
}  // namespace
}  // namespace vessmark::e2e
