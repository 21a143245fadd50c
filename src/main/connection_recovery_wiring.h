#pragma once
// The main webview's page-load and title handlers, the fall-back to the
// offline shell page, retry_connection, and the serving of the site's client
// files from the embedded store.
#include <optional>
#include <string>

#include "base/result.h"
#include "framework/app.h"
#include "main/command_row.h"
#include "main/client_files.h"

namespace vessmark::desktop {

inline constexpr std::string_view kRecoveryFailedText = "Could not install connection recovery: ";

framework::PageLoadHandler handle_main_page_load(framework::App app);
framework::TitleHandler handle_document_title(framework::App app);

// Sends the main webview to the shell page with the query "state=offline".
void show_offline_page(const framework::App& app, const framework::Webview& webview);

// Adds the navigation-completed handler to the main window's webview.
Result<void> install_connection_recovery(framework::App& app, const framework::Window& window);

// Command: {section?} -> null once the main webview was sent to the site.
struct RetryConnectionArgs {
  std::optional<std::string> section;
  static Result<RetryConnectionArgs> decode(const CommandArgs& in);
};
Result<OrderedJson> retry_connection(const framework::Invoke& call, const ShellCall<DesktopState>& shell,
                                     const RetryConnectionArgs& args);

// Reads the client manifest of the store and, when it lists files the store
// holds, answers the site's requests for them from the store.
Result<void> load_client_manifest(framework::App& app, const ClientFileStore& store);

}  // namespace vessmark::desktop
