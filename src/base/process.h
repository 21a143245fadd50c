#pragma once
// Child processes with piped standard streams, started without a shell.
//
//   VM_TRY_ASSIGN(auto child, ChildProcess::spawn("/opt/engine", {"--stdio"}));
//   PipeWriter in = child.take_stdin();     // hand each pipe to its own thread
//   PipeReader out = child.take_stdout();
//   PipeReader err = child.take_stderr();
//   VM_TRY(in.write_all("{\"id\":1}\n"));
//   auto line = out.read_line();             // Result<std::optional<std::string>>, nullopt at EOF
//   in.close();                              // the child sees end of input
//   auto st = child.wait_for(std::chrono::seconds(2));   // nullopt when still running
//   VM_TRY(child.terminate(1));              // ends it; its exit code then reads 1
//
//   // An owned child: stop() (or the release of its last handle) ends it,
//   // then waits up to 5 s for it to end.
//   auto owned = ChildProcess::spawn("/opt/engine", {},
//                                    {.stop = StopPolicy{.exit_code = 1, .wait = std::chrono::seconds(5)}});
//
// The child inherits the environment and the working folder; descriptors 0, 1
// and 2 are the pipes and every other descriptor is closed in it. `program`
// without a "/" is looked up in PATH. Started with
// SpawnOptions{.own_process_group = true}, the child leads a process group of
// its own, and terminate() ends every process of that group (the children it
// started, which inherit its pipes) together with it. ChildProcess's methods may be called
// from several threads at once (wait on one, terminate on another); each pipe
// object belongs to one thread at a time.
//
// windows_command_line() quotes an argument vector by the rules of the Windows
// C runtime, for the Windows build's process creation.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/concurrency.h"
#include "base/fd_io.h"
#include "base/result.h"

namespace vessmark {

struct ExitStatus {
  // The exit code; std::nullopt when a signal that this process did not send
  // through terminate() ended the child.
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code == 0; }
};

class PipeWriter {
 public:
  PipeWriter() = default;
  explicit PipeWriter(int fd) : fd_(fd) {}
  PipeWriter(PipeWriter&& o) noexcept;
  PipeWriter& operator=(PipeWriter&& o) noexcept;
  ~PipeWriter();
  // Writes every byte (nothing is buffered: the child can read them at once).
  // A child that closed its end gives "Broken pipe (os error 32)".
  Result<void> write_all(std::string_view bytes);
  enum class Outcome { written, timed_out, woken };
  // The same, giving up at `deadline` by monotonic_clock() (std::nullopt: no
  // limit) or once `wake` is raised; part of the bytes may then be written.
  Result<Outcome> write_all_until(std::string_view bytes, std::optional<MonotonicClock::time_point> deadline,
                                  const WakeSignal* wake);
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class PipeReader {
 public:
  PipeReader() = default;
  explicit PipeReader(int fd) : fd_(fd) {}
  PipeReader(PipeReader&& o) noexcept;
  PipeReader& operator=(PipeReader&& o) noexcept;
  ~PipeReader();
  // Blocks for some bytes; 0 at end of output.
  Result<std::size_t> read(char* buf, std::size_t size);
  // The next line without its "\n"; the last line may lack one. std::nullopt
  // at end of output. Bytes are returned as they came (not checked as UTF-8).
  Result<std::optional<std::string>> read_line();
  Result<std::string> read_to_end();
  void close();
  bool is_open() const { return fd_ >= 0; }
  // The descriptor, for waiting on it; bytes that read_line() has buffered
  // are not seen there.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string pending_;
  bool eof_ = false;
};

// How an owner ends a child that it no longer wants: terminate() with
// `exit_code`, then wait up to `wait` for it to end.
struct StopPolicy {
  int exit_code = 1;
  std::chrono::milliseconds wait{0};
};

struct SpawnOptions {
  bool own_process_group = false;
  // Set: the child is owned. stop() ends it by this policy, and releasing its
  // last handle stops it the same way unless it was stopped or waited for.
  std::optional<StopPolicy> stop;
};

class ChildProcess {
 public:
  static Result<ChildProcess> spawn(const std::filesystem::path& program,
                                    const std::vector<std::string>& args, SpawnOptions options = {});
  // A handle: copies share the one child (and its not yet taken pipes).
  ChildProcess(const ChildProcess&) = default;
  ChildProcess& operator=(const ChildProcess&) = default;
  ChildProcess(ChildProcess&&) noexcept = default;
  ChildProcess& operator=(ChildProcess&&) noexcept = default;
  // One that has ended is reaped. Without a stop policy the release of the
  // last handle neither waits for nor ends the child: wait for it first, or
  // it stays a zombie. With one, that release stops a child that was neither
  // stopped nor waited for.
  ~ChildProcess();

  pid_t pid() const;
  // Each pipe can be taken once; later calls give a closed object.
  PipeWriter take_stdin();
  PipeReader take_stdout();
  PipeReader take_stderr();

  // Ends the child at once. wait() then reports `exit_code` as its exit code,
  // as the Windows build does. A child that has already ended is left alone;
  // with its own process group, the rest of the group is still ended as long
  // as the child has not been waited for (until then its id cannot be reused).
  Result<void> terminate(int exit_code) const;
  // A descriptor of its own that becomes readable once the child has ended
  // (it does not wait for the child). Fails once the child was waited for.
  Result<OwnedFd> open_exit_fd() const;
  // Waits without a limit.
  Result<ExitStatus> wait() const;
  // Waits up to `limit`; std::nullopt when the child still runs.
  Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds limit) const;
  // std::nullopt while the child runs.
  Result<std::optional<ExitStatus>> try_wait() const;
  // Ends the child by its stop policy (StopPolicy{} without one) and gives
  // its status, std::nullopt when it still ran at the end of the wait. The
  // sequence runs once for a child: later calls, and the release, only look
  // whether it has ended meanwhile. A child that has already ended is left
  // alone and keeps its own status.
  Result<std::optional<ExitStatus>> stop() const;

  struct State;

 private:
  explicit ChildProcess(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// The command line that makes the Windows C runtime give `program` and `args`
// back as argv: the program in double quotes, then each argument separated by
// one blank; an argument that is empty or holds a blank or a tab is quoted;
// a double quote is escaped with a backslash, backslashes before it doubled;
// backslashes before a closing quote doubled. Refuses a NUL anywhere and a
// double quote in the program.
Result<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace vessmark
