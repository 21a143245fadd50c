#pragma once
// The interface preferences on the running application: loading them into
// the managed UiState during the set-up, the command desktop_ui_state, and
// the section addresses in the interface language.
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "main/command_row.h"
#include "ui/preferences.h"
#include "url/url.h"

namespace vessmark::desktop {

// The per-user configuration folder: the user's configuration home joined
// with the application identifier.
ui::FolderResolver config_folder(const framework::App& app);

// Reads ui-state.json (its defaults on any failure) and registers UiState.
void load_ui_state(framework::App& app);

// The interface language of the registered UiState; a call before
// load_ui_state ends the process.
std::string interface_locale(const framework::App& app);

using ui::section_url;

// Command: {preferences?} -> {preferences, initialized, version}.
struct UiStateArgs {
  std::optional<ui::Preferences> preferences;
  static Result<UiStateArgs> decode(const CommandArgs& in);
};
Result<OrderedJson> desktop_ui_state(const framework::Invoke& call, const ShellCall<ui::UiState>& shell,
                                     const UiStateArgs& args);

}  // namespace vessmark::desktop
