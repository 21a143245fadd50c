#pragma once
// The command launcher_component: list, install and uninstall the launcher's
// client component, whose recorded version switches the launcher on and off.
#include <array>
#include <string_view>

#include "base/json.h"
#include "framework/app.h"

namespace vessmark::launcher {

enum class ComponentAction { list, install, uninstall };

constexpr auto json_variants(ComponentAction) {
  return std::array{json::variant("list", ComponentAction::list), json::variant("install", ComponentAction::install),
                    json::variant("uninstall", ComponentAction::uninstall)};
}

inline constexpr std::string_view kUnknownLauncherText = "Unknown launcher";
inline constexpr std::string_view kLauncherBusyText = "Launcher busy";
inline constexpr std::string_view kMinecraftRunningText = "Minecraft is running";

// Task body of launcher_component.
void launcher_component(framework::Invoke call);

}  // namespace vessmark::launcher
