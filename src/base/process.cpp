/*
 * Spawns child processes whose standard streams are pipes, and tracks how they end.
 * ChildProcess::spawn creates three close-on-exec pipes, maps their child ends onto descriptors 0
 * to 2 with posix_spawn, and keeps the parent ends in a shared State. take_stdin, take_stdout and
 * take_stderr move those ends out into PipeWriter and PipeReader objects, which then own them.
 * State's mutex serialises reaping and signalling, and when State is destroyed it stops a child
 * whose spawn options carried a StopPolicy. windows_command_line separately builds a quoted
 * command-line string.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/fd_io.h"
#include "base/os_error.h"

extern char** environ;

namespace vessmark {

namespace {

// Resetting to -1 makes a repeated close, such as a destructor after close(), a no-op instead of
// closing a reused descriptor number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writing to a pipe whose reader is gone raises SIGPIPE. The signal is held
// back on this thread for the write, and one that became pending is consumed,
// so the process is never ended by it and the write reports EPIPE instead.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before the guard is not this write's, so the destructor leaves it
    // in place.
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_);
  }
  ~SigpipeGuard() {
    if (!already_pending_) {
      const struct timespec zero {0, 0};
      // Zero-timeout waits consume each SIGPIPE raised during the guard before the old mask is
      // restored; otherwise unblocking would deliver it.
      while (sigtimedwait(&pipe_set_, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_set_;
  sigset_t old_;
  bool already_pending_ = false;
};

}  // namespace

// ---------------------------------------------------------------- pipes

PipeWriter::PipeWriter(PipeWriter&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
PipeWriter& PipeWriter::operator=(PipeWriter&& o) noexcept {
  // The self-check keeps a self-move from closing the descriptor it is about to keep.
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}
PipeWriter::~PipeWriter() { close(); }
void PipeWriter::close() { close_fd(fd_); }

Result<void> PipeWriter::write_all(std::string_view bytes) {
  VM_TRY(write_all_until(bytes, std::nullopt, nullptr));
  return {};
}

Result<PipeWriter::Outcome> PipeWriter::write_all_until(std::string_view bytes,
                                                        std::optional<MonotonicClock::time_point> deadline,
                                                        const WakeSignal* wake) {
  if (fd_ < 0) return os_error(EBADF);
  // Only this end turns non-blocking; the child's end is a description of its own.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return last_os_error();
  // The flag stays set after return, so this descriptor remains non-blocking for later writes.
  if (!(flags & O_NONBLOCK) && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return last_os_error();
  SigpipeGuard guard;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return last_os_error();
    // With no wake signal the second entry's fd is -1, which poll ignores, so only writability or
    // the deadline ends the wait.
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake ? wake->fd() : -1, POLLIN, 0}};
    VM_TRY_ASSIGN(bool ready, poll_until(fds, deadline));
    if (!ready) return Outcome::timed_out;
    // Once poll reports readiness, a readable wake descriptor takes precedence over writability,
    // and the caller is not told how many bytes went out.
    if (fds[1].revents) return Outcome::woken;
  }
  return Outcome::written;
}

PipeReader::PipeReader(PipeReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), pending_(std::move(o.pending_)), eof_(o.eof_) {}
PipeReader& PipeReader::operator=(PipeReader&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    pending_ = std::move(o.pending_);
    eof_ = o.eof_;
  }
  return *this;
}
PipeReader::~PipeReader() { close(); }
void PipeReader::close() { close_fd(fd_); }

Result<std::size_t> PipeReader::read(char* buf, std::size_t size) {
  // Bytes already buffered by read_line are served first, so mixing read and read_line loses no
  // data.
  if (!pending_.empty()) {
    std::size_t n = std::min(size, pending_.size());
    std::memcpy(buf, pending_.data(), n);
    pending_.erase(0, n);
    return n;
  }
  if (fd_ < 0) return os_error(EBADF);
  VM_TRY_ASSIGN(std::size_t n, read_some_fd(fd_, buf, size));
  if (n == 0) eof_ = true;
  return n;
}

// Lines come back without their '\n'. An unterminated final fragment counts as a line, and only
// after it does an empty optional signal the end. For example, "a\nb" followed by end of file
// gives "a", then "b", then nullopt.
Result<std::optional<std::string>> PipeReader::read_line() {
  for (;;) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return std::optional<std::string>(std::move(line));
    }
    if (eof_ || fd_ < 0) {
      if (pending_.empty()) {
        if (!eof_) return os_error(EBADF);  // a closed or taken pipe
        return std::optional<std::string>();
      }
      std::string line = std::move(pending_);
      pending_.clear();
      return std::optional<std::string>(std::move(line));
    }
    char buf[4096];
    VM_TRY_ASSIGN(std::size_t n, read_some_fd(fd_, buf, sizeof buf));
    if (n == 0) eof_ = true;
    pending_.append(buf, n);
  }
}

// eof_ is set even when the descriptor was already taken, so a later read_line returns nullopt
// rather than EBADF.
Result<std::string> PipeReader::read_to_end() {
  std::string out = std::move(pending_);
  pending_.clear();
  char buf[8192];
  while (fd_ >= 0 && !eof_) {
    VM_TRY_ASSIGN(std::size_t n, read_some_fd(fd_, buf, sizeof buf));
    if (n == 0) break;
    out.append(buf, n);
  }
  eof_ = true;
  return out;
}

// ---------------------------------------------------------------- child

struct ChildProcess::State {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // The child leads its own process group, so terminate can kill the whole group at -pid.
  bool own_group = false;
  std::mutex mutex;  // guards reaping and signalling, so a reused pid is never signalled
  std::optional<ExitStatus> status;
  // The exit code reported for a SIGKILL death once terminate has been asked; the first request's
  // code is kept.
  std::optional<int> terminate_code;
  std::optional<StopPolicy> stop_policy;
  // Ensures the stop sequence runs at most once, whether it is called through a handle or by the
  // destructor.
  std::atomic<bool> stop_ran{false};

  ~State() {
    // The last handle is gone: an owned child that nobody stopped or waited
    // for is stopped now.
    if (stop_policy) (void)stop();
    close_fd(stdin_fd);
    close_fd(stdout_fd);
    close_fd(stderr_fd);
  }

  // Reaps the child if it has ended. Call with `mutex` held.
  Result<bool> reap_locked(bool block) {
    // Once the child is reaped its pid may belong to another process, so the cached status is
    // returned and waitpid is never repeated.
    if (status) return true;
    int raw = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &raw, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return last_os_error();
    if (r == 0) return false;
    ExitStatus st;
    if (WIFEXITED(raw)) {
      st.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
      st.signal = WTERMSIG(raw);
      // Any SIGKILL death after a terminate request reports both values. For example, terminate(3)
      // followed by the kill gives signal 9 and code 3.
      if (terminate_code && WTERMSIG(raw) == SIGKILL) st.code = terminate_code;
    }
    status = st;
    return true;
  }

  Result<void> terminate(int exit_code) {
    std::lock_guard lock(mutex);
    if (status) return {};
    if (own_group) {
      // Until it is reaped, the child (running or not) holds its id, and so
      // the id of its group: no other process can have taken either.
      if (!terminate_code) terminate_code = exit_code;
      (void)::kill(-pid, SIGKILL);
      return {};
    }
    // Without a group, an already ended child is reaped first, so its freed pid is never
    // signalled.
    VM_TRY_ASSIGN(bool ended, reap_locked(false));
    if (ended) return {};
    if (!terminate_code) terminate_code = exit_code;
    if (::kill(pid, SIGKILL) != 0) return last_os_error();
    return {};
  }

  Result<std::optional<ExitStatus>> try_wait() {
    std::lock_guard lock(mutex);
    VM_TRY_ASSIGN(bool ended, reap_locked(false));
    if (!ended) return std::optional<ExitStatus>();
    return std::optional<ExitStatus>(*status);
  }

  Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      VM_TRY_ASSIGN(auto st, try_wait());
      if (st) return st;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return std::optional<ExitStatus>();
      // Pauses double from 1 ms up to a 20 ms cap (1, 2, 4, 8, 16, 20, 20, and so on) and never
      // sleep past the deadline. A zero limit makes exactly one check.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }

  // The one stop sequence: terminate, then wait by the policy, once.
  Result<std::optional<ExitStatus>> stop() {
    // Later calls only poll, so a second stop neither kills again nor waits.
    if (stop_ran.exchange(true)) return try_wait();
    const StopPolicy policy = stop_policy.value_or(StopPolicy{});
    VM_TRY(terminate(policy.exit_code));
    return wait_for(policy.wait);
  }

  // Blocks until the child has ended, without reaping it.
  Result<void> wait_ended() {
    siginfo_t info;
    int r;
    do {
      std::memset(&info, 0, sizeof info);
      // WNOWAIT leaves the child reapable, so this blocking wait runs without the mutex, and
      // terminate on another thread is not held up.
      r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    // ECHILD means the child was reaped meanwhile by another handle's call; reap_locked then finds
    // the stored status.
    if (r < 0 && errno != ECHILD) return last_os_error();
    return {};
  }
};

ChildProcess::ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::~ChildProcess() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  (void)state_->reap_locked(false);
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args, SpawnOptions options) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  // If a later pipe2 fails, close_all releases the pairs already made, and entries still at -1 are
  // skipped.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    Error e = last_os_error();
    close_all();
    return e;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 copies lack close-on-exec, so descriptors 0 to 2 survive the exec while the O_CLOEXEC
  // originals close.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Whatever else is open here, even without close-on-exec, stays out of the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  // The child starts with an empty signal mask and default SIGPIPE handling, whatever this process
  // blocks or ignores.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_process_group) {
    // A group id of 0 makes the child's own pid its group id, which terminate later kills as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(path.data());
  // argv needs non-const char*, so the arguments are copied rather than written through the
  // caller's const strings.
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // A name without '/' is searched for in PATH. Any name containing a slash, relative or absolute,
  // is used as given.
  int rc = path.find('/') == std::string::npos
               ? ::posix_spawnp(&pid, path.c_str(), &actions, &attr, argv.data(), environ)
               : ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent drops the child's ends at once, so closing the PipeWriter gives the child end of
  // file, and stdout reads can end once the child's side closes.
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (rc != 0) {
    close_all();
    // posix_spawn returns its error code instead of setting errno.
    return os_error(rc);
  }
  auto state = std::make_shared<State>();
  state->pid = pid;
  state->own_group = options.own_process_group;
  state->stop_policy = options.stop;
  state->stdin_fd = std::exchange(in[1], -1);
  state->stdout_fd = std::exchange(out[0], -1);
  state->stderr_fd = std::exchange(err[0], -1);
  return ChildProcess(std::move(state));
}

pid_t ChildProcess::pid() const { return state_->pid; }

PipeWriter ChildProcess::take_stdin() {
  std::lock_guard lock(state_->mutex);
  // Each stream can be taken once; a second take yields an object holding -1, whose operations
  // fail with EBADF.
  return PipeWriter(std::exchange(state_->stdin_fd, -1));
}
PipeReader ChildProcess::take_stdout() {
  std::lock_guard lock(state_->mutex);
  return PipeReader(std::exchange(state_->stdout_fd, -1));
}
PipeReader ChildProcess::take_stderr() {
  std::lock_guard lock(state_->mutex);
  return PipeReader(std::exchange(state_->stderr_fd, -1));
}

Result<void> ChildProcess::terminate(int exit_code) const { return state_->terminate(exit_code); }

Result<OwnedFd> ChildProcess::open_exit_fd() const {
  std::lock_guard lock(state_->mutex);
  // After reaping, the pid may name another process, so no pidfd is opened for it.
  if (state_->status) return Error("the child process has already been waited for");
  // Through syscall(): this C library's <sys/pidfd.h> is not usable from C++.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, state_->pid, 0));
  if (fd < 0) return last_os_error();
  return OwnedFd(fd);  // close-on-exec, as every pidfd
}

// Checks the cached status, blocks without the lock until the child ends, then reaps under the
// lock. Concurrent waiters all return the same stored status.
Result<ExitStatus> ChildProcess::wait() const {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->status) return *state_->status;
  }
  VM_TRY(state_->wait_ended());
  std::lock_guard lock(state_->mutex);
  VM_TRY(state_->reap_locked(true));
  return *state_->status;
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() const { return state_->try_wait(); }

Result<std::optional<ExitStatus>> ChildProcess::wait_for(std::chrono::milliseconds limit) const {
  return state_->wait_for(limit);
}

Result<std::optional<ExitStatus>> ChildProcess::stop() const { return state_->stop(); }

// ---------------------------------------------------------------- Windows quoting

Result<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  static constexpr char kNul[] = "nul byte found in provided data";
  if (program.find('\0') != std::string_view::npos) return Error(kNul);
  // The program is wrapped in quotes without escaping, so an inner quote would end it early.
  if (program.find('"') != std::string_view::npos) return Error("program path contains a double quote");
  std::string out = "\"";
  out += program;
  out += '"';
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return Error(kNul);
    out += ' ';
    // Only empty arguments or those with a space or tab are quoted. For example, a"b stays
    // unquoted but becomes a\"b.
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quote) out += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
      } else {
        if (c == '"') out.append(backslashes + 1, '\\');  // 2n+1 before an inner quote
        backslashes = 0;
      }
      out += c;
    }
    if (quote) {
      out.append(backslashes, '\\');  // 2n before the closing quote
      out += '"';
    }
  }
  return out;
}

}  // namespace vessmark
