#include "framework/services/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
  VM_TRY_ASSIGN(InstanceClaim claim, claim_instance(folder));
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
    (void)hand_over(claim.running, line, options_.hand_over_timeout);
    claim.running.reset();
    options_.exit_process(0);
    return Error("another instance is running");
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return last_os_error();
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

void SingleInstance::Server::serve(const std::weak_ptr<AppCore>& weak) const {
  auto stopped = [this] {
    pollfd fd{stop_read.get(), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
  };
  for (;;) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stop_read.get(), POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    Fd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!conn) continue;
    // Only our own user's processes may hand a command line over.
    auto uid = peer_uid(conn.get());
    if (!uid.ok() || uid.value() != ::geteuid()) continue;
    auto body = read_message(conn.get(), Clock::now() + timeout, stop_read.get());
    if (!body.ok()) {
      if (stopped()) return;
      continue;
    }
    auto line = decode_command_line(body.value());
    if (!line.ok()) continue;
    {
      auto core = weak.lock();
      if (!core) return;
      core->app().activate(std::move(line.value().args), std::move(line.value().cwd));
    }
    char ack = 1;
    (void)::send(conn.get(), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

}  // namespace vessmark::framework::services
