#include "framework/services/instance_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/json.h"
#include "base/os_error.h"
#include "base/utf8.h"

namespace vessmark::framework::services {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

bool plain_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0') return false;
  return true;
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(addr.sun_path))
    return Error("the instance socket path is too long: " + text);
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
    int n = ::poll(fds, stop_fd >= 0 ? 2 : 1, remaining_ms(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (stop_fd >= 0 && (fds[1].revents & POLLIN)) return Error(std::string(kStopped));
    if (n == 0) {
      if (Clock::now() < deadline) continue;
      return Error(std::string(kTimedOut));
    }
    if (fds[0].revents) return {};
  }
}

Result<void> write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    VM_TRY(wait_ready(fd, POLLOUT, deadline, -1));
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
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
    if (n == 0) return Error("the connection closed before the message was complete");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Connects without waiting on a full backlog: a busy listener counts as a
// running instance that did not answer.
int connect_to(int fd, const sockaddr_un& addr) {
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  return rc == 0 ? 0 : errno;
}

}  // namespace

Result<void> ensure_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return last_os_error();
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return last_os_error();
  if (!S_ISDIR(st.st_mode)) return Error("not a private folder: " + folder.string());
  if (st.st_uid != ::geteuid()) return Error("folder owned by another user: " + folder.string());
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return last_os_error();
  return {};
}

Result<fs::path> instance_folder(const std::string& identifier, const EnvLookup& env) {
  if (!plain_file_name(identifier))
    return Error("the application identifier cannot name a folder: " + identifier);
  fs::path folder;
  if (auto runtime = runtime_dir(env); runtime.ok()) {
    folder = runtime.value() / identifier;
  } else {
    folder = fs::path("/tmp") / (identifier + "-" + std::to_string(::geteuid()));
  }
  VM_TRY(ensure_private_folder(folder));
  return folder;
}

Result<unsigned> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return last_os_error();
  return static_cast<unsigned>(cred.uid);
}

Result<InstanceClaim> claim_instance(const fs::path& folder) {
  InstanceClaim claim;
  claim.socket_path = folder / kInstanceSocketName;
  VM_TRY_ASSIGN(sockaddr_un addr, socket_address(claim.socket_path));

  // Two starts at once must not both find the socket stale and both bind.
  fs::path lock_path = folder / kInstanceLockName;
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return last_os_error();
  while (::flock(lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) return last_os_error();

  for (int attempt = 0; attempt < 2; ++attempt) {
    VM_TRY_ASSIGN(Fd fd, new_socket());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
      if (::listen(fd.get(), 16) != 0) return last_os_error();
      claim.listener = std::move(fd);
      return claim;
    }
    if (errno != EADDRINUSE) return last_os_error();

    VM_TRY_ASSIGN(Fd client, new_socket());
    int err = connect_to(client.get(), addr);
    if (err == 0 || err == EAGAIN || err == EINPROGRESS) {
      claim.running = std::move(client);
      return claim;
    }
    if (err != ECONNREFUSED && err != ENOENT) return os_error(err);
    // Left behind by an instance that is gone.
    struct stat st {};
    if (::lstat(claim.socket_path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
      return Error("not a socket: " + claim.socket_path.string());
    if (::unlink(claim.socket_path.c_str()) != 0 && errno != ENOENT) return last_os_error();
  }
  return Error("could not claim the instance socket " + claim.socket_path.string());
}

Result<std::string> encode_command_line(const CommandLine& line) {
  OrderedJson args = OrderedJson::array();
  for (const auto& a : line.args) args.push_back(utf8::decode_lossy(a));
  OrderedJson message = {{"args", std::move(args)}, {"cwd", utf8::decode_lossy(line.cwd)}};
  return json::to_compact(message);
}

Result<CommandLine> decode_command_line(std::string_view bytes) {
  VM_TRY_ASSIGN(OrderedJson value, json::parse<OrderedJson>(bytes));
  if (!value.is_object() || value.size() != 2 || !value.contains("args") ||
      !value.contains("cwd"))
    return Error("a hand-over message is an object with `args` and `cwd`");
  const auto& args = value["args"];
  const auto& cwd = value["cwd"];
  if (!args.is_array() || !cwd.is_string())
    return Error("a hand-over message holds a list of texts and a text");
  CommandLine line;
  for (const auto& a : args) {
    if (!a.is_string()) return Error("a hand-over message holds a list of texts and a text");
    line.args.push_back(a.get<std::string>());
  }
  line.cwd = cwd.get<std::string>();
  return line;
}

Result<std::string> read_message(int fd, Clock::time_point deadline, int stop_fd) {
  unsigned char prefix[4];
  VM_TRY(read_exact(fd, reinterpret_cast<char*>(prefix), 4, deadline, stop_fd));
  std::uint32_t size = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                       (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
  if (size > kMaxHandOverBytes) return Error("the hand-over message is too large");
  std::string body(size, '\0');
  VM_TRY(read_exact(fd, body.data(), size, deadline, stop_fd));
  return body;
}

Result<void> hand_over(const Fd& connection, const CommandLine& line,
                       std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  int fd = connection.get();
  // A connection still in progress completes (or fails) before we can ask
  // who listens.
  VM_TRY(wait_ready(fd, POLLOUT, deadline, -1));
  int err = 0;
  socklen_t len = sizeof(err);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return last_os_error();
  if (err != 0) return os_error(err);
  VM_TRY_ASSIGN(unsigned uid, peer_uid(fd));
  if (uid != ::geteuid()) return Error("the instance socket belongs to another user");

  VM_TRY_ASSIGN(std::string body, encode_command_line(line));
  if (body.size() > kMaxHandOverBytes) return Error("the hand-over message is too large");
  auto size = static_cast<std::uint32_t>(body.size());
  std::string message{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                      static_cast<char>(size >> 8), static_cast<char>(size)};
  message += body;
  VM_TRY(write_all(fd, message, deadline));
  char ack = 0;
  VM_TRY(read_exact(fd, &ack, 1, deadline, -1));
  return {};
}

}  // namespace vessmark::framework::services
