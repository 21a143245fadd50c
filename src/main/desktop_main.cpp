/*
 * Puts the desktop application together and runs it. A shared command table gets the shell's rows
 * and any subsystem rows, and a handler over that table and the set-up are installed in the
 * builder. Then the single-instance, deep-link, opener and window-geometry services are added in
 * that order. The wiring is copied into the set-up and second-instance callbacks, so its hooks
 * must be filled before those copies are taken. A build or run failure prints a message and ends
 * the process with the start-failure code.
 */
#include "main/desktop_main.h"

#include <cstdio>

#include "config/app_context.h"
#include "config/built_in_config.h"
#include "config/framework_context.h"
#include "framework/app.h"
#include "framework/services/deep_link.h"
#include "framework/services/opener.h"
#include "framework/services/single_instance.h"
#include "framework/services/window_geometry.h"
#include "main/client_store.h"
#include "main/desktop_state.h"
#include "main/dispatcher.h"
#include "main/setup.h"
#include "main/startup_checks.h"

namespace vessmark::desktop {

namespace {

// The flush gets the message out before _Exit, which runs no exit handlers.
[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kStartFailureExitCode);
}

}  // namespace

ShellWiring assemble_desktop(framework::Builder& builder, ShellWiring wiring, const AddSubsystems& add_subsystems) {
  // Rows are added before the handler is made; after that the table is only read, through the
  // handler's shared reference.
  auto commands = std::make_shared<CommandTable>(desktop_commands());
  if (add_subsystems) add_subsystems(wiring, *commands);
  builder.invoke_handler(command_handler(commands));
  // The lambda copies the wiring as add_subsystems left it, so later changes to the returned copy
  // do not reach the set-up.
  builder.setup([wiring](framework::App& app) { return setup_desktop(app, wiring); });
  return wiring;
}

int desktop_main(const std::vector<std::string>& args, const DesktopMainOptions& options) {
  namespace services = framework::services;
  config::AppContext context = config::create_app_context_or_exit(config::bundled_assets());
  ShellWiring wiring;
  wiring.client_store = embedded_client_store(context.assets);
  wiring.production_origin = std::string(config::SITE_ORIGIN);
  wiring.start_deep_links = [](framework::App& app) {
    // Gives no links when the deep-link service is not registered.
    auto* links = app.service<services::DeepLink>();
    return links ? links->current() : std::vector<std::string>{};
  };
  wiring.hand_to_deep_links = [](framework::App& app, const std::vector<std::string>& argv) {
    // Any result of the deep-link service is dropped.
    if (auto* links = app.service<services::DeepLink>()) (void)links->handle_cli(app, argv);
  };

  framework::Builder builder;
  // Reassigned so the second-instance callback below captures the wiring with the subsystems'
  // additions.
  wiring = assemble_desktop(builder, std::move(wiring), options.add_subsystems);
  builder.service(std::make_unique<services::SingleInstance>(
      args, [wiring](framework::App& app, const std::vector<std::string>& argv, const std::string& cwd) {
        handle_second_instance(app, wiring, argv, cwd);
      }));
  builder.service(std::make_unique<services::DeepLink>(args));
  builder.service(std::make_unique<services::Opener>(true));
  services::WindowGeometryOptions geometry;
  geometry.flags = WINDOW_STATE_FLAGS;
  // Only the window labelled main keeps its geometry.
  geometry.filter = [](const std::string& label) { return window_state_filter(label); };
  builder.service(std::make_unique<services::WindowGeometry>(geometry));

  auto app = builder.build(config::to_framework_context(context), options.make_backend());
  // A build failure never reaches run.
  if (!app.ok()) fail_start(std::string(kCouldNotStartText) + ": " + app.error().message());
  auto code = app->run();
  // at_exit runs once run has returned, whether or not it succeeded, and before a run error ends
  // the process.
  if (wiring.at_exit) wiring.at_exit(*app);
  // A failed set-up ends the start like any other start failure.
  if (!code.ok()) fail_start(std::string(kCouldNotStartText) + ": " + code.error().message());
  return *code;
}

}  // namespace vessmark::desktop
