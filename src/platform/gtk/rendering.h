#pragma once
// Switches the web engine needs on a display without GPU acceleration (a
// virtual X server, a remote session). Decided once, before the first web view
// exists; a switch the user already set is never overridden.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vessmark::platform::gtk {

struct EnvSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvSetting&) const = default;
};

// What to set, given how to read the environment and whether the machine has
// a DRM render node (/dev/dri/renderD*). Without one the engine has no
// hardware buffers to share: it must paint in shared memory, without
// accelerated compositing.
std::vector<EnvSetting> rendering_switches(const std::function<std::optional<std::string>(const std::string&)>& getenv,
                                           bool has_render_node);

bool machine_has_render_node();

// Applies rendering_switches() to this process's environment.
void apply_rendering_switches();

}  // namespace vessmark::platform::gtk
