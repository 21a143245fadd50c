/*
 * Writes the files a launcher session reads, then drives and inspects the running window from
 * outside. It reads the accessibility tree and searches it for showing objects, sends keys and
 * clicks through xdotool, and collects focus stops from a Python script. prepare_launcher_session
 * writes its files before LauncherWindow starts the application. LauncherWindow brings the session
 * up in a fixed order and stops at the first step that fails, keeping only a message in failure_.
 */
#include "pages_session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vessmark::e2e {

// restoreLastRoute is always true, so prefs.last_section picks the first route shown. sections
// lists eleven paths in a fixed order.
void prepare_launcher_session(const LauncherPrefs& prefs) {
  Json sections = Json::array();
  for (const char* path : {"/", "/recursos", "/servidores", "/social", "/social/foros", "/social/grupos",
                           "/social/mensajes", "/hosting", "/freelance", "/tienda", "/launchers"})
    sections.push_back(path);
  write_text_file(app_config_file("ui-state.json"), Json{{"locale", prefs.locale},
                                                    {"theme", prefs.theme},
                                                    {"sidebarExpanded", prefs.sidebar_expanded},
                                                    {"restoreLastRoute", true},
                                                    {"lastSection", prefs.last_section},
                                                    {"sections", sections}}
                                                   .dump());
  write_text_file(app_config_file("launchers/installed.json"), Json{{"vessmark-client", "0.1.0"}}.dump());
  write_text_file(app_config_file("launchers/minecraft.json"), launcher_settings().dump(2));
  // Json::update merges prefs.engine_results over the default answers. A key present in both takes
  // the prefs value, and every other default stays.
  Json results = stand_in_engine_answers();
  results.update(prefs.engine_results);
  Json engine = {{"results", results}};
  // The handshake key is written only when engine_fails is set and is otherwise absent.
  if (prefs.engine_fails) engine["handshake"] = "error";
  write_text_file(launcher_game_dir() + "/stand-in.json", engine.dump());
}

std::vector<Node> read_tree(pid_t pid) { return accessible_tree(pid); }

// The tree is always read at least once and re-read every 300 ms. On time-out the last tree read
// is returned, not an empty one, so callers can print it. The deadline is checked only after a
// read, so the wait can overrun by one read.
std::vector<Node> read_tree_until(pid_t pid, const std::function<bool(const std::vector<Node>&)>& ready,
                                  Millis limit) {
  std::vector<Node> tree;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    tree = read_tree(pid);
    if (ready(tree) || std::chrono::steady_clock::now() >= deadline) return tree;
    std::this_thread::sleep_for(Millis{300});
  }
}

// Returns the first match in tree order and skips nodes that are not showing. The pointer aims
// into `tree`, so it is only valid while that vector lives unchanged.
const Node* find_node(const std::vector<Node>& tree, const std::string& role, const std::string& label) {
  for (const auto& node : tree)
    if (node.showing && node.role == role && (node.name == label || node.text == label)) return &node;
  return nullptr;
}

const Node* find_text(const std::vector<Node>& tree, const std::string& part) {
  for (const auto& node : tree)
    if (node.showing && node.text.find(part) != std::string::npos) return &node;
  return nullptr;
}

const Node* find_document(const std::vector<Node>& tree, const std::string& title) {
  for (const auto& node : tree)
    if (node.showing && is_web_document(node.role) && node.name == title) return &node;
  return nullptr;
}

// Because of >=, a tie goes to the later node: of two focused nodes both at depth 3, the second
// one in tree order is returned.
const Node* focused_node(const std::vector<Node>& tree) {
  const Node* found = nullptr;
  for (const auto& node : tree)
    if (node.focused && (found == nullptr || node.depth >= found->depth)) found = &node;
  return found;
}

// Writes one line per showing node, indented by one space per depth level, with text cut to its
// first 80 characters.
std::string describe(const std::vector<Node>& tree) {
  std::ostringstream out;
  for (const auto& node : tree) {
    if (!node.showing) continue;
    out << std::string(static_cast<std::size_t>(node.depth), ' ') << node.role << " \"" << node.name << "\"";
    if (!node.text.empty()) out << " text=\"" << node.text.substr(0, 80) << "\"";
    if (node.level) out << " level=" << node.level;
    if (!node.landmark.empty()) out << " xml-roles=" << node.landmark;
    if (node.focused) out << " focused";
    out << " " << describe(node.box) << "\n";
  }
  return out.str();
}

bool press_key(const std::string& key) {
  // Discards stderr and counts only exit status 0 as success.
  std::string command = std::string(VESSMARK_E2E_XDOTOOL) + " key " + key + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

bool type_text(const std::string& text) {
  // Types with a 40 ms delay between keystrokes.
  std::string command = std::string(VESSMARK_E2E_XDOTOOL) + " type --delay 40 '" + text + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// Uses integer halves, so a box {10, 20, 7, 5} is clicked at (13, 22).
bool click_node(const Node& node) { return click_at(node.box.x + node.box.width / 2, node.box.y + node.box.height / 2); }

std::vector<std::optional<FocusStop>> focus_walk(pid_t pid, const std::string& key, int count) {
  // Passes the pid, the xdotool path, the key and the count to the script as arguments.
  std::string command = std::string("/usr/bin/python3 ") + VESSMARK_E2E_ATSPI_FOCUS + " " + std::to_string(pid) +
                        " " + VESSMARK_E2E_XDOTOOL + " " + key + " " + std::to_string(count);
  std::vector<std::optional<FocusStop>> stops;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return stops;
  std::string out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  // Parses without exceptions, so bad output gives a non-array value. A failed popen or non-array
  // output yields an empty vector.
  Json parsed = Json::parse(out, nullptr, false);
  if (!parsed.is_array()) return stops;
  for (const auto& item : parsed) {
    // A non-object item becomes an empty optional, so stop i still matches press i. Missing fields
    // fall back to "" or 0.
    if (!item.is_object()) {
      stops.emplace_back();
      continue;
    }
    stops.push_back(FocusStop{item.value("role", ""), item.value("name", ""), item.value("document", ""),
                              {item.value("x", 0), item.value("y", 0), item.value("width", 0), item.value("height", 0)}});
  }
  return stops;
}

std::string describe(const std::optional<FocusStop>& stop) {
  if (!stop) return "(nothing)";
  return stop->document + ": " + stop->role + " \"" + stop->name + "\" " + describe(stop->box);
}

// Each step returns early once it sets failure_. If app_ was never made, pid() gives 0 and
// output() gives "".
LauncherWindow::LauncherWindow(int width, int height, bool engine_ready) {
  if (!site_.start()) {
    failure_ = "the site did not start\n" + site_.describe();
    return;
  }
  app_ = std::make_unique<RunningApp>(std::vector<std::string>{});
  if (!app_->started()) {
    failure_ = "the application did not start\n" + app_->output();
    return;
  }
  auto window = wait_for_window(app_->pid(), kLoadTimeout);
  if (!window) {
    failure_ = "no window\n" + app_->output();
    return;
  }
  window_ = *window;
  // The window must settle at 0,0 with the requested size within kShortTimeout. The message shows
  // the rect actually read, or a default WindowRect if none could be read.
  if (!move_window(window_, 0, 0) || !resize_window(window_, width, height) ||
      !wait_for_rect(window_, {0, 0, width, height}, kShortTimeout)) {
    failure_ = "the window is not at 0,0 " + std::to_string(width) + "x" + std::to_string(height) + " but " +
               describe(window_rect(window_).value_or(WindowRect{}));
    return;
  }
  // The site goes away while its page reloads: the offline page shows the
  // launcher, whose page starts the engine.
  if (!site_.wait_for([](const Json& r) { return r.value("type", "") == "report" && r.value("kind", "") == "page"; },
                      kLoadTimeout)) {
    failure_ = "the site page never reported\n" + site_.describe() + app_->output();
    return;
  }
  // wait_command matches the id that post returned.
  int reload = site_.post("retry_connection", Json::object(), Millis{1500});
  if (!site_.wait_command(reload, "received")) {
    failure_ = "the site page did not reload\n" + site_.describe();
    return;
  }
  site_.stop();
  // Waits for the engine only when engine_ready is set. A failure here adds a screenshot path, and
  // the application is left running.
  if (engine_ready && !wait_for_output(*app_, "[motor] listo", kLoadTimeout))
    failure_ = "the engine never got ready: " + screenshot("launcher-window-no-engine.png").path() + "\n" + app_->output();
}

}  // namespace vessmark::e2e
