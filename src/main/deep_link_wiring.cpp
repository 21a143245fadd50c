/*
 * Routes app-scheme links from the deep-link event to the main window: a sign-in return is
 * dispatched to the page at once, while a route link is stored as the pending navigation and the
 * page is told to fetch it through take_pending_navigation. Both bring the main window forward and
 * reach the page only when it shows the site origin.
 */
#include "main/deep_link_wiring.h"

#include <vector>

#include "main/command_answers.h"
#include "main/deep_link_rules.h"
#include "main/guards.h"
#include "main/setup.h"

namespace vessmark::desktop {

namespace {

// The main window's current document, when it is a site page.
bool shows_site_page(const MainView& window, const DesktopState& state) {
  auto current = window.webview.url();
  if (!current.ok()) return false;
  auto parsed = url::parse(*current);
  return parsed.ok() && same_origin_no_credentials(*parsed, state.site_url());
}

}  // namespace

void queue_pending_navigation(framework::App& app, const url::Url& site_url) {
  auto& state = app.state<DesktopState>();
  // The link is stored before any window check, so it waits for a later take_pending_navigation
  // even when no main window exists or no site page is shown.
  state.set_pending_navigation(site_url);
  auto window = main_window(app);
  if (!window) return;
  bring_forward(*window);
  if (shows_site_page(*window, state)) (void)window->webview.eval(std::string(kPendingNavigationScript));
}

void deliver_login_return(framework::App& app, const std::string& request_id) {
  auto window = main_window(app);
  if (!window) return;
  bring_forward(*window);
  // Unlike a route link, a sign-in return is not kept when the window shows no site page.
  if (shows_site_page(*window, app.state<DesktopState>())) {
    (void)window->webview.eval(login_return_script(request_id));
  }
}

void route_app_link(framework::App& app, const url::Url& link, const url::Url& site_url) {
  if (auto request_id = parse_login_return(link)) {
    deliver_login_return(app, *request_id);
  } else if (auto routed = deep_link_route_url(link, site_url)) {
    queue_pending_navigation(app, *routed);
  }
}

void handle_deep_link_event(framework::App& app, const url::Url& site_url, const OrderedJson& payload) {
  // The payload comes as a JSON value, or as its text.
  OrderedJson value = payload;
  if (payload.is_string()) {
    auto parsed = json::parse<OrderedJson>(payload.get_ref<const std::string&>());
    if (!parsed.ok()) return;
    value = std::move(parsed).value();
  }
  if (!value.is_array()) return;
  std::vector<url::Url> links;
  // Every element is parsed before any is routed, so one bad element drops the whole batch.
  for (const auto& element : value) {
    if (!element.is_string()) return;
    auto link = url::parse(element.get_ref<const std::string&>());
    if (!link.ok()) return;
    links.push_back(std::move(link).value());
  }
  for (const auto& link : links) route_app_link(app, link, site_url);
}

Result<void> listen_deep_links(framework::App& app, const url::Url& site_url) {
  framework::App handle = app;
  app.listen(std::string(kDeepLinkEvent), [handle, site_url](const OrderedJson& payload) mutable {
    handle_deep_link_event(handle, site_url, payload);
  });
  return {};
}

Result<OrderedJson> take_pending_navigation(const framework::Invoke&, const ShellCall<DesktopState>& shell,
                                            const NoArgs&) {
  VM_TRY_ASSIGN(std::string current, shell.view.webview.url());
  auto parsed = url::parse(current);
  // The pending navigation is taken only when the caller shows a site page; otherwise it stays
  // stored for a later call.
  if (!parsed.ok() || !same_origin_no_credentials(*parsed, shell.desktop->site_url())) return OrderedJson(nullptr);
  auto pending = shell.desktop->take_pending_navigation();
  if (!pending) return OrderedJson(nullptr);
  return OrderedJson(pending->href());
}

}  // namespace vessmark::desktop
