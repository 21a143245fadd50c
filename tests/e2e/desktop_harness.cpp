#include "desktop_harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vessmark::e2e {

namespace {

// Cap on the lines each OutputLog keeps; later lines are dropped, so a wait can only find records
// among the first 2000.
constexpr std::size_t kMaxOutputLines = 2000;

std::optional<Json> parse_record(const std::string& line) {
  auto parsed = Json::parse(line, nullptr, false);
  // With exceptions off, bad JSON comes back as a discarded value instead of throwing; valid JSON
  // that is not an object (an array, a number) is rejected as well.
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// Runs an xdotool command (arguments are numbers and fixed words only) and
// gives its output, or nothing when it failed.
std::optional<std::string> xdotool(const std::string& arguments) {
  // Stderr is discarded, so only stdout is returned.
  std::string command = std::string(VESSMARK_E2E_XDOTOOL) + " " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[512];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  int status = pclose(pipe);
  // A nonzero status drops whatever was read, so callers see a failing command and an empty
  // success differently.
  if (status != 0) return std::nullopt;
  return out;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

template <typename Check>
bool poll_until(Millis limit, Check check) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The check runs before the deadline test, so even a zero limit checks once. With a 15000 ms
  // limit it runs roughly every 100 ms plus the check's own time.
  for (;;) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis{100});
  }
}

}  // namespace

std::string site_origin() { return VESSMARK_E2E_SITE_ORIGIN; }
std::string site_url(const std::string& path) { return site_origin() + path; }

void OutputLog::add(std::string line) {
  {
    std::lock_guard lock(mutex_);
    // Lines past the cap are dropped, but waiters are still woken below.
    if (lines_.size() < kMaxOutputLines) lines_.push_back(std::move(line));
  }
  // Notifies after the lock is released, so woken waiters do not block on it at once.
  changed_.notify_all();
}

std::vector<std::string> OutputLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t OutputLog::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::optional<std::size_t> OutputLog::wait_for(const std::function<bool(const std::string&)>& match, Millis limit,
                                               std::size_t from) const {
  // Indices stay valid because lines are only ever appended, never removed.
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  // `next` survives each wake, so lines already rejected are not matched again.
  std::size_t next = from;
  for (;;) {
    for (; next < lines_.size(); ++next)
      if (match(lines_[next])) return next;
    // A spurious wake just rescans. On timeout one last scan catches lines added between the last
    // wake and the deadline.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      for (; next < lines_.size(); ++next)
        if (match(lines_[next])) return next;
      return std::nullopt;
    }
  }
}

void collect_lines(PipeReader reader, std::shared_ptr<OutputLog> log) {
  // The lambda holds its own copy of the shared log, so the thread may outlive the object that
  // owns it.
  std::thread([reader = std::move(reader), log]() mutable {
    for (;;) {
      auto line = reader.read_line();
      // Stops on a read error or at end of stream, shown by an empty value.
      if (!line.ok() || !line.value()) return;
      log->add(std::move(*line.value()));
    }
  }).detach();
}

// ---- the stand-in site ----

StandInSite::~StandInSite() { stop(); }

bool StandInSite::start() {
  // A server that is already running counts as started; no second one is spawned.
  if (child_) return true;
  // The log keeps the records of every run, so the wait starts after the current size. This keeps
  // the "listening" record of an earlier run from being taken as this run's.
  std::size_t from = log_->size();
  auto child = ChildProcess::spawn(VESSMARK_E2E_NODE,
                                   {VESSMARK_E2E_SITE_SERVER, "--host", VESSMARK_E2E_SITE_ADDRESS, "--port", "443",
                                    "--cert", VESSMARK_E2E_SITE_CERT, "--key", VESSMARK_E2E_SITE_KEY});
  // Spawn failure leaves child_ empty, so a later start() tries again.
  if (!child.ok()) return false;
  child_ = std::move(child).value();
  input_ = child_->take_stdin();
  collect_lines(child_->take_stdout(), log_);
  collect_lines(child_->take_stderr(), errors_);
  auto listening = log_->wait_for(
      [](const std::string& line) {
        auto record = parse_record(line);
        // Waiting for "error" as well lets a failed start end at once instead of waiting the full
        // 30 seconds.
        return record && (record->value("type", "") == "listening" || record->value("type", "") == "error");
      },
      Millis{30000}, from);
  // The matched record is parsed again to tell "listening" from "error". Both a timeout and an
  // error stop the child and return false.
  if (!listening || parse_record(log_->lines()[*listening])->value("type", "") != "listening") {
    stop();
    return false;
  }
  return true;
}

// After stop() child_ is empty and input_ is closed, so send() writes nothing and start() spawns a
// fresh server. The logs are kept.
void StandInSite::stop() {
  if (!child_) return;
  input_.close();
  (void)child_->terminate(0);
  (void)child_->wait();
  child_.reset();
}

void StandInSite::send(const Json& message) {
  // One JSON object per line. Write errors are ignored, and nothing is sent while no server input
  // is open.
  if (input_.is_open()) (void)input_.write_all(message.dump() + "\n");
}

void StandInSite::hold() { send({{"op", "hold"}}); }
void StandInSite::release() { send({{"op", "release"}}); }

// An index into the record log; wait_for and find take it as `from` so only records after this
// point count.
std::size_t StandInSite::mark() const { return log_->size(); }

std::optional<Json> StandInSite::wait_for(const std::function<bool(const Json&)>& match, Millis limit,
                                          std::size_t from) const {
  auto at = log_->wait_for(
      [&](const std::string& line) {
        // Lines that are not JSON objects, such as plain text, are skipped rather than passed to
        // `match`.
        auto record = parse_record(line);
        return record && match(*record);
      },
      limit, from);
  if (!at) return std::nullopt;
  // The line is parsed a second time to return the record itself, since the log only holds text.
  return parse_record(log_->lines()[*at]);
}

std::vector<Json> StandInSite::find(const std::function<bool(const Json&)>& match, std::size_t from) const {
  std::vector<Json> found;
  // Works on a snapshot, so records that arrive during the scan are not seen.
  auto lines = log_->lines();
  for (std::size_t i = from; i < lines.size(); ++i)
    if (auto record = parse_record(lines[i]); record && match(*record)) found.push_back(*record);
  return found;
}

int StandInSite::post(const std::string& command, const Json& args, Millis delay) {
  // The counter is shared by post, run_script and ask and is not reset by stop/start, so each id
  // in a run of this object names one command.
  int id = next_id_++;
  send({{"id", id}, {"command", command}, {"args", args}, {"delayMs", delay.count()}});
  return id;
}

std::optional<Json> StandInSite::wait_command(int id, const std::string& kind, Millis limit) const {
  return wait_for(
      [id, kind](const Json& r) {
        // Searches from the first record, which works because ids are unique. A record with no id
        // reads as 0, and 0 is never issued because ids start at 1.
        return r.value("type", "") == "report" && r.value("kind", "") == kind && r.value("id", 0) == id;
      },
      limit);
}

std::optional<Json> StandInSite::invoke(const std::string& command, const Json& args, Millis limit) {
  return wait_command(post(command, args), "reply", limit);
}

std::optional<Json> StandInSite::run_script(const std::string& script, Millis limit) {
  int id = next_id_++;
  send({{"id", id}, {"script", script}});
  return wait_command(id, "reply", limit);
}

std::optional<Json> StandInSite::ask(Json message, Millis limit) {
  int id = next_id_++;
  // Any "id" the caller put in `message` is overwritten with a fresh one.
  message["id"] = id;
  send(message);
  return wait_command(id, "reply", limit);
}

std::string StandInSite::describe() const {
  std::string out;
  // All stdout records come first, then all stderr lines; the two are not interleaved by time.
  for (const auto& line : log_->lines()) out += line + "\n";
  for (const auto& line : errors_->lines()) out += "server: " + line + "\n";
  return out;
}

std::function<bool(const Json&)> is_page_at(const std::string& url) {
  return [url](const Json& r) {
    return r.value("type", "") == "report" && r.value("kind", "") == "page" && r.value("url", "") == url;
  };
}

std::function<bool(const Json&)> is_pending_report(const std::string& url) {
  return [url](const Json& r) {
    return r.value("type", "") == "report" && r.value("kind", "") == "pending" && r.value("url", "") == url;
  };
}

std::function<bool(const Json&)> is_request_for(const std::string& path) {
  // Compares the record's "url" with a bare path, unlike is_page_at which expects a full URL.
  return [path](const Json& r) { return r.value("type", "") == "request" && r.value("url", "") == path; };
}

// ---- the application ----

RunningApp::RunningApp(const std::vector<std::string>& args) : RunningApp(args, {}) {}

// With launcher {"unshare", "--user", "--"} and args {"--x"}, the program is "unshare" and its
// arguments are "--user", "--", the application and "--x".
RunningApp::RunningApp(const std::vector<std::string>& args, const std::vector<std::string>& launcher) {
  std::vector<std::string> rest = args;
  std::string program = VESSMARK_E2E_APP;
  if (!launcher.empty()) {
    program = launcher.front();
    // Replaces the copy of `args`, which is added again after the application so the launcher's
    // own arguments come first.
    rest.assign(launcher.begin() + 1, launcher.end());
    rest.push_back(VESSMARK_E2E_APP);
    rest.insert(rest.end(), args.begin(), args.end());
  }
  auto child = ChildProcess::spawn(program, rest);
  if (!child.ok()) {
    // The failure is put in the error log so output() shows it; child_ stays empty and started()
    // is false.
    err_->add("could not start: " + child.error().message());
    return;
  }
  child_ = std::move(child).value();
  // Closing stdin at once means the program sees end of input if it reads it.
  child_->take_stdin().close();
  collect_lines(child_->take_stdout(), out_);
  collect_lines(child_->take_stderr(), err_);
}

OwnUser::OwnUser() {
  auto folder_of = [](unsigned long uid) { return "/tmp/com.thevessmark.desktop-" + std::to_string(uid); };
  // The starting id is derived from the test's pid, for example pid 4321 gives 2000004321. It is
  // raised while a folder for that id already exists.
  uid_ = 2000000000ul + static_cast<unsigned long>(::getpid());
  while (std::filesystem::exists(std::filesystem::symlink_status(folder_of(uid_)))) ++uid_;
  tmp_folder_ = folder_of(uid_);
  // Maps that id to the program and the current effective group, and ends with "--" so the
  // application and its arguments follow.
  launcher_ = {"unshare", "--user", "--map-user=" + std::to_string(uid_), "--map-group=" + std::to_string(::getegid()),
               "--"};
}

OwnUser::~OwnUser() {
  // A symlink or file a test put there goes too, never what it points to.
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing in the destructor.
  std::filesystem::remove_all(tmp_folder_, ignored);
}

RunningApp::~RunningApp() {
  // Skipped once wait_exit saw the end, so an ended process is not signalled or waited for a
  // second time.
  if (!child_ || ended_) return;
  (void)child_->terminate(0);
  (void)child_->wait();
}

// 0 when the program never started.
pid_t RunningApp::pid() const { return child_ ? child_->pid() : 0; }

std::optional<int> RunningApp::wait_exit(Millis limit) {
  if (!child_) return std::nullopt;
  auto status = child_->wait_for(limit);
  // Gives no code on a wait error or when the limit passed without an exit.
  if (!status.ok() || !status.value()) return std::nullopt;
  ended_ = true;
  // -1 when the process ended without an exit code.
  return status.value()->code.value_or(-1);
}

std::string RunningApp::output() const {
  std::string text;
  for (const auto& line : out_->lines()) text += "out: " + line + "\n";
  for (const auto& line : err_->lines()) text += "err: " + line + "\n";
  return text;
}

// ---- the display ----

std::string describe(const WindowRect& rect) {
  std::ostringstream out;
  // X geometry order: {x 10, y 20, width 800, height 600} gives "800x600+10+20".
  out << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y;
  return out.str();
}

std::vector<std::string> visible_windows(pid_t pid) {
  std::vector<std::string> found;
  auto out = xdotool("search --onlyvisible --pid " + std::to_string(pid));
  if (!out) return found;
  std::istringstream lines(*out);
  // One window id per line; blank lines are skipped. A failing xdotool call gives no windows.
  for (std::string line; std::getline(lines, line);)
    if (!trimmed(line).empty()) found.push_back(trimmed(line));
  return found;
}

std::optional<std::string> wait_for_window(pid_t pid, Millis limit) {
  std::optional<std::string> found;
  poll_until(limit, [&] {
    auto windows = visible_windows(pid);
    if (windows.empty()) return false;
    // Of several visible windows, the first one xdotool lists is taken.
    found = windows.front();
    return true;
  });
  return found;
}

std::optional<bool> x_decorated(const std::string& window) {
  // GTK sets the decorations field of _MOTIF_WM_HINTS to 0 for an
  // undecorated window.
  std::string command = "xprop -id " + window + " _MOTIF_WM_HINTS 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  // A popen failure is the only case that gives no answer. An absent property still reads as
  // decorated below.
  if (pipe == nullptr) return std::nullopt;
  char buffer[256] = {};
  std::string out;
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  auto eq = out.find("= ");
  if (eq == std::string::npos) return true;  // no hints: decorated
  std::vector<long> fields;
  std::stringstream values(out.substr(eq + 2));
  // Values are parsed with base 0, so "0x2" is read as hex.
  for (std::string field; std::getline(values, field, ',');) fields.push_back(std::stol(field, nullptr, 0));
  // Bit 2 of the flags field marks the decorations field as valid. Flags "0x2, 0x0, 0x0" give
  // decorations 0, so the window is undecorated; without that bit the window counts as decorated.
  if (fields.size() < 3 || !(fields[0] & 2)) return true;
  return fields[2] != 0;
}

std::optional<WindowRect> window_rect(const std::string& window) {
  auto out = xdotool("getwindowgeometry --shell " + window);
  if (!out) return std::nullopt;
  WindowRect rect;
  int seen = 0;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // atoi yields 0 for a value that is not a number, and that still counts as seen.
    int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") rect.x = value, ++seen;
    if (key == "Y") rect.y = value, ++seen;
    if (key == "WIDTH") rect.width = value, ++seen;
    if (key == "HEIGHT") rect.height = value, ++seen;
  }
  // Only the four keys are counted, so other lines such as WINDOW or SCREEN do not affect the
  // result. Any of the four missing means no rect.
  if (seen != 4) return std::nullopt;
  return rect;
}

std::string window_title(const std::string& window) {
  return trimmed(xdotool("getwindowname " + window).value_or(""));
}

bool wait_for_title(const std::string& window, const std::string& title, Millis limit) {
  return poll_until(limit, [&] { return window_title(window) == title; });
}

bool move_window(const std::string& window, int x, int y) {
  return xdotool("windowmove " + window + " " + std::to_string(x) + " " + std::to_string(y)).has_value();
}

bool resize_window(const std::string& window, int width, int height) {
  return xdotool("windowsize " + window + " " + std::to_string(width) + " " + std::to_string(height)).has_value();
}

bool wait_for_rect(const std::string& window, const WindowRect& rect, Millis limit) {
  // A failed geometry read never equals `rect`, so it simply polls again.
  return poll_until(limit, [&] { return window_rect(window) == rect; });
}

bool click_at(int x, int y) {
  // The move and the left click happen in one xdotool call, so nothing else can move the pointer
  // between them.
  return xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").has_value();
}

ColourArea find_colour(const Image& image, const WindowRect& rect, Rgb colour, int tolerance) {
  ColourArea area;
  long sum_x = 0, sum_y = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      Rgb p = image.at(x, y);
      if (std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
          std::abs(p.b - colour.b) <= tolerance) {
        ++area.count;
        sum_x += x;
        sum_y += y;
      }
    }
  }
  if (area.count > 0) {
    // Integer division truncates: matches at x 10 and 13 give a centre of 11. With no matches the
    // centre stays 0,0.
    area.centre_x = static_cast<int>(sum_x / area.count);
    area.centre_y = static_cast<int>(sum_y / area.count);
  }
  return area;
}

bool wait_for_no_window(pid_t pid, Millis limit) {
  return poll_until(limit, [&] {
    auto out = xdotool("search --onlyvisible --pid " + std::to_string(pid));
    // A failing xdotool call also counts as "no window".
    return !out || trimmed(*out).empty();
  });
}

std::string app_config_file(const std::string& name) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // With XDG_CONFIG_HOME unset the path starts at the root, "/com.thevessmark.desktop/<name>".
  return std::string(config ? config : "") + "/com.thevessmark.desktop/" + name;
}

std::string read_text_file(const std::string& path) {
  // Binary mode returns the bytes unchanged; a file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool wait_for_output(const RunningApp& app, const std::string& text, Millis limit) {
  // Rebuilds the whole output text on each poll, so its cost grows with the output.
  return poll_until(limit, [&] { return app.output().find(text) != std::string::npos; });
}

bool process_running(pid_t pid) {
  if (pid <= 0) return false;
  FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return false;
  char buffer[512] = {};
  std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
  std::fclose(stat);
  // "pid (name) S ...": the state follows the name's closing parenthesis.
  std::string line(buffer, n);
  auto close = line.rfind(')');
  // The name may itself contain ')', so the last one is used. The state sits two characters after
  // it, past a space, and a line too short for that counts as not running.
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  char state = line[close + 2];
  // 'Z' (zombie) and 'X' (dead) count as ended.
  return state != 'Z' && state != 'X';
}

bool wait_for_process_end(pid_t pid, Millis limit) {
  return poll_until(limit, [&] { return !process_running(pid); });
}

CommandOutput run_command(const std::string& command) {
  CommandOutput result;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, n);
  int status = pclose(pipe);
  // -1 both when popen fails and when the shell did not exit normally, for example when killed by
  // a signal.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string accessible_texts(pid_t pid) {
  return run_command(std::string("/usr/bin/python3 ") + VESSMARK_E2E_ATSPI_TEXTS + " " + std::to_string(pid)).out;
}

bool press_button(pid_t pid, const std::string& name) {
  // The name goes on the command line inside single quotes. An exit code of 0 counts as a
  // successful press.
  return run_command(std::string("/usr/bin/python3 ") + VESSMARK_E2E_ATSPI_TEXTS + " " + std::to_string(pid) +
                     " --press '" + name + "'")
             .code == 0;
}

bool is_web_document(const std::string& role) { return role == "document web" || role == "document frame"; }

std::vector<AccessibleNode> accessible_tree(pid_t pid) {
  Json parsed = Json::parse(
      run_command(std::string("/usr/bin/python3 ") + VESSMARK_E2E_ATSPI_READER + " " + std::to_string(pid)).out, nullptr,
      false);
  std::vector<AccessibleNode> nodes;
  // Output that is not a JSON array, including a failed run, gives an empty tree.
  if (!parsed.is_array()) return nodes;
  // The documents that hold the object being read, by depth.
  std::vector<std::pair<int, std::string>> documents;
  for (const auto& item : parsed) {
    AccessibleNode node;
    node.depth = item.value("depth", 0);
    node.role = item.value("role", "");
    node.name = item.value("name", "");
    node.description = item.value("description", "");
    node.text = item.value("text", "");
    node.landmark = item.value("landmark", "");
    node.level = item.value("level", 0);
    node.line_width = item.value("line_width", 0);
    node.showing = item.value("showing", false);
    node.focused = item.value("focused", false);
    node.editable = item.value("editable", false);
    node.box = {item.value("x", 0), item.value("y", 0), item.value("width", 0), item.value("height", 0)};
    while (!documents.empty() && documents.back().first >= node.depth) documents.pop_back();
    if (is_web_document(node.role)) documents.emplace_back(node.depth, node.name);
    // A web document is pushed before this line, so its own document field is its own name.
    node.document = documents.empty() ? "" : documents.back().second;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::vector<AccessibleNode> accessible_subtree(const std::vector<AccessibleNode>& tree, const std::string& role) {
  std::vector<AccessibleNode> out;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (tree[i].role != role || !tree[i].showing) continue;
    // Depth-first order keeps a subtree contiguous, so the copy stops at the first node that is
    // not deeper than the match.
    for (std::size_t j = i + 1; j < tree.size() && tree[j].depth > tree[i].depth; ++j) out.push_back(tree[j]);
    // Only the first showing match is used.
    break;
  }
  return out;
}

std::string texts_of(const std::vector<AccessibleNode>& nodes) {
  std::string out;
  for (const auto& node : nodes) {
    if (!node.name.empty()) out += node.role + ": " + node.name + "\n";
    // The text is listed only when it adds something beyond the name.
    if (!node.text.empty() && node.text != node.name) out += node.role + " text: " + node.text + "\n";
  }
  return out;
}

WindowManager::WindowManager() {
  auto child = ChildProcess::spawn("openbox", {"--sm-disable"});
  if (!child.ok()) return;
  child_ = std::move(child).value();
  child_->take_stdin().close();
  collect_lines(child_->take_stdout(), log_);
  // Stdout and stderr share one log, so openbox's messages keep their relative order.
  collect_lines(child_->take_stderr(), log_);
  // openbox is running once the root window holds _NET_SUPPORTING_WM_CHECK, which xprop prints as
  // a "window id". If spawning failed or this does not show within the short timeout, running_
  // stays false.
  running_ = poll_until(kShortTimeout, [] {
    FILE* pipe = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
    if (pipe == nullptr) return false;
    std::string out;
    char buffer[512];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out.find("window id") != std::string::npos;
  });
}

WindowManager::~WindowManager() {
  if (!child_) return;
  (void)child_->terminate(0);
  (void)child_->wait();
}

std::string reply_text(const std::optional<Json>& reply) {
  if (!reply) return "<no reply>";
  // A reply with no "ok" field counts as a refusal.
  if (!reply->value("ok", false)) return "<error " + reply->value("error", "") + ">";
  return reply->value("text", "");
}

void write_text_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream truncates an existing file. Write errors are not reported.
  std::ofstream(path) << text;
}

std::string launcher_game_dir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // With XDG_DATA_HOME unset, the path is relative to the working directory.
  return (std::filesystem::path(data ? data : "") / "com.thevessmark.desktop" / "launchers" / "vessmark-client" /
          "vessmark-minecraft")
      .string();
}

Json launcher_settings() {
  // The selected version matches the installed one in stand_in_engine_answers.
  return Json{{"gameDir", launcher_game_dir()},
              {"javaPath", nullptr},
              {"selectedVersion", "1.20.1"},
              {"minMemoryMb", 1024},
              {"maxMemoryMb", 4096},
              {"width", 1280},
              {"height", 720},
              {"fullscreen", false},
              {"clientId", "5f8c2e1a-3b7d-4c9e-a6f0-1d2b3c4e5f60"}};
}

Json stand_in_engine_answers() {
  return Json{{"versions.installed", {"1.20.1"}},
              {"versions.list", {{"versions", {{{"id", "1.21.4"}}, {{"id", "1.20.1"}}}}}},
              {"game.sessions", Json::array()}};
}

int engine_requests_of(const std::string& method) {
  // A missing file reads as empty, so the count is 0.
  std::istringstream lines(read_text_file(launcher_game_dir() + "/requests.jsonl"));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    Json request = Json::parse(line, nullptr, false);
    // Lines that are not JSON objects are skipped, not counted.
    if (request.is_object() && request.value("method", "") == method) ++count;
  }
  return count;
}

}  // namespace vessmark::e2e
