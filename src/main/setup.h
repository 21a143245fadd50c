#pragma once
// The one-time set-up that turns the bare application into the running
// desktop shell, and what the running instance does on a second start.
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/app.h"
#include "main/client_files.h"
#include "main/main_window_events.h"

namespace vessmark::desktop {

// What the set-up needs from outside the shell: the production site origin
// (an https origin, no trailing "/") and the steps and answers of the social
// and launcher subsystems. A missing step does nothing; a missing answer is no.
struct ShellWiring {
  std::string production_origin;
  std::function<Result<void>(framework::App&)> init_launcher_state;
  std::function<Result<void>(framework::App&)> setup_social;
  CloseNeighbours close_neighbours;
  // The deep-link service: the links of this start's command line, and the
  // hand-over of a later command line (which emits the new-link event).
  std::function<std::vector<std::string>(framework::App&)> start_deep_links;
  std::function<void(framework::App&, const std::vector<std::string>& args)> hand_to_deep_links;
  // The site's client files in the embedded store, by exact key; without a
  // lookup every client file comes from the network.
  ClientFileStore client_store;
  // Runs on the calling thread once the event loop has ended, before the
  // process ends (the subsystems end the processes they started).
  std::function<void(framework::App&)> at_exit;
};

// Runs once on the event-loop thread when the loop is ready, before any
// window exists. Any error ends the start.
Result<void> setup_desktop(framework::App& app, const ShellWiring& wiring);

// The running instance was started again: the deep-link service sees the
// argument list first, then the main window comes forward.
void handle_second_instance(framework::App& app, const ShellWiring& wiring,
                            const std::vector<std::string>& args, const std::string& cwd);

// Unminimize, show, focus; each outcome ignored.
void bring_forward(const MainView& window);

}  // namespace vessmark::desktop
