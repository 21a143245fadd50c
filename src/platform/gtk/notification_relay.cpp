/*
 * Shows desktop notifications through a second process so that their clicks still reach the
 * application after it quits. start() spawns the application's own executable with
 * kNotificationRelayFlag, and one end of a socketpair becomes the child's standard input and
 * output. Both ends exchange newline-terminated JSON lines, and show() blocks until the matching
 * "shown" answer arrives. The relay side runs run_notification_relay() on a GLib main loop and
 * shows each notification with a plain Notifier. Once the socket closes, a click launches the
 * application instead of being reported, and a 250 ms tick ends the relay when nothing is open.
 */
#include "platform/gtk/notification_relay.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "base/json.h"
#include "platform/gtk/notifier.h"

namespace vessmark::platform::gtk {
namespace {

// How long the application waits for the relay to answer a "show".
constexpr int kShowAnswerMs = 10000;

// Loops until every byte is written, because a stream socket may accept only part of the line per
// call. EINTR retries the call, while an error or a zero-byte send gives up with false.
// MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. The relay also calls
// this on STDOUT_FILENO, which works only because its stdout is the socket end.
bool send_all(int fd, const std::string& line) {
  std::size_t sent = 0;
  while (sent < line.size()) {
    ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Texts that are not UTF-8 make no line: the message is not sent.
std::string line_of(const Json& message) {
  // One compact JSON object plus '\n' frames one message, and readers split on that newline. An
  // empty result means serialization failed, and every caller treats it as "do not send".
  auto text = json::to_compact(message);
  return text.ok() ? *text + "\n" : std::string();
}

// ---- the relay process ----------------------------------------------------

struct Relay {
  // Set before the loop runs and read by the static GLib callbacks, which get this object as their
  // user data.
  GMainLoop* loop = nullptr;
  Notifier* notifier = nullptr;
  std::string program, desktop_entry;
  std::string input;
  // Starts true and becomes false on the first failed write or on end of input, and it never
  // becomes true again. From then on nothing is written, and clicks launch the application
  // instead.
  bool connected = true;

  void tell(const Json& message) {
    const std::string line = line_of(message);
    // A message is dropped without notice when the application is gone or the message could not be
    // serialized.
    if (connected && !line.empty() && !send_all(STDOUT_FILENO, line)) connected = false;
  }

  // A click after the application quit starts it on the link.
  void launch(const std::string& link) const {
    GError* error = nullptr;
    // The desktop entry is tried first, and an empty entry or one that cannot be found falls
    // through to running the program directly.
    if (!desktop_entry.empty()) {
      const std::string id = desktop_entry + ".desktop";
      if (GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str())) {
        // A one-element list built on the stack, whose data is the link, so that nothing has to be
        // freed after the launch.
        GList uris{const_cast<char*>(link.c_str()), nullptr, nullptr};
        const bool launched = g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error) != FALSE;
        g_object_unref(info);
        if (launched) return;
        std::fprintf(stderr, "notification relay: the desktop entry did not start: %s\n",
                     error != nullptr ? error->message : "");
        g_clear_error(&error);
      }
    }
    // The fallback runs the same executable with the link as its only argument and without the
    // relay flag.
    const char* argv[] = {program.c_str(), link.c_str(), nullptr};
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       &error)) {
      std::fprintf(stderr, "notification relay: %s did not start: %s\n", program.c_str(), error->message);
      g_clear_error(&error);
    }
  }

  void handle(const std::string& text) {
    auto message = json::parse<Json>(text);
    // Lines that are not JSON objects are ignored, so one bad line does not end the relay.
    if (!message.ok() || !message->is_object()) return;
    // When both keys are present, "clear" wins and the "show" is not processed.
    if (message->contains("clear")) {
      notifier->clear_history();
      return;
    }
    const auto show = message->find("show");
    if (show == message->end() || !show->is_object()) return;
    // The id is echoed back unchanged; a missing id becomes a default Json value, so the answer
    // still carries an "id".
    const Json id = show->value("id", Json());
    const std::string link = show->value("link", "");
    // Returns an empty string on success, otherwise the reason. The callbacks capture the id by
    // value because they run long after handle() returns.
    const std::string reason = notifier->show(
        show->value("title", ""), show->value("body", ""), link,
        [this, id](const std::string& clicked) {
          // connected is checked when the click happens, not when the notification was shown. So a
          // notification shown while the application ran still launches it after it quit.
          if (connected)
            tell({{"clicked", id}});
          else if (!clicked.empty())
            launch(clicked);
        },
        [this, id] { tell({{"closed", id}}); });
    // An answer is always sent, even on failure, so the application's show() stops waiting. A
    // non-empty "error" tells it to forget the id.
    tell({{"shown", id}, {"error", reason}});
  }

  static gboolean on_input(int fd, GIOCondition, gpointer data) {
    auto* relay = static_cast<Relay*>(data);
    char chunk[4096];
    // One read of up to 4096 bytes per wakeup; any remaining data triggers the fd watch again.
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return G_SOURCE_CONTINUE;
    // Zero bytes means EOF, and G_IO_HUP or G_IO_ERR also end up here. Removing the source stops
    // the watch, but the loop keeps running so that open notifications can still be clicked.
    if (n <= 0) {
      // The application is gone: what is still open stays clickable.
      relay->connected = false;
      return G_SOURCE_REMOVE;
    }
    relay->input.append(chunk, static_cast<std::size_t>(n));
    // Only complete lines are handled. A trailing partial line stays in input until a later read
    // completes it, for example "{\"show\":{" followed by "...}}\n".
    for (std::size_t end; (end = relay->input.find('\n')) != std::string::npos;) {
      std::string line = relay->input.substr(0, end);
      relay->input.erase(0, end + 1);
      relay->handle(line);
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_tick(gpointer data) {
    auto* relay = static_cast<Relay*>(data);
    // The loop quits only when both conditions hold: the application is gone and the Notifier
    // reports zero open notifications.
    if (!relay->connected && relay->notifier->open_count() == 0) g_main_loop_quit(relay->loop);
    return G_SOURCE_CONTINUE;
  }
};

}  // namespace

int run_notification_relay(int argc, char** argv) {
  // The flag, the application name and the desktop entry are required, so an argv shorter than
  // four entries exits with code 2.
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s %s APP_NAME DESKTOP_ENTRY\n", argv[0], kNotificationRelayFlag.data());
    return 2;
  }
  // Makes a write to the closed socket, by any path, return an error instead of terminating the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  Relay relay;
  relay.program = argv[0];
  relay.desktop_entry = argv[3];
  relay.loop = g_main_loop_new(nullptr, FALSE);
  // No relay program is given, so this Notifier shows directly through libnotify and never spawns
  // a relay of its own.
  Notifier notifier(argv[2], argv[3]);
  relay.notifier = &notifier;
  // G_IO_HUP and G_IO_ERR are included so that EOF reaches on_input, which then marks the relay
  // disconnected.
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &Relay::on_input, &relay);
  g_timeout_add(250, &Relay::on_tick, &relay);
  g_main_loop_run(relay.loop);
  g_main_loop_unref(relay.loop);
  return 0;
}

// ---- the application's end --------------------------------------------------

NotificationRelay::NotificationRelay(std::string program, std::string app_name, std::string desktop_entry)
    : program_(std::move(program)), app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}

// Closing the socket makes the relay see EOF; its notifications stay on screen and clicks on them
// launch the application.
NotificationRelay::~NotificationRelay() { stop(); }

// Also drops the partial input and every open_ entry, so their on_activate callbacks never run
// again. Safe to call repeatedly, because each handle is reset after release.
void NotificationRelay::stop() {
  if (watch_ != 0) g_source_remove(watch_);
  watch_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  input_.clear();
  open_.clear();
}

bool NotificationRelay::start() {
  // Idempotent while connected. failed_ latches after a socket or spawn failure, so start() keeps
  // returning false for this object and Notifier falls back to showing directly.
  if (fd_ >= 0) return true;
  if (failed_ || program_.empty()) return false;
  int pair[2];
  // SOCK_CLOEXEC keeps both ends out of other children, and pair[1] reaches the relay only through
  // the stdin and stdout mapping below.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    failed_ = true;
    return false;
  }
  const std::string flag(kNotificationRelayFlag);
  const char* argv[] = {program_.c_str(), flag.c_str(), app_name_.c_str(), desktop_entry_.c_str(), nullptr};
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD the relay is nobody's child to wait
  // for: it outlives the application without becoming a zombie.
  const bool spawned = g_spawn_async_with_fds(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                                              nullptr, nullptr, pair[1], pair[1], -1, &error) != FALSE;
  ::close(pair[1]);
  // pair[1] has already been closed, so only pair[0] remains to release. The child holds the only
  // other copy, and its exit produces EOF here.
  if (!spawned) {
    std::fprintf(stderr, "notifications: the relay did not start: %s\n", error != nullptr ? error->message : "");
    g_clear_error(&error);
    ::close(pair[0]);
    failed_ = true;
    return false;
  }
  // From here on, any readable data or hangup on the socket calls on_readable from the GTK main
  // loop.
  fd_ = pair[0];
  watch_ = g_unix_fd_add(
      fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](int fd, GIOCondition condition, gpointer self) -> gboolean {
        return NotificationRelay::on_readable(fd, condition, self);
      },
      this);
  return true;
}

bool NotificationRelay::send_line(const std::string& line) {
  // An unserializable message returns false without closing the connection. A failed send,
  // however, tears it down.
  if (line.empty()) return false;
  if (fd_ >= 0 && send_all(fd_, line)) return true;
  stop();
  return false;
}

// Returns true when poll times out or is interrupted, and when a read adds data or would block. It
// returns false on a poll error, a read error or EOF. For example, ready == 0 after wait_ms gives
// true with nothing read.
bool NotificationRelay::read_some(int wait_ms) {
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, wait_ms);
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return ready == 0;
  char chunk[4096];
  ssize_t n = ::read(fd_, chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  input_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// awaited, answer and answered are set only by show(). on_readable passes 0 and null, so "shown"
// lines arriving outside show() are dropped.
void NotificationRelay::take_lines(std::uint64_t awaited, std::string* answer, bool* answered) {
  for (std::size_t end; (end = input_.find('\n')) != std::string::npos;) {
    auto message = json::parse<Json>(std::string_view(input_).substr(0, end));
    input_.erase(0, end + 1);
    if (!message.ok() || !message->is_object()) continue;
    // A "shown" for any other id is skipped, for example a late answer after show() gave up
    // waiting.
    if (auto shown = message->find("shown"); shown != message->end() && shown->is_number_unsigned()) {
      if (answered != nullptr && shown->get<std::uint64_t>() == awaited) {
        *answer = message->value("error", "");
        *answered = true;
        // A failed notification will never be clicked or closed, so its entry is removed here; a
        // successful one stays until "closed".
        if (!answer->empty()) open_.erase(awaited);
      }
    } else if (auto clicked = message->find("clicked"); clicked != message->end() && clicked->is_number_unsigned()) {
      // Unknown ids are ignored, which covers clicks arriving after stop() or clear() emptied
      // open_.
      auto it = open_.find(clicked->get<std::uint64_t>());
      if (it == open_.end()) continue;
      // The entry is copied rather than erased, so the notification can be clicked again until the
      // relay reports it closed.
      Open open = it->second;
      // Inside show(), the callback is deferred to an idle source so it cannot reenter this object
      // while show() is still waiting. The heap copy is deleted by that idle callback.
      if (answered != nullptr) {
        // Inside show(): the click is handled once the loop runs again.
        auto* later = new Open(std::move(open));
        g_idle_add(
            [](gpointer data) -> gboolean {
              auto* o = static_cast<Open*>(data);
              if (o->on_activate) o->on_activate(o->deep_link);
              delete o;
              return G_SOURCE_REMOVE;
            },
            later);
      } else if (open.on_activate) {
        open.on_activate(open.deep_link);
      }
    } else if (auto closed = message->find("closed"); closed != message->end() && closed->is_number_unsigned()) {
      // Erasing an id that is not present is a no-op.
      open_.erase(closed->get<std::uint64_t>());
    }
  }
}

int NotificationRelay::on_readable(int, unsigned, void* data) {
  auto* self = static_cast<NotificationRelay*>(data);
  // Passes 0 so the call never blocks the main loop. On failure, watch_ is cleared first because
  // returning G_SOURCE_REMOVE already destroys the source, and stop() must not remove it again.
  if (!self->read_some(0)) {
    self->watch_ = 0;
    self->stop();
    return G_SOURCE_REMOVE;
  }
  self->take_lines(0, nullptr, nullptr);
  return G_SOURCE_CONTINUE;
}

std::string NotificationRelay::show(const std::string& title, const std::string& body, const std::string& deep_link,
                                    Activate on_activate) {
  // start() is repeated here, which means that after a timeout or a disconnect the next show()
  // spawns a new relay.
  if (!start()) return "the notification relay did not start";
  // Ids start at 1 and rise monotonically for the lifetime of this object.
  const std::uint64_t id = ++next_id_;
  // The entry is registered before sending, so a failure answer can erase it and later lines find
  // it.
  open_[id] = Open{deep_link, std::move(on_activate)};
  const std::string line = line_of({{"show", {{"id", id}, {"title", title}, {"body", body}, {"link", deep_link}}}});
  if (line.empty()) {
    open_.erase(id);
    return "the notification is not UTF-8 text";
  }
  // send_line() has already called stop() on failure, which emptied open_.
  if (!send_line(line)) return "the notification relay is gone";
  std::string answer;
  bool answered = false;
  // show() blocks the calling thread, and therefore the GTK main loop, for up to 10 seconds. Each
  // pass recomputes the remaining time, so interruptions do not extend the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShowAnswerMs);
  while (!answered) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      // Giving up closes the socket; the old relay sees EOF, keeps its notifications, and the next
      // show() starts a fresh one.
      stop();
      return "the notification relay did not answer";
    }
    if (!read_some(static_cast<int>(left))) {
      stop();
      return "the notification relay is gone";
    }
    // Other lines read while waiting are handled now. Closes apply at once, while clicks are
    // deferred to the idle source.
    take_lines(id, &answer, &answered);
  }
  return answer;
}

void NotificationRelay::clear() {
  // When no relay is connected there is nothing to clear on its side, and open_ is already empty.
  if (fd_ < 0) return;
  send_line(line_of({{"clear", true}}));
  // Entries are dropped without waiting for "closed" lines, so any later clicks on them are
  // ignored.
  open_.clear();
}

}  // namespace vessmark::platform::gtk
