#pragma once
// One running instance per user. The first start serves; a later start hands
// its command line (program path first) and working folder to the running
// instance and ends with exit code 0, also when the hand-over fails or the
// running instance does not take it within the time-out.
//
//   builder.service(std::make_unique<SingleInstance>(
//       args_of(argc, argv),
//       [](App& app, const std::vector<std::string>& args, const std::string& cwd) {
//         ...   // loop thread
//       }));
//
// The running instance gets the callback on the loop thread, after the
// application's set-up has run. It serves every connection at once, each
// with its own time-out: a slow or silent client holds up no other start. Activations of another kind (a clicked
// notification) reach the same callback through App::activate.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/known_folders.h"
#include "framework/app.h"
#include "framework/service.h"
#include "framework/services/instance_socket.h"

namespace vessmark::framework::services {

using SecondInstanceCallback =
    std::function<void(App& app, const std::vector<std::string>& args, const std::string& cwd)>;

inline constexpr std::chrono::milliseconds kHandOverTimeout{10000};
// Connections whose message is still coming in, served at once; past it the
// oldest is refused (answered kHandOverRefused) for the newest. It stays well
// under the usual limit of 1024 open descriptors.
inline constexpr std::size_t kMaxPendingHandOvers = 256;

struct SingleInstanceOptions {
  std::chrono::milliseconds hand_over_timeout = kHandOverTimeout;
  // Where $XDG_RUNTIME_DIR is read from.
  EnvLookup env = process_env();
  // The working folder handed over; none: the process's own.
  std::optional<std::string> cwd;
  // Ends a second start. The default flushes the standard streams and ends
  // the process at once. If it returns, the build fails instead.
  std::function<void(int code)> exit_process;
};

// Argument vector as texts.
std::vector<std::string> args_of(int argc, char** argv);

class SingleInstance : public Service {
 public:
  SingleInstance(std::vector<std::string> args, SecondInstanceCallback callback,
                 SingleInstanceOptions options = {});
  ~SingleInstance() override;

  std::string_view name() const override { return "single-instance"; }
  Result<void> on_build(App& app) override;
  Result<void> on_setup(App& app) override;
  void on_activation(App& app, const std::vector<std::string>& args,
                     const std::string& cwd) override;
  void on_exit(App& app, int code) override;

  // The socket this instance serves (empty before on_build).
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  struct Server;
  void stop();

  std::vector<std::string> args_;
  SecondInstanceCallback callback_;
  SingleInstanceOptions options_;
  std::shared_ptr<Server> server_;  // shared with the thread that serves it
  Fd stop_write_;
  std::filesystem::path socket_path_;
  std::thread thread_;
};

}  // namespace vessmark::framework::services
