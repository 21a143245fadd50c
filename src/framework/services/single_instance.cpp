#include "framework/services/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "base/os_error.h"
#include "framework/app_core.h"

namespace vessmark::framework::services {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> args_of(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
  return out;
}

// What the serving thread owns; it outlives the service if it must.
struct SingleInstance::Server {
  Fd listener;
  Fd stop_read;
  std::chrono::milliseconds timeout{0};
  void serve(const std::weak_ptr<AppCore>& core) const;
};

SingleInstance::SingleInstance(std::vector<std::string> args, SecondInstanceCallback callback,
                               SingleInstanceOptions options)
    : args_(std::move(args)), callback_(std::move(callback)), options_(std::move(options)) {
  if (!options_.exit_process)
    options_.exit_process = [](int code) {
      std::fflush(nullptr);
      std::_Exit(code);
    };
}

SingleInstance::~SingleInstance() { stop(); }

Result<void> SingleInstance::on_build(App& app) {
  VM_TRY_ASSIGN(fs::path folder, instance_folder(app.context().identifier, options_.env));
  auto deadline = Clock::now() + options_.hand_over_timeout;
  VM_TRY_ASSIGN(InstanceClaim claim, claim_instance(folder, options_.hand_over_timeout));
  if (claim.running) {
    CommandLine line;
    line.args = args_;
    if (options_.cwd) {
      line.cwd = *options_.cwd;
    } else {
      std::error_code ec;
      line.cwd = fs::current_path(ec).string();
    }
    // Whatever came of it, this start is over: the running instance has the
    // command line, or could not take it in time.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    (void)hand_over(claim.running, line, std::max(left, std::chrono::milliseconds{0}));
    claim.running.reset();
    options_.exit_process(0);
    return Error("another instance is running");
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return last_os_error();
  // The serving loop accepts until no connection is left waiting.
  int flags = ::fcntl(claim.listener.get(), F_GETFL);
  if (flags < 0 || ::fcntl(claim.listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) return last_os_error();
  server_ = std::make_shared<Server>();
  server_->listener = std::move(claim.listener);
  server_->stop_read = Fd(pipe_fds[0]);
  server_->timeout = options_.hand_over_timeout;
  stop_write_ = Fd(pipe_fds[1]);
  socket_path_ = claim.socket_path;
  return {};
}

Result<void> SingleInstance::on_setup(App& app) {
  // Second starts that connected meanwhile wait in the backlog; served from
  // now on, their activations run after the set-up's own work.
  if (server_ && !thread_.joinable()) {
    std::weak_ptr<AppCore> core = app.core();
    thread_ = std::thread([server = server_, core] { server->serve(core); });
  }
  return {};
}

void SingleInstance::on_activation(App& app, const std::vector<std::string>& args,
                                   const std::string& cwd) {
  if (callback_) callback_(app, args, cwd);
}

void SingleInstance::on_exit(App& app, int code) {
  (void)app;
  (void)code;
  stop();
}

void SingleInstance::stop() {
  if (stop_write_) {
    char byte = 1;
    (void)!::write(stop_write_.get(), &byte, 1);
    stop_write_.reset();
  }
  if (thread_.joinable()) {
    // The last handle of the application may go away on the serving thread,
    // which then ends by itself.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  if (server_ && server_->listener) {
    // While we listen nobody else can bind this path: the socket file is ours.
    struct stat by_path {};
    if (::lstat(socket_path_.c_str(), &by_path) == 0 && S_ISSOCK(by_path.st_mode))
      (void)::unlink(socket_path_.c_str());
  }
  server_.reset();
}

namespace {

// A connection whose message is still coming in.
struct PendingHandOver {
  Fd conn;
  Clock::time_point deadline;
  MessageReader message;
};

void answer(const Fd& conn, char byte) { (void)::send(conn.get(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT); }

// After a failed accept for want of descriptors, how long the listener rests
// when no connection of ours can give one back.
constexpr std::chrono::milliseconds kNoDescriptorPause{50};

}  // namespace

// Serves every connection at once from one poll loop: each has its own
// deadline, and past kMaxPendingHandOvers the oldest is refused with an
// answer, so neither a slow writer nor a crowd of silent connections keeps a
// new start waiting. Every connection the backlog holds is accepted at once
// and its message read as far as it has arrived, so a crowd of complete
// hand-overs is taken in one pass.
void SingleInstance::Server::serve(const std::weak_ptr<AppCore>& weak) const {
  std::deque<PendingHandOver> pending;
  std::vector<pollfd> fds;
  std::optional<Clock::time_point> listener_rests_until;
  // Takes a complete message: the activation, then the answer. False when
  // the application is gone.
  auto take = [&weak](PendingHandOver& done) {
    auto line = decode_command_line(done.message.body());
    if (!line.ok()) return true;
    {
      auto core = weak.lock();
      if (!core) return false;
      core->app().activate(std::move(line.value().args), std::move(line.value().cwd));
    }
    answer(done.conn, kHandOverTaken);
    return true;
  };
  for (;;) {
    auto now = Clock::now();
    std::erase_if(pending, [now](const PendingHandOver& p) {
      if (p.deadline > now) return false;
      answer(p.conn, kHandOverRefused);
      return true;
    });
    if (listener_rests_until && *listener_rests_until <= now) listener_rests_until.reset();
    int wait_ms = -1;
    auto wait_until = [&](Clock::time_point at) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
      if (wait_ms < 0 || left < wait_ms) wait_ms = static_cast<int>(std::max<long long>(left, 1));
    };
    for (const auto& p : pending) wait_until(p.deadline);
    if (listener_rests_until) wait_until(*listener_rests_until);
    fds.assign({{listener.get(), static_cast<short>(listener_rests_until ? 0 : POLLIN), 0},
                {stop_read.get(), POLLIN, 0}});
    for (const auto& p : pending) fds.push_back({p.conn.get(), POLLIN, 0});
    int n = ::poll(fds.data(), fds.size(), wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;

    // Messages first, so that a connection accepted below cannot push out
    // one that is complete already.
    for (std::size_t i = 0; i < pending.size();) {
      short revents = fds[i + 2].revents;
      if (!revents) {
        ++i;
        continue;
      }
      auto progress = pending[i].message.read_from(pending[i].conn.get());
      if (progress == MessageReader::Progress::waiting) {
        ++i;
        continue;
      }
      PendingHandOver done = std::move(pending[i]);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i + 2));
      if (progress == MessageReader::Progress::refused) continue;
      if (!take(done)) return;
    }

    if (fds[0].revents & POLLIN) {
      for (;;) {
        Fd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!conn) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          if (errno == EMFILE || errno == ENFILE) {
            // Out of descriptors: the oldest waiting connection gives its
            // own back, else the listener rests a moment.
            if (!pending.empty()) {
              answer(pending.front().conn, kHandOverRefused);
              pending.pop_front();
              continue;
            }
            listener_rests_until = Clock::now() + kNoDescriptorPause;
          }
          break;
        }
        // Only our own user's processes may hand a command line over.
        auto uid = peer_uid(conn.get());
        if (!uid.ok() || uid.value() != ::geteuid()) continue;
        PendingHandOver arrived{std::move(conn), Clock::now() + timeout, {}};
        auto progress = arrived.message.read_from(arrived.conn.get());
        if (progress == MessageReader::Progress::refused) continue;
        if (progress == MessageReader::Progress::complete) {
          if (!take(arrived)) return;
          continue;
        }
        pending.push_back(std::move(arrived));
        if (pending.size() > kMaxPendingHandOvers) {
          answer(pending.front().conn, kHandOverRefused);
          pending.pop_front();
        }
      }
    }
  }
}

}  // namespace vessmark::framework::services
