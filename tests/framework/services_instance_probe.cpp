// A small application for the single-instance tests:
//   services_instance_probe [--timeout MS] [--cwd DIR] [--identifier ID] [--stay] -- ARGS...
// The first start prints "ready" once it serves, then one JSON line
// {"args": [...], "cwd": "..."} for the first command line handed to it, and
// exits 0; with --stay it prints one line for each and keeps serving. A later start hands its command line over and exits 0.
// The identifier (org.example.instance-probe unless given) and the
// environment ($XDG_RUNTIME_DIR, $XDG_CACHE_HOME) decide where they meet.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "framework/app.h"
#include "framework/services/single_instance.h"
#include "platform/headless/headless_backend.h"

using namespace vessmark;
using namespace vessmark::framework;

int main(int argc, char** argv) {
  services::SingleInstanceOptions options;
  std::vector<std::string> args{argv[0]};
  std::string identifier = "org.example.instance-probe";
  bool stay = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--timeout" && i + 1 < argc) {
      options.hand_over_timeout = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (a == "--stay") {
      stay = true;
    } else if (a == "--identifier" && i + 1 < argc) {
      identifier = argv[++i];
    } else if (a == "--cwd" && i + 1 < argc) {
      if (::chdir(argv[++i]) != 0) return 3;
    }
  }
  for (; i < argc; ++i) args.emplace_back(argv[i]);

  Builder builder;
  builder.service(std::make_unique<services::SingleInstance>(
      args,
      [stay](App& app, const std::vector<std::string>& got, const std::string& cwd) {
        OrderedJson line = {{"args", got}, {"cwd", cwd}};
        std::cout << json::to_compact(line).value() << std::endl;
        if (!stay) app.exit(0);
      },
      std::move(options)));
  builder.setup([](App&) -> Result<void> {
    std::cout << "ready" << std::endl;
    return {};
  });
  Context context;
  context.identifier = identifier;
  auto app = builder.build(std::move(context), std::make_unique<platform::headless::HeadlessBackend>());
  if (!app.ok()) {
    std::cerr << app.error().message() << std::endl;
    return 101;
  }
  auto code = app.value().run();
  if (!code.ok()) return 101;
  return code.value();
}
