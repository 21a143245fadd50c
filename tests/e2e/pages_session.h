#pragma once
// Both pages in the application's own window, read as a screen reader reads
// them: the offline shell page with the installed launcher's page over its
// content area (the stand-in site goes away after the first load), and the
// window's accessible objects through AT-SPI (atspi_read.py).
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_harness.h"

namespace vessmark::e2e {

// The user's interface preferences (last section: the launchers), the
// installed launcher with a client id but no account, and the stand-in
// engine's answers.
struct LauncherPrefs {
  std::string locale = "es";
  std::string theme = "dark";
  bool sidebar_expanded = true;
  // The stand-in engine refuses its first request: the launcher page never
  // gets ready and shows its error box.
  bool engine_fails = false;
  // The last section shown, and answers of the stand-in engine beside the
  // usual ones (stand_in_engine_answers).
  std::string last_section = "/launchers";
  Json engine_results = Json::object();
};
void prepare_launcher_session(const LauncherPrefs& prefs);

// One accessible object, as the harness reads it.
using Node = AccessibleNode;

// Every accessible object of process `pid`, depth first (accessible_tree).
std::vector<Node> read_tree(pid_t pid);
// Reads the tree until `ready` holds for it, or the short time-out passed.
std::vector<Node> read_tree_until(pid_t pid, const std::function<bool(const std::vector<Node>&)>& ready,
                                  Millis limit = kShortTimeout);
// A showing object of `role` whose name or text is `label`.
const Node* find_node(const std::vector<Node>& tree, const std::string& role, const std::string& label);
// A showing object whose text holds `part`.
const Node* find_text(const std::vector<Node>& tree, const std::string& part);
// The showing web document named `title`.
const Node* find_document(const std::vector<Node>& tree, const std::string& title);
// The focused object deepest in the tree, if any.
const Node* focused_node(const std::vector<Node>& tree);
std::string describe(const std::vector<Node>& tree);

// The number of requests of `method` that the stand-in engine received.
int engine_requests_of(const std::string& method);
// Presses `key` (an xdotool key name) on the display; types `text` into
// the control that has the keyboard focus.
bool press_key(const std::string& key);
bool type_text(const std::string& text);
// Clicks the middle of the object.
bool click_node(const Node& node);

// Where the keyboard focus went after each of `count` presses of `key`
// (atspi_focus.py): the object of process `pid` that gained it, or none.
struct FocusStop {
  std::string role, name, document;
  WindowRect box;
  bool operator==(const FocusStop&) const = default;
};
std::vector<std::optional<FocusStop>> focus_walk(pid_t pid, const std::string& key, int count);
std::string describe(const std::optional<FocusStop>& stop);

// The application on the offline shell page with the launcher's page shown:
// the window moved to the display's corner at `width` × `height` (xdotool's
// pixels), the site stopped after its first page, the engine ready.
class LauncherWindow {
 public:
  // `engine_ready`: waits until the engine is ready too.
  LauncherWindow(int width, int height, bool engine_ready = true);
  // Empty when everything went well, else what went wrong.
  const std::string& failure() const { return failure_; }
  pid_t pid() const { return app_ ? app_->pid() : 0; }
  const std::string& window() const { return window_; }
  std::string output() const { return app_ ? app_->output() : ""; }

 private:
  StandInSite site_;
  std::unique_ptr<RunningApp> app_;
  std::string window_;
  std::string failure_;
};

// The launcher page's document title.
inline constexpr const char* kLauncherDocument = "Vessmark Client";
// The shell page's document title.
inline constexpr const char* kShellDocument = "The Vessmark";

}  // namespace vessmark::e2e
