#pragma once
// The rendezvous of the instances of one application for one user: a Unix
// stream socket in a folder only that user can enter.
//
//   VM_TRY_ASSIGN(auto dir, instance_folder(identifier));
//   VM_TRY_ASSIGN(InstanceClaim claim, claim_instance(dir));
//   if (claim.listener) ...      // we are the first: serve claim.listener
//   else hand_over(claim.running, {args, cwd}, 10s);   // then exit
//
// The folder is $XDG_RUNTIME_DIR/<identifier>, or /tmp/<identifier>-<uid>
// when there is no runtime folder. As anyone may take that name in /tmp
// first, a name there that is not a private folder of ours gives way to
// <cache home>/<identifier> ($XDG_CACHE_HOME, else ~/.cache). Either way the
// folder is created with mode 0700 and checked to be a real folder owned by
// us (not a symlink) before use. A socket path too long for a socket
// address is reached through the open folder (/proc/self/fd/N/...).
// Each connection's peer is checked by its credentials: only processes of
// our own user can hand a command line over, and we only hand ours to one.
//
// Messages: a 4-byte big-endian length, then that many bytes of compact JSON
// {"args": [...], "cwd": "..."}; the server answers one byte: kHandOverTaken
// once it took it, kHandOverRefused when it is too busy to take it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/known_folders.h"
#include "base/result.h"

namespace vessmark::framework::services {

inline constexpr std::string_view kInstanceSocketName = "instance.sock";
inline constexpr std::string_view kInstanceLockName = "instance.lock";
// The largest hand-over message accepted (a command line and a folder).
inline constexpr std::uint32_t kMaxHandOverBytes = 1024 * 1024;
// The server's one-byte answers.
inline constexpr char kHandOverTaken = 1;
inline constexpr char kHandOverRefused = 0;
inline constexpr std::string_view kHandOverRefusedText = "the running instance is too busy to take the command line";

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct CommandLine {
  std::vector<std::string> args;  // the program path first
  std::string cwd;
  bool operator==(const CommandLine&) const = default;
};

// Creates (mode 0700) and checks the folder of the application's socket:
// "<identifier>" in $XDG_RUNTIME_DIR; where that is unset or cannot serve,
// "/tmp/<identifier>-<uid>"; where that name is taken, "<identifier>" in the
// user's cache folder. `env` stands in for the environment (tests). An
// identifier that is no plain file name is refused; the error of the last
// folder tried names it.
Result<std::filesystem::path> instance_folder(const std::string& identifier,
                                              const EnvLookup& env = process_env());

// Makes sure `folder` is a folder owned by the effective user, not a
// symlink, that no one else can enter; creates it with mode 0700 if missing.
Result<void> ensure_private_folder(const std::filesystem::path& folder);

struct InstanceClaim {
  Fd listener;  // set: we are the first instance, listening
  Fd running;   // set: connected to the running instance
  std::filesystem::path socket_path;
};

// Under a lock on the folder: binds the socket, or connects to the instance
// that listens on it, waiting up to `connect_timeout` while its backlog is
// full. A socket file whose listener is gone (connection refused) is removed
// and bound again.
Result<InstanceClaim> claim_instance(const std::filesystem::path& folder,
                                     std::chrono::milliseconds connect_timeout = std::chrono::milliseconds{10000});

// Sends the command line over a connection made by claim_instance and waits
// for the running instance to take it, within `timeout` overall. Fails at
// once when the connection was never made, and with kHandOverRefusedText
// when the running instance answers that it is too busy.
Result<void> hand_over(const Fd& connection, const CommandLine& line,
                       std::chrono::milliseconds timeout);

// The uid of the process at the other end of a connected Unix socket.
Result<unsigned> peer_uid(int fd);

// The message of a hand-over, without its length prefix, and back.
Result<std::string> encode_command_line(const CommandLine& line);
Result<CommandLine> decode_command_line(std::string_view bytes);

// Collects one length-prefixed message from a socket as its bytes arrive,
// without waiting: for a server that serves many connections at once.
class MessageReader {
 public:
  enum class Progress { waiting, complete, refused };
  // Reads what has arrived, never past the end of the message. Refused: a
  // length over kMaxHandOverBytes, a connection that closed early or failed.
  Progress read_from(int fd);
  // The message without its length prefix, once complete.
  std::string_view body() const { return std::string_view(bytes_).substr(4); }
  // Why it was refused.
  const Error& error() const { return error_; }

 private:
  Progress refuse(Error error);
  std::string bytes_;
  Error error_;
};

// Reads one length-prefixed message from `fd` by `deadline`; gives up early
// when `stop_fd` (if >= 0) becomes readable.
Result<std::string> read_message(int fd, std::chrono::steady_clock::time_point deadline,
                                 int stop_fd = -1);

}  // namespace vessmark::framework::services
