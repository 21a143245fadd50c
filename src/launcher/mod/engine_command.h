#pragma once
// The launcher page's one command, launcher_engine: the caller check, the
// operation gate, the engine start before gated actions, and each action.
#include <memory>
#include <string>

#include "base/json.h"
#include "framework/app.h"
#include "launcher/mod/engine_action.h"
#include "launcher/mod/errors.h"
#include "main/command_row.h"

namespace vessmark::launcher {

class LauncherState;

// The calling webview as the command sees it.
struct EngineCaller {
  std::string label;
  Result<std::string> url = Error("no document");
};

LauncherResult<Json> handle_engine_request(const framework::App& app, LauncherState& state,
                                           const EngineCaller& caller, const EngineAction& action);

// The guards of launcher_engine: once the request is decoded, the launcher
// state is managed. Who called is the command's own check (caller_trusted).
struct LauncherPageCall {
  std::shared_ptr<LauncherState> state;
  static Result<LauncherPageCall> admit(const framework::Invoke&) { return LauncherPageCall{}; }
  Result<void> check(const framework::Invoke& call);
};

// The arguments of launcher_engine: {request}.
struct EngineArgs {
  EngineAction action;
  static Result<EngineArgs> decode(const desktop::CommandArgs& in);
};

// Command launcher_engine: the action's value, or the LauncherError object.
LauncherResult<Json> launcher_engine(const framework::Invoke& call, const LauncherPageCall& page,
                                     const EngineArgs& args);

// A command's LauncherError as the page receives it.
OrderedJson command_error_value(const LauncherError& error);

}  // namespace vessmark::launcher
