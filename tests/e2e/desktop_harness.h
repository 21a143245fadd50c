#pragma once
// The real application against the stand-in site, for the desktop e2e tests
// (inside run-e2e.sh: each test has its own display, session bus and HOME).
//
//   StandInSite site;                  // site/server.mjs on the build's address
//   ASSERT_TRUE(site.start());
//   RunningApp app({});                // the application built for that site
//   auto page = site.wait_for(is_page_at(site_url("/")), kLoadTimeout);
//   auto reply = site.invoke("desktop_control", {{"action", "state"}});
//
// The site's pages report what they see through the server's output; a
// command sent with invoke() is run by the newest site page through
// __VESSMARK_DESKTOP__.invoke, and its reply comes back as a record.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>


#include "base/json.h"
#include "base/process.h"
#include "screenshot.h"

namespace vessmark::e2e {

using Millis = std::chrono::milliseconds;

// Generous: WebKit starts slowly on a loaded machine.
inline constexpr Millis kLoadTimeout{45000};
inline constexpr Millis kShortTimeout{15000};

// The stand-in site's origin, compiled into the test build of the program.
std::string site_origin();
// The site's URL of `path` ("/u/alice").
std::string site_url(const std::string& path);

// Lines of a child's output, collected by a thread of their own.
class OutputLog {
 public:
  void add(std::string line);
  std::vector<std::string> lines() const;
  // Waits until a line from index `from` on satisfies `match`; its index.
  std::optional<std::size_t> wait_for(const std::function<bool(const std::string&)>& match, Millis limit,
                                      std::size_t from = 0) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Reads `reader` line by line into `log` on a detached thread (the pipe may
// stay open in the program's web processes for a moment after it ended).
void collect_lines(PipeReader reader, std::shared_ptr<OutputLog> log);

class StandInSite {
 public:
  StandInSite() = default;
  ~StandInSite();
  StandInSite(const StandInSite&) = delete;
  StandInSite& operator=(const StandInSite&) = delete;

  // Starts the server (again, after stop()) on the build's loopback address,
  // port 443; true once it listens.
  bool start();
  // Ends the server at once: the site is unreachable until start().
  void stop();

  // Page requests wait until release().
  void hold();
  void release();

  // Number of records so far: a mark to wait from.
  std::size_t mark() const;
  // The first record from `from` on for which `match` holds.
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& match, Millis limit,
                               std::size_t from = 0) const;
  // Every record from `from` on for which `match` holds, without waiting.
  std::vector<Json> find(const std::function<bool(const Json&)>& match, std::size_t from = 0) const;

  // Has the newest site page call `command` with `args` (after `delay`) and
  // gives the command's id without waiting.
  int post(const std::string& command, const Json& args, Millis delay = Millis{0});
  // Waits for the page's record of `kind` ("received" or "reply") for the
  // command `id`. A reply is {"ok": true, "text": <the reply as JSON text>}
  // or {"ok": false, "error": <text>}.
  std::optional<Json> wait_command(int id, const std::string& kind, Millis limit = kShortTimeout) const;
  // post() and the reply.
  std::optional<Json> invoke(const std::string& command, const Json& args, Millis limit = kShortTimeout);
  // Has the newest site page evaluate `script` (a JavaScript expression) and
  // gives its reply record, whose "text" is the value as JSON text.
  std::optional<Json> run_script(const std::string& script, Millis limit = kShortTimeout);
  // A command with the fields of `message` as given (site.js): "page" names
  // the path of the site page that runs it, "via": "bridge" calls the
  // framework's bridge instead of __VESSMARK_DESKTOP__, "action" runs a
  // page action instead of a command. Waits for its reply.
  std::optional<Json> ask(Json message, Millis limit = kShortTimeout);

  // Every record so far, one a line, for failure messages.
  std::string describe() const;

 private:
  void send(const Json& message);

  std::optional<ChildProcess> child_;
  PipeWriter input_;
  // The output lines of every run of the server, in order.
  std::shared_ptr<OutputLog> log_ = std::make_shared<OutputLog>();
  std::shared_ptr<OutputLog> errors_ = std::make_shared<OutputLog>();
  int next_id_ = 1;
};

// Record filters.
std::function<bool(const Json&)> is_page_at(const std::string& url);
std::function<bool(const Json&)> is_pending_report(const std::string& url);
std::function<bool(const Json&)> is_request_for(const std::string& path);

// The test build of the application, started with `args`.
// A user id of the test's own, for starts whose instance folder falls back
// to /tmp (no usable runtime folder): no folder of the program in /tmp names
// it yet, `launcher` runs the program as that id (a user namespace that maps
// it to ours), and the folder a start makes there goes when this ends.
class OwnUser {
 public:
  OwnUser();
  ~OwnUser();
  OwnUser(const OwnUser&) = delete;
  OwnUser& operator=(const OwnUser&) = delete;

  unsigned long uid() const { return uid_; }
  // The program's folder in /tmp for that id.
  const std::string& tmp_folder() const { return tmp_folder_; }
  const std::vector<std::string>& launcher() const { return launcher_; }

 private:
  unsigned long uid_;
  std::string tmp_folder_;
  std::vector<std::string> launcher_;
};

class RunningApp {
 public:
  explicit RunningApp(const std::vector<std::string>& args);
  // Started through `launcher` (a command that runs the program given after
  // its own arguments in place, as `unshare` does).
  RunningApp(const std::vector<std::string>& args, const std::vector<std::string>& launcher);
  ~RunningApp();
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  bool started() const { return child_.has_value(); }
  pid_t pid() const;
  // The exit code once the program has ended within `limit`.
  std::optional<int> wait_exit(Millis limit);
  // What the program wrote, for failure messages.
  std::string output() const;

 private:
  std::optional<ChildProcess> child_;
  std::shared_ptr<OutputLog> out_ = std::make_shared<OutputLog>();
  std::shared_ptr<OutputLog> err_ = std::make_shared<OutputLog>();
  bool ended_ = false;
};

// The X display, through xdotool.
struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};
std::string describe(const WindowRect& rect);

// The visible top-level window of process `pid`, once there is one.
std::optional<std::string> wait_for_window(pid_t pid, Millis limit);
// Every visible top-level window of process `pid` now.
std::vector<std::string> visible_windows(pid_t pid);
// The window's decorations as X sees them (_MOTIF_WM_HINTS); none when xprop
// cannot tell.
std::optional<bool> x_decorated(const std::string& window);
std::optional<WindowRect> window_rect(const std::string& window);
std::string window_title(const std::string& window);
// Waits until the window's title is `title`.
bool wait_for_title(const std::string& window, const std::string& title, Millis limit);
bool move_window(const std::string& window, int x, int y);
bool resize_window(const std::string& window, int width, int height);
// Waits until the window shows `rect`.
bool wait_for_rect(const std::string& window, const WindowRect& rect, Millis limit);
bool click_at(int x, int y);

// Pixels of `image` inside `rect` within `tolerance` of `colour`.
struct ColourArea {
  long count = 0;
  int centre_x = 0, centre_y = 0;
};
ColourArea find_colour(const Image& image, const WindowRect& rect, Rgb colour, int tolerance = 6);

// Waits until process `pid` shows no visible top-level window.
bool wait_for_no_window(pid_t pid, Millis limit);

// A file of the application's per-user configuration folder, and a file's
// whole text (empty when it cannot be read).
std::string app_config_file(const std::string& name);
std::string read_text_file(const std::string& path);
// Writes `text` to the file `path`, making its folders.
void write_text_file(const std::string& path, const std::string& text);

// The installed launcher as the tests set it up before a start: its game
// folder below XDG_DATA_HOME (where the stand-in engine keeps its answers and
// its record of requests), its settings (version 1.20.1 selected, 1 to 4 GiB,
// 1280x720 windowed, the built-in client id) and the stand-in engine's
// answers (1.20.1 installed, 1.21.4 and 1.20.1 listed, no game sessions).
std::string launcher_game_dir();
Json launcher_settings();
Json stand_in_engine_answers();
// The number of requests of `method` that the stand-in engine received.
int engine_requests_of(const std::string& method);

// Runs a command line and gives its exit code and standard output.
struct CommandOutput {
  int code = -1;
  std::string out;
};
CommandOutput run_command(const std::string& command);

// The texts that process `pid` shows, through AT-SPI (atspi_texts.py), and
// a press of its first button named `name`.
std::string accessible_texts(pid_t pid);
bool press_button(pid_t pid, const std::string& name);

// The accessible objects of process `pid`, depth first, as a screen reader
// reads them (atspi_read.py); `document` is the name of the nearest web
// document that holds the object (empty outside the web content).
struct AccessibleNode {
  int depth = 0;
  std::string role, name, description, text, landmark, document;
  int level = 0;
  int line_width = 0;
  bool showing = false;
  bool focused = false;
  bool editable = false;  // takes typed text
  WindowRect box;
};
std::vector<AccessibleNode> accessible_tree(pid_t pid);
// Whether an object of `role` is a web document.
bool is_web_document(const std::string& role);
// The objects below the first showing object of `role` (its subtree,
// without it); none when there is none.
std::vector<AccessibleNode> accessible_subtree(const std::vector<AccessibleNode>& tree, const std::string& role);
// The names and texts of `nodes`, one a line.
std::string texts_of(const std::vector<AccessibleNode>& nodes);

// Waits until the program's output holds `text`.
bool wait_for_output(const RunningApp& app, const std::string& text, Millis limit);
// Whether process `pid` runs (a process that ended but was not reaped yet
// counts as ended).
bool process_running(pid_t pid);
// Waits until process `pid` has ended.
bool wait_for_process_end(pid_t pid, Millis limit);

// openbox on the test display, for as long as the object lives.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool running() const { return running_; }

 private:
  std::optional<ChildProcess> child_;
  std::shared_ptr<OutputLog> log_ = std::make_shared<OutputLog>();
  bool running_ = false;
};

// A reply record of the site page (SitePage::invoke) as text: the reply's
// JSON text, "<error TEXT>" for a refusal, "<no reply>" when none came.
std::string reply_text(const std::optional<Json>& reply);

}  // namespace vessmark::e2e
