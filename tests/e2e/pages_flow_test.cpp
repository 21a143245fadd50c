// What a new player does in the launcher page of the application's own
// window (WebKitGTK under Xvfb, the stand-in engine, the session's Secret
// Service), with the pointer and the keyboard, read back through AT-SPI: a
// Settings edit that the desktop refuses and the player leaves behind, then
// the sign-in; the removal of the version the dock has selected.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "pages_session.h"

namespace vessmark::e2e {
namespace {

std::string flow_failure(const std::vector<Node>& tree) { return "\n" + describe(tree); }

// A control of the launcher page.
const Node* launcher_control(const std::vector<Node>& tree, const std::string& role, const std::string& name) {
  for (const auto& node : tree)
    if (node.showing && node.document == kLauncherDocument && node.role == role && node.name == name) return &node;
  return nullptr;
}

std::vector<Node> wait_for_control(pid_t pid, const std::string& role, const std::string& name, Millis limit = kShortTimeout) {
  return read_tree_until(pid, [&](const std::vector<Node>& nodes) { return launcher_control(nodes, role, name) != nullptr; },
                         limit);
}

bool wait_for_requests(const std::string& method, int count, Millis limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (engine_requests_of(method) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis{200});
  }
  return true;
}

// The engine's answer to the sign-in of the player Alex.
Json alex_login() {
  return {{"accessToken", "e2e-access-token"},
          {"expiresAt", 4102444800000},
          {"profile", {{"id", "0b5d7c1e9f2a4b3c8d6e5f4a3b2c1d0e"}, {"name", "Alex"}}},
          {"refreshToken", "e2e-refresh-token"},
          {"xbox", {{"xuid", "2535400000000001"}}}};
}

constexpr const char* kLinkedStatus = "Vanilla · Perfil local independiente";

class PagesFlow : public testing::Test {
 protected:
  void SetUp() override {
    LauncherPrefs prefs;
    prefs.engine_results = {{"auth.login", alex_login()}};
    prepare_launcher_session(prefs);
    session_ = std::make_unique<LauncherWindow>(1280, 850);
    ASSERT_EQ(session_->failure(), "");
    auto tree = wait_for_control(pid(), "push button", "Jugar");
    ASSERT_TRUE(launcher_control(tree, "push button", "Jugar")) << flow_failure(tree);
  }

  pid_t pid() const { return session_->pid(); }

  // Clicks a control of the launcher page once it shows.
  void click(const std::string& role, const std::string& name) {
    auto tree = wait_for_control(pid(), role, name);
    const Node* node = launcher_control(tree, role, name);
    ASSERT_TRUE(node) << role << " " << name << flow_failure(tree);
    ASSERT_TRUE(click_node(*node));
  }

  // The Account dialog's "Conectar con Microsoft" with the settings' client
  // id: the sign-in reaches the engine and the account is linked.
  void sign_in() {
    const int logins = engine_requests_of("auth.login");
    click("push button", "Cuenta");
    if (HasFatalFailure()) return;
    click("push button", "Conectar con Microsoft");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(wait_for_requests("auth.login", logins + 1, kShortTimeout))
        << "no sign-in reached the engine: " << screenshot("pages-flow-no-login.png").path()
        << flow_failure(read_tree(pid()));
    // The sign-in shows the Downloads dialog; closed, the page behind it
    // says that an account is linked.
    auto tree = read_tree_until(pid(), [](const std::vector<Node>& nodes) {
      return find_node(nodes, "dialog", "Preparación y descargas") != nullptr;
    });
    ASSERT_TRUE(find_node(tree, "dialog", "Preparación y descargas")) << flow_failure(tree);
    ASSERT_TRUE(press_key("Escape"));
    tree = read_tree_until(pid(), [](const std::vector<Node>& nodes) { return find_text(nodes, kLinkedStatus); });
    ASSERT_TRUE(find_text(tree, kLinkedStatus)) << screenshot("pages-flow-not-linked.png").path() << flow_failure(tree);
  }

  std::unique_ptr<LauncherWindow> session_;
};

// The player types a Java path that does not exist, saves (the desktop
// refuses it: JAVA_INVALID) and closes the dialog; the sign-in that follows
// saves the saved settings with the client id, not the refused edit.
TEST_F(PagesFlow, ARefusedSettingsEditLeftBehindDoesNotHoldUpTheSignIn) {
  click("push button", "Configuración");
  ASSERT_FALSE(HasFatalFailure());
  click("entry", "Ruta Java personalizada (opcional)");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(type_text("/nowhere/bin/java"));
  click("push button", "Guardar configuración");
  ASSERT_FALSE(HasFatalFailure());
  auto tree = read_tree_until(pid(), [](const std::vector<Node>& nodes) { return find_text(nodes, "JAVA_INVALID"); });
  ASSERT_TRUE(find_text(tree, "JAVA_INVALID")) << screenshot("pages-flow-no-refusal.png").path() << flow_failure(tree);
  ASSERT_TRUE(press_key("Escape"));
  tree = read_tree_until(pid(), [](const std::vector<Node>& nodes) { return find_node(nodes, "dialog", "Configuración") == nullptr; });
  ASSERT_FALSE(find_node(tree, "dialog", "Configuración")) << flow_failure(tree);

  sign_in();
  if (HasFatalFailure()) return;
  // The settings file still holds no Java path.
  Json saved = Json::parse(read_text_file(app_config_file("launchers/minecraft.json")), nullptr, false);
  ASSERT_TRUE(saved.is_object());
  EXPECT_TRUE(saved["javaPath"].is_null()) << saved.dump();
}

// Removing the selected version: the dock asks for a version, and so does
// the status line, which no longer names a profile.
TEST_F(PagesFlow, RemovingTheSelectedVersionLeavesNoProfileOnTheStatusLine) {
  sign_in();
  if (HasFatalFailure()) return;
  click("push button", "Versiones");
  ASSERT_FALSE(HasFatalFailure());
  click("push button", "Quitar");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(wait_for_requests("versions.remove", 1, kShortTimeout)) << flow_failure(read_tree(pid()));
  ASSERT_TRUE(press_key("Escape"));
  const std::string asks = "Instala y selecciona una versión.";
  auto tree = read_tree_until(pid(), [&](const std::vector<Node>& nodes) {
    return find_text(nodes, asks) != nullptr && find_node(nodes, "dialog", "Versiones de Minecraft") == nullptr;
  });
  Image shot = screenshot("pages-flow-removed.png");
  EXPECT_TRUE(find_text(tree, asks)) << shot.path() << flow_failure(tree);
  EXPECT_FALSE(find_text(tree, kLinkedStatus)) << shot.path() << flow_failure(tree);
  // The dock's select (the page's only one outside its dialogs) shows its
  // empty choice.
  const Node* dock = nullptr;
  for (const auto& node : tree)
    if (node.showing && node.document == kLauncherDocument && node.role == "combo box") dock = &node;
  ASSERT_TRUE(dock) << flow_failure(tree);
  EXPECT_EQ(dock->text, "Selecciona una versión") << shot.path();
}

}  // namespace
}  // namespace vessmark::e2e
