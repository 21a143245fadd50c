/*
 * Binds the main webview's navigation handler to the shared policy. Each call fills
 * NavigationActions with the deep-link parsers and with actions that deliver sign-in returns,
 * queue routes, or move the main webview or open a URL outside on detached threads. Then it
 * decides on the target text using a steady clock.
 */
#include "main/main_navigation.h"

#include <thread>

#include "main/deep_link_rules.h"
#include "main/deep_link_wiring.h"
#include "main/guards.h"
#include "main/navigation_policy.h"

namespace vessmark::desktop {

void navigate_main_in_background(framework::App app, url::Url url) {
  auto window = main_window(app);
  // With no main window found the navigation is dropped; a navigate failure is ignored too.
  if (!window) return;
  (void)window->webview.navigate(url.href());
}

void open_external_in_background(framework::App app, url::Url url) {
  (void)app.open_url(url.href());
}

bool main_navigation_policy(const framework::App& app, const std::string& target) {
  auto& state = app.state<DesktopState>();
  // The action lambdas capture this local by reference, which holds only while the decision below
  // runs; the thread actions copy it into their threads.
  framework::App handle = app;
  NavigationActions actions;
  actions.parse_login_return = [](const url::Url& u) { return parse_login_return(u); };
  actions.deep_link_route_url = [](const url::Url& u, const url::Url& site) {
    return deep_link_route_url(u, site);
  };
  actions.deliver_login_return = [&](const std::string& id) { deliver_login_return(handle, id); };
  actions.queue_pending_navigation = [&](const url::Url& u) { queue_pending_navigation(handle, u); };
  actions.navigate_main_in_background = [&](const url::Url& u) {
    std::thread(navigate_main_in_background, handle, u).detach();
  };
  actions.open_external_in_background = [&](const url::Url& u) {
    std::thread(open_external_in_background, handle, u).detach();
  };
  // Built once and shared by every later call.
  static const MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
  return decide_main_navigation_text(state, target, actions, clock);
}

framework::NavigationHandler main_navigation_handler(framework::App app) {
  // The handler owns its own copy of the application handle.
  return [app = std::move(app)](const std::string& target) { return main_navigation_policy(app, target); };
}

}  // namespace vessmark::desktop
