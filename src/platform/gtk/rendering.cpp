/*
 * Sets the web engine's environment switches for software rendering when the machine has no DRM
 * render node, while keeping any value the user already set.
 */
#include "rendering.h"

#include <cstdlib>
#include <filesystem>

namespace vessmark::platform::gtk {

std::vector<EnvSetting> rendering_switches(const std::function<std::optional<std::string>(const std::string&)>& getenv,
                                           bool has_render_node) {
  std::vector<EnvSetting> out;
  // A render node means hardware rendering is possible, so no switch is returned.
  if (has_render_node) return out;
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
    // Only variables that are unset are returned. For example, if WEBKIT_DISABLE_DMABUF_RENDERER
    // is already set, the result holds only the compositing switch set to "1".
    if (!getenv(name)) out.push_back({name, "1"});
  }
  return out;
}

bool machine_has_render_node() {
  std::error_code ec;
  // The error_code overload turns a missing or unreadable /dev/dri into an empty loop and a false
  // result, instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void apply_rendering_switches() {
  auto read = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  for (const auto& s : rendering_switches(read, machine_has_render_node())) {
    ::setenv(s.name.c_str(), s.value.c_str(), 0);
  }
}

}  // namespace vessmark::platform::gtk
