#pragma once
// The launcher page's one command, launcher_engine: the caller check, the
// operation gate, the engine start before gated actions, and each action.
#include "base/json.h"
#include "framework/app.h"
#include "launcher/mod/engine_action.h"
#include "launcher/mod/errors.h"

namespace vessmark::launcher {

class LauncherState;

// The calling webview as the command sees it.
struct EngineCaller {
  std::string label;
  Result<std::string> url = Error("no document");
};

LauncherResult<Json> handle_engine_request(const framework::App& app, LauncherState& state,
                                           const EngineCaller& caller, const EngineAction& action);

// Task body of launcher_engine: answers the action's value, or rejects with
// the LauncherError object.
void launcher_engine(framework::Invoke call);

}  // namespace vessmark::launcher
