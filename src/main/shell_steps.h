#pragma once
// Steps of the set-up and handlers of the main webview that are not built
// yet. Each stand-in answers as if it had nothing to do, so the set-up runs
// in its full order; replace a stand-in by the real step in its own file.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "main/deep_links.h"
#include "main/page_bridge.h"
#include "url/url.h"

namespace vessmark::desktop {

// STAND-IN (interface preferences): registers nothing and reports the
// default interface language "es", as for a missing ui-state.json.
void load_ui_state(framework::App& app);
std::string interface_locale(const framework::App& app);

// STAND-IN (desktop sections): the site URL of a section; only the home
// section "/" is known, with "/en" in front for English.
Result<url::Url> section_url(const url::Url& site_url, std::string_view section, std::string_view locale);

// STAND-IN (links of the application's scheme).
void deliver_login_return(framework::App& app, const std::string& request_id);
void queue_pending_navigation(framework::App& app, const url::Url& site_url);
Result<void> listen_deep_links(framework::App& app, const url::Url& site_url);

// STAND-IN (main webview handlers): page loads and titles change nothing,
// new windows are refused.
framework::PageLoadHandler handle_main_page_load(framework::App app);
framework::NewWindowHandler handle_main_new_window(framework::App app, url::Url site_url);
framework::TitleHandler handle_document_title(framework::App app);

// STAND-IN (connection recovery, client files): nothing to install yet.
Result<void> install_connection_recovery(framework::App& app, const framework::Window& window);
Result<void> load_client_manifest(framework::App& app);

}  // namespace vessmark::desktop
