#pragma once
// The command launcher_component: list, install and uninstall the launcher's
// client component, whose recorded version switches the launcher on and off.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "framework/app.h"
#include "launcher/mod/main_window_call.h"

namespace vessmark::launcher {

enum class ComponentAction { list, install, uninstall };

constexpr auto json_variants(ComponentAction) {
  return std::array{json::variant("list", ComponentAction::list), json::variant("install", ComponentAction::install),
                    json::variant("uninstall", ComponentAction::uninstall)};
}

inline constexpr std::string_view kUnknownLauncherText = "Unknown launcher";
inline constexpr std::string_view kLauncherBusyText = "Launcher busy";
inline constexpr std::string_view kMinecraftRunningText = "Minecraft is running";

// The arguments of launcher_component: {action, id?}.
struct ComponentArgs {
  ComponentAction action = ComponentAction::list;
  std::optional<std::string> id;
  static Result<ComponentArgs> decode(const desktop::CommandArgs& in);
};

// Command launcher_component: the component's status after the action.
Result<OrderedJson> launcher_component(const framework::Invoke& call, const MainWindowCall& shell,
                                       const ComponentArgs& args);

}  // namespace vessmark::launcher
