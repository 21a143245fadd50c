/*
 * Keeps one running instance per user with a Unix socket. A private folder holds a lock file and
 * the socket; claim_instance either binds the socket as the first instance or connects to the one
 * already running. hand_over checks who listens, sends the new command line as a length-prefixed
 * JSON message and reads back a one-byte answer. Every blocking step waits through poll against a
 * deadline, and reads may also be cut short by a stop descriptor. MessageReader assembles a
 * message incrementally from a nonblocking socket, and read_message drives it with waits.
 */
#include "framework/services/instance_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"
#include "base/json.h"
#include "base/os_error.h"
#include "base/utf8.h"

namespace vessmark::framework::services {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Fd& Fd::operator=(Fd&& other) noexcept {
  // Self-move is skipped, because reset would otherwise close the descriptor that is meant to be
  // kept.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  // Setting -1 makes a repeated reset do nothing instead of closing the number a second time.
  fd_ = -1;
}

namespace {

bool plain_file_name(const std::string& name) {
  // Refuses names that, joined to a folder, would point at the folder itself, its parent or a
  // nested path.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0') return false;
  return true;
}

// The address of `name` in the folder open as `folder_fd`: its path, or,
// when the path is too long for a socket address, the same file reached
// through the descriptor.
Result<sockaddr_un> socket_address(const fs::path& folder, int folder_fd, std::string_view name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string text = (folder / name).native();
  // sun_path must hold the text plus its terminating zero, hence >=; the /proc/self/fd form
  // reaches the same folder through the open descriptor with a shorter text.
  if (text.size() >= sizeof(addr.sun_path))
    text = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + std::string(name);
  if (text.size() >= sizeof(addr.sun_path))
    return Error("the instance socket path is too long: " + (folder / name).string());
  // Copies the terminator too; the rest of addr is already zero from value-initialization.
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

Result<Fd> new_socket() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return last_os_error();
  return Fd(fd);
}

// Rounded up, so that a wait never ends before the deadline.
int remaining_ms(Clock::time_point deadline) {
  // ceil turns e.g. 0.4 ms left into 1 ms rather than 0, so poll does not return just before the
  // deadline; the cap keeps the count inside int.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

constexpr std::string_view kTimedOut = "the other instance did not answer in time";
constexpr std::string_view kStopped = "stopped";

// Waits until `fd` is ready for `events`; false when the deadline passed or
// `stop_fd` became readable (the error says which).
Result<void> wait_ready(int fd, short events, Clock::time_point deadline, int stop_fd) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    // The stop entry is passed to poll only when stop_fd is not negative; the count of 1 leaves it
    // out otherwise.
    int n = ::poll(fds, stop_fd >= 0 ? 2 : 1, remaining_ms(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // A stop request wins over readiness of the main descriptor when both are reported by the same
    // poll.
    if (stop_fd >= 0 && (fds[1].revents & POLLIN)) return Error(std::string(kStopped));
    if (n == 0) {
      // A poll that timed out before the clock reached the deadline loops again instead of
      // reporting a timeout.
      if (Clock::now() < deadline) continue;
      return Error(std::string(kTimedOut));
    }
    // Any revents counts, including errors and hang-ups, so the following send or recv reports
    // them.
    if (fds[0].revents) return {};
  }
}

Result<void> write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    VM_TRY(wait_ready(fd, POLLOUT, deadline, -1));
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal; MSG_DONTWAIT keeps
    // the call from blocking past the deadline.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      // An interruption or a readiness that vanished goes back to waiting, which still honours the
      // deadline.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return last_os_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> read_exact(int fd, char* out, std::size_t size, Clock::time_point deadline,
                        int stop_fd) {
  std::size_t done = 0;
  while (done < size) {
    VM_TRY(wait_ready(fd, POLLIN, deadline, stop_fd));
    ssize_t n = ::recv(fd, out + done, size - done, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return last_os_error();
    }
    // End of stream before size bytes arrive is an error, not a short read.
    if (n == 0) return Error("the connection closed before the message was complete");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Connects, waiting up to `timeout` while the listener's backlog is full.
int connect_to(int fd, const sockaddr_un& addr, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  // A zero SO_SNDTIMEO means no timeout at all, so a zero timeout is raised to one microsecond.
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  // Returns 0 on success or the errno, which claim_instance sorts into running, stale and failing
  // cases.
  return rc == 0 ? 0 : errno;
}

}  // namespace

Result<void> ensure_private_folder(const fs::path& folder) {
  // An existing entry is accepted here and examined next.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return last_os_error();
  struct stat st {};
  // lstat rather than stat, so a symlink at the path fails the directory test instead of being
  // followed.
  if (::lstat(folder.c_str(), &st) != 0) return last_os_error();
  if (!S_ISDIR(st.st_mode)) return Error("not a private folder: " + folder.string());
  if (st.st_uid != ::geteuid()) return Error("folder owned by another user: " + folder.string());
  // Group or other permission bits on the user's own folder are removed by chmod rather than
  // refused.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return last_os_error();
  return {};
}

Result<fs::path> instance_folder(const std::string& identifier, const EnvLookup& env) {
  // The identifier becomes a single path component, so slashes and the dot names are refused.
  if (!plain_file_name(identifier))
    return Error("the application identifier cannot name a folder: " + identifier);
  // A runtime folder that cannot serve (gone, another user's as after su)
  // counts as none.
  if (auto runtime = runtime_dir(env); runtime.ok()) {
    fs::path folder = runtime.value() / identifier;
    if (ensure_private_folder(folder).ok()) return folder;
  }
  // The fallback name in /tmp carries the effective uid so that different users get different
  // folders.
  fs::path shared = fs::path("/tmp") / (identifier + "-" + std::to_string(::geteuid()));
  if (ensure_private_folder(shared).ok()) return shared;
  // Anyone can take that name in /tmp first: then a folder of the user's own.
  VM_TRY_ASSIGN(fs::path cache, cache_home(env));
  fs::path folder = cache / identifier;
  // The cache home may not exist yet, so it is created with its parents before the private folder
  // inside it.
  auto made = create_dir_all(cache);
  if (made.ok()) made = ensure_private_folder(folder);
  if (!made.ok()) return Error("no folder for the instance socket, last tried " + folder.string() + ": " +
                               made.error().message());
  return folder;
}

Result<unsigned> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return last_os_error();
  // SO_PEERCRED gives the credentials of the process at the other end of the socket.
  return static_cast<unsigned>(cred.uid);
}

Result<InstanceClaim> claim_instance(const fs::path& folder, std::chrono::milliseconds connect_timeout) {
  InstanceClaim claim;
  claim.socket_path = folder / kInstanceSocketName;
  // O_PATH with O_NOFOLLOW opens the folder itself rather than a symlink's target, and the later
  // openat, fstatat and unlinkat all go through this descriptor.
  Fd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return last_os_error();
  VM_TRY_ASSIGN(sockaddr_un addr, socket_address(folder, dir.get(), kInstanceSocketName));

  // Two starts at once must not both find the socket stale and both bind.
  Fd lock(::openat(dir.get(), std::string(kInstanceLockName).c_str(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!lock) return last_os_error();
  // Blocks until any other start releases the lock; it stays held until this function returns and
  // `lock` closes it.
  while (::flock(lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) return last_os_error();

  // At most two rounds: bind, or find the socket stale, remove it and bind again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    VM_TRY_ASSIGN(Fd fd, new_socket());
    // A successful bind makes this process the first instance, and the listening socket is kept in
    // the claim.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
      if (::listen(fd.get(), SOMAXCONN) != 0) return last_os_error();
      claim.listener = std::move(fd);
      return claim;
    }
    // Only EADDRINUSE means a socket file is already there; any other bind error is returned.
    if (errno != EADDRINUSE) return last_os_error();

    VM_TRY_ASSIGN(Fd client, new_socket());
    int err = connect_to(client.get(), addr, connect_timeout);
    // A listener whose backlog stayed full is a running instance that does
    // not answer: the hand-over over the connection that was never made
    // fails.
    if (err == 0 || err == EAGAIN || err == EINPROGRESS) {
      claim.running = std::move(client);
      return claim;
    }
    // ECONNREFUSED or ENOENT means nobody listens on the name; any other error is returned as it
    // is.
    if (err != ECONNREFUSED && err != ENOENT) return os_error(err);
    // Left behind by an instance that is gone.
    struct stat st {};
    // An entry with the socket's name that is not a socket is refused rather than deleted.
    if (::fstatat(dir.get(), std::string(kInstanceSocketName).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISSOCK(st.st_mode))
      return Error("not a socket: " + claim.socket_path.string());
    // ENOENT is allowed because the entry may already be gone.
    if (::unlinkat(dir.get(), std::string(kInstanceSocketName).c_str(), 0) != 0 && errno != ENOENT)
      return last_os_error();
  }
  // Reached only when both rounds removed a stale socket and the bind still failed with
  // EADDRINUSE.
  return Error("could not claim the instance socket " + claim.socket_path.string());
}

Result<std::string> encode_command_line(const CommandLine& line) {
  OrderedJson args = OrderedJson::array();
  // JSON text cannot carry arbitrary bytes, so each argument and the folder pass through
  // decode_lossy before they are added.
  for (const auto& a : line.args) args.push_back(utf8::decode_lossy(a));
  OrderedJson message = {{"args", std::move(args)}, {"cwd", utf8::decode_lossy(line.cwd)}};
  return json::to_compact(message);
}

Result<CommandLine> decode_command_line(std::string_view bytes) {
  VM_TRY_ASSIGN(OrderedJson value, json::parse<OrderedJson>(bytes));
  // The message must be an object with exactly these two keys; an extra key refuses it.
  if (!value.is_object() || value.size() != 2 || !value.contains("args") ||
      !value.contains("cwd"))
    return Error("a hand-over message is an object with `args` and `cwd`");
  const auto& args = value["args"];
  const auto& cwd = value["cwd"];
  if (!args.is_array() || !cwd.is_string())
    return Error("a hand-over message holds a list of texts and a text");
  CommandLine line;
  for (const auto& a : args) {
    // A single argument that is not a string refuses the whole message.
    if (!a.is_string()) return Error("a hand-over message holds a list of texts and a text");
    line.args.push_back(a.get<std::string>());
  }
  line.cwd = cwd.get<std::string>();
  return line;
}

MessageReader::Progress MessageReader::read_from(int fd) {
  for (;;) {
    // The first four bytes are a big-endian length; e.g. 00 00 00 0A announces a 10-byte body, so
    // want becomes 14.
    std::size_t want = 4;
    if (bytes_.size() >= 4) {
      auto byte = [&](int i) { return std::uint32_t{static_cast<unsigned char>(bytes_[i])}; };
      std::uint32_t size = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
      // The length is checked before any of the body is read, so an oversized announcement fails
      // without being buffered.
      if (size > kMaxHandOverBytes) return refuse(Error("the hand-over message is too large"));
      want = 4 + std::size_t{size};
      // Completes only when exactly want bytes are buffered; recv never asks for more than is
      // still wanted, so the buffer cannot overshoot.
      if (bytes_.size() == want) return Progress::complete;
    }
    char buf[16384];
    // Asking for no more than is still wanted leaves any following bytes in the socket.
    ssize_t n = ::recv(fd, buf, std::min(sizeof buf, want - bytes_.size()), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No data yet: the caller waits for readiness and calls again, and bytes_ keeps what has
      // already arrived.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::waiting;
      return refuse(last_os_error());
    }
    if (n == 0) return refuse(Error("the connection closed before the message was complete"));
    bytes_.append(buf, static_cast<std::size_t>(n));
  }
}

MessageReader::Progress MessageReader::refuse(Error error) {
  error_ = std::move(error);
  return Progress::refused;
}

Result<std::string> read_message(int fd, Clock::time_point deadline, int stop_fd) {
  MessageReader reader;
  for (;;) {
    switch (reader.read_from(fd)) {
      case MessageReader::Progress::complete:
        return std::string(reader.body());
      case MessageReader::Progress::refused:
        return reader.error();
      case MessageReader::Progress::waiting:
        // The wait watches the stop descriptor too, so a stop request or the deadline ends the
        // read with its error.
        VM_TRY(wait_ready(fd, POLLIN, deadline, stop_fd));
    }
  }
}

Result<void> hand_over(const Fd& connection, const CommandLine& line,
                       std::chrono::milliseconds timeout) {
  // One deadline covers the connection, the write and the answer together.
  auto deadline = Clock::now() + timeout;
  int fd = connection.get();
  // A connection still in progress completes (or fails) before we can ask
  // who listens.
  VM_TRY(wait_ready(fd, POLLOUT, deadline, -1));
  sockaddr_un peer{};
  socklen_t peer_len = sizeof(peer);
  // getpeername fails while the socket is not connected, which catches a connection that never
  // completed.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) return last_os_error();
  int err = 0;
  socklen_t len = sizeof(err);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return last_os_error();
  // SO_ERROR gives the result of a connect that was still in progress, e.g. ECONNREFUSED.
  if (err != 0) return os_error(err);
  VM_TRY_ASSIGN(unsigned uid, peer_uid(fd));
  // The command line is not sent to a listener that runs as another user.
  if (uid != ::geteuid()) return Error("the instance socket belongs to another user");

  VM_TRY_ASSIGN(std::string body, encode_command_line(line));
  // This is the same limit the reader checks, so a message sent from here is never refused for its
  // size there.
  if (body.size() > kMaxHandOverBytes) return Error("the hand-over message is too large");
  auto size = static_cast<std::uint32_t>(body.size());
  // Big-endian four-byte length; e.g. a 300-byte body is prefixed 00 00 01 2C.
  std::string message{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                      static_cast<char>(size >> 8), static_cast<char>(size)};
  message += body;
  auto written = write_all(fd, message, deadline);
  char ack = 0;
  // A server too busy to read the message may have answered and closed
  // before it was all written: its answer still counts.
  auto answered = read_exact(fd, &ack, 1, written.ok() ? deadline : Clock::now(), -1);
  // When no answer came, the write error is reported if there was one, since it came first.
  if (!answered.ok()) return written.ok() ? std::move(answered).error() : std::move(written).error();
  // Any byte other than kHandOverRefused counts as accepted.
  if (ack == kHandOverRefused) return Error(std::string(kHandOverRefusedText));
  return {};
}

}  // namespace vessmark::framework::services
