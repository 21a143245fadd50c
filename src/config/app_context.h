#pragma once
// The application context: everything built into the program, assembled once
// at start on a thread of its own and handed to the framework when the
// application is built. Read-only after that, from any thread.
//
// Start-up (desktop_main):
//
//   vessmark::config::AppContext context =
//       vessmark::config::create_app_context_or_exit(vessmark::config::bundled_assets());
//
// builds the context on a named thread with an 8 MiB stack and waits for it;
// it ends the process with exit code 101 when that thread cannot be started
// or its body fails.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/built_in_config.h"
#include "config/command_grants.h"
#include "config/embedded_assets.h"
#include "config/window_icon.h"

namespace vessmark::config {

inline constexpr std::size_t CONTEXT_THREAD_STACK_BYTES = 8 * 1024 * 1024;
inline constexpr std::string_view CONTEXT_THREAD_NAME = "app-context";
inline constexpr std::string_view CONTEXT_THREAD_START_FAILED = "unable to create thread with 8MiB stack";
inline constexpr std::string_view CONTEXT_THREAD_PANICKED =
    "the generated application context panicked during its creation";
inline constexpr int CONTEXT_EXIT_CODE = 101;

struct AppContext {
  BuiltInConfig config;
  std::shared_ptr<const EmbeddedAssetTable> assets;
  std::optional<RgbaImage> default_window_icon;
  std::optional<RgbaImage> app_icon;   // none
  std::optional<RgbaImage> tray_icon;  // none: the tray sets its icon in code
  PackageInfo package_info;
  CommandAuthority authority;  // the grants for the configured site
  std::vector<std::string> extra_page_scripts;  // none
};

// Builds every value from literals, keeps the store, decodes the default
// window icon from it and builds the command grants for SITE_ORIGIN.
AppContext build_app_context(const EmbeddedAssetTable& store);

// The body of the context thread.
AppContext create_app_context(const EmbeddedAssetTable& store);

// Runs `body` on a thread named CONTEXT_THREAD_NAME with a stack of
// `stack_bytes` and waits for it. Fails with CONTEXT_THREAD_START_FAILED and
// the system's error when the thread cannot be started, and with
// CONTEXT_THREAD_PANICKED when the body throws.
Result<AppContext> spawn_context_thread(std::function<AppContext()> body,
                                        std::size_t stack_bytes = CONTEXT_THREAD_STACK_BYTES);

// The context of a finished context thread; on failure writes the error as
// one line to the standard error stream and ends the process with exit code
// 101.
AppContext context_or_exit(Result<AppContext> context);

// create_app_context on its thread, through context_or_exit.
AppContext create_app_context_or_exit(const EmbeddedAssetTable& store);

}  // namespace vessmark::config
