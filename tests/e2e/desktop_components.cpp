/*
 * Helpers for end-to-end tests that run the real desktop program. DesktopProgram starts it as a
 * child process and gathers its stdout and stderr lines into a shared log until stop(). The bus
 * helpers open a fresh session-bus connection for each call to ask who owns a name or to read
 * StatusNotifierWatcher properties. The accessibility helpers run an external Python reader and
 * parse its tab-separated lines, and the xdotool wrappers find windows and move or click the
 * pointer. run_command is the common time-limited path for every external tool, and the waiting
 * helpers retry through poll.
 */
#include "desktop_components.h"

#include <gio/gio.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "session_bus_service.h"

namespace vessmark::e2e {
namespace {

// Checks before looking at the deadline, so check runs at least once even with a zero limit;
// retries are 150 ms apart.
template <typename Check>
bool poll(Millis limit, Check check) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis{150});
  }
}

// A call on a connection of its own; the reply or nullptr.
GVariant* bus_call(const char* name, const char* path, const char* interface, const char* method, GVariant* args,
                   const char* reply_type) {
  GDBusConnection* connection = new_session_connection();
  if (connection == nullptr) {
    // g_dbus_connection_call_sync would consume a floating args value; with no connection to call,
    // it is sunk and released here instead.
    if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(connection, name, path, interface, method, args,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                                nullptr);
  // The connection is closed and released before returning; the caller owns the reply and must
  // unref it.
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return reply;
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  return out;
}

}  // namespace

DesktopProgram::DesktopProgram(const std::string& program, const std::vector<std::string>& args, bool accessible) {
  std::vector<std::string> argv = args;
  std::string run = program;
  // Runs the program as "env -u NO_AT_BRIDGE program args…" so it starts with that variable
  // removed from its environment.
  if (accessible) {
    argv.insert(argv.begin(), {"-u", "NO_AT_BRIDGE", program});
    run = "env";
  }
  auto child = ChildProcess::spawn(run, argv);
  if (!child.ok()) {
    // On failure child_ stays empty and the reason goes to the log, so stop() and the destructor
    // do nothing.
    out_->add("could not start " + program + ": " + child.error().message());
    return;
  }
  child_ = std::move(child).value();
  // Closing stdin right away means the program reads end-of-input if it ever reads.
  child_->take_stdin().close();
  collect_lines(child_->take_stdout(), out_);
  collect_lines(child_->take_stderr(), out_);
}

DesktopProgram::~DesktopProgram() { stop(); }

void DesktopProgram::stop() {
  // Terminates, reaps and resets the child, so calling stop() again, or from the destructor,
  // returns at once.
  if (!child_) return;
  (void)child_->terminate(0);
  (void)child_->wait();
  child_.reset();
}

std::string DesktopProgram::output() const {
  std::string text;
  for (const auto& line : out_->lines()) text += line + "\n";
  return text;
}

bool wait_for_bus_name(const std::string& name, Millis limit, bool owned) {
  return poll(limit, [&] {
    GVariant* reply = bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)");
    if (reply == nullptr) return false;
    gboolean has_owner = FALSE;
    g_variant_get(reply, "(b)", &has_owner);
    g_variant_unref(reply);
    // With owned true this waits for the name to gain an owner, with false for it to lose one; a
    // failed call counts as not yet.
    return (has_owner == TRUE) == owned;
  });
}

std::optional<std::string> watcher_property(const std::string& name) {
  GVariant* reply = bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                             "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", name.c_str()), "(v)");
  if (reply == nullptr) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The value is returned as GVariant text without type annotations, so a string property comes
  // back quoted.
  char* printed = g_variant_print(value, FALSE);
  std::string text = printed;
  g_free(printed);
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

std::vector<Accessible> accessible_objects(const std::vector<std::string>& apps) {
  std::vector<std::string> args = {VESSMARK_E2E_ACCESSIBLE_TEXTS};
  args.insert(args.end(), apps.begin(), apps.end());
  // The reader needs the accessibility bridge that the session turns off.
  std::vector<std::string> env_args = {"-u", "NO_AT_BRIDGE", "/usr/bin/python3"};
  env_args.insert(env_args.end(), args.begin(), args.end());
  CommandResult result = run_command("env", env_args, Millis{20000});
  std::vector<Accessible> out;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    auto fields = split(line, '\t');
    // Only lines with exactly seven fields are used; atoi turns a non-numeric box field into 0.
    if (fields.size() != 7) continue;
    Accessible a;
    a.app = fields[0];
    a.role = fields[1];
    a.name = fields[2];
    a.box = {std::atoi(fields[3].c_str()), std::atoi(fields[4].c_str()), std::atoi(fields[5].c_str()),
             std::atoi(fields[6].c_str())};
    out.push_back(a);
  }
  return out;
}

std::optional<std::vector<Accessible>> wait_for_accessibles(const std::string& app, const std::string& role,
                                                            const std::vector<std::string>& names, Millis limit) {
  std::optional<std::vector<Accessible>> found;
  poll(limit, [&] {
    // An empty app name passes no app argument to the reader.
    auto objects = accessible_objects(app.empty() ? std::vector<std::string>{} : std::vector<std::string>{app});
    std::vector<Accessible> seen;
    for (const auto& name : names) {
      auto at = std::find_if(objects.begin(), objects.end(),
                             [&](const Accessible& a) { return a.role == role && a.name == name; });
      // Every name must be found with the role in the same snapshot, taking the first match for
      // each; otherwise the whole lookup retries.
      if (at == objects.end()) return false;
      seen.push_back(*at);
    }
    found = std::move(seen);
    return true;
  });
  // found is set only on a successful pass, so a timeout returns an empty optional.
  return found;
}

std::optional<Accessible> wait_for_accessible(const std::string& app, const std::string& role,
                                              const std::string& name, Millis limit) {
  auto found = wait_for_accessibles(app, role, {name}, limit);
  if (!found) return std::nullopt;
  return found->front();
}

std::vector<std::string> windows_of(pid_t pid) {
  CommandResult result =
      run_command(VESSMARK_E2E_XDOTOOL, {"search", "--onlyvisible", "--pid", std::to_string(pid)}, Millis{10000});
  std::vector<std::string> out;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

bool click_button_at(int x, int y, int button) {
  return run_command(VESSMARK_E2E_XDOTOOL,
                     {"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)}, Millis{10000})
             .code == 0;
}

bool move_pointer(int x, int y) {
  return run_command(VESSMARK_E2E_XDOTOOL, {"mousemove", std::to_string(x), std::to_string(y)}, Millis{10000}).code ==
         0;
}

CommandResult run_command(const std::string& program, const std::vector<std::string>& args, Millis limit) {
  CommandResult result;
  auto child = ChildProcess::spawn(program, args);
  if (!child.ok()) {
    result.output = child.error().message();
    return result;
  }
  child->take_stdin().close();
  // stderr lines are gathered separately and appended after stdout in the result.
  auto errors = std::make_shared<OutputLog>();
  collect_lines(child->take_stderr(), errors);
  std::string out;
  // stdout is read on its own thread while waiting, so a child that writes a lot does not stall on
  // a full pipe before wait_for returns.
  std::thread reader([&out, pipe = child->take_stdout()]() mutable {
    auto text = pipe.read_to_end();
    if (text.ok()) out = std::move(text).value();
  });
  auto status = child->wait_for(limit);
  // On a failed wait or timeout the child is terminated and reaped, and result.code keeps
  // CommandResult's default.
  if (!status.ok() || !status.value()) {
    (void)child->terminate(-1);
    (void)child->wait();
  } else {
    // A status that carries no exit code is reported as -1.
    result.code = status.value()->code.value_or(-1);
  }
  reader.join();
  result.output = out;
  for (const auto& line : errors->lines()) result.output += line + "\n";
  return result;
}

}  // namespace vessmark::e2e
