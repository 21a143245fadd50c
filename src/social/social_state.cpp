/*
 * Builds the tray icon and its menu at set-up, registers SocialState, and handles tray clicks and
 * menu items. Menu events are dispatched by item id. Toggling mute saves the flipped preference,
 * sets the check to the value kept and tells the page through a script event. Quitting from
 * fullscreen first leaves fullscreen and then exits on a detached thread after QUIT_DELAY_MS.
 */
#include "social/social_state.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "main/deep_link_wiring.h"
#include "main/desktop_state.h"
#include "main/guards.h"
#include "main/setup.h"
#include "main/window_control_wiring.h"

namespace vessmark::social {

namespace {

framework::MenuEntry item(std::string_view id, std::string_view text) {
  framework::MenuEntry entry;
  entry.kind = framework::MenuEntryKind::Item;
  entry.id = std::string(id);
  entry.text = std::string(text);
  return entry;
}

[[noreturn]] void fatal(std::string_view message) {
  // "%.*s" prints exactly the view's bytes, which need not end in a null byte.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void open_messages_page(framework::App& app) {
  auto& desktop = app.state<desktop::DesktopState>();
  // The path has no leading slash, so it resolves under the site URL's path when that path ends in
  // a slash.
  auto target = url::parse(std::string(kMessagesPath), &desktop.site_url());
  // A path that fails to parse does nothing.
  if (!target.ok()) return;
  desktop::queue_pending_navigation(app, *target);
}

void hide_to_tray(const framework::App& app) {
  if (auto window = desktop::main_window(app)) (void)window->window.hide();
}

void toggle_mute(const framework::App& app) {
  auto state = app.try_state<SocialState>();
  if (!state) return;
  // Nothing happens when SocialState is not registered yet.
  SocialPreferences stored = state->with_inner([&](SocialInner& inner) {
    SocialPreferences changed = inner.preferences;
    changed.muted = !changed.muted;
    // The flipped value is adopted only if saved. The check is then set to whatever value is kept.
    if (save_social_preferences(app, changed).ok()) inner.preferences = changed;
    return inner.preferences;
  });
  (void)state->mute_item.set_checked(stored.muted);
  // The page is told only while a main window exists.
  auto window = desktop::main_window(app);
  if (!window) return;
  (void)window->webview.eval(social_preferences_script(stored));
}

void quit(const framework::App& app) {
  auto window = desktop::main_window(app);
  if (!window) return app.exit(0);
  auto fullscreen = window->window.is_fullscreen();
  // If the fullscreen query fails or the window is not fullscreen, the application exits at once.
  if (!fullscreen.ok() || !*fullscreen) return app.exit(0);
  (void)desktop::set_fullscreen_state(app, *window, false);
  try {
    // The exit waits QUIT_DELAY_MS on its own thread, so the event loop is not blocked after
    // asking to leave fullscreen.
    std::thread(exit_after_delay, app).detach();
  } catch (const std::system_error&) {
    // No thread for the delay: the application is quitting anyway.
    app.exit(0);
  }
}

}  // namespace

// Display order: Open, Messages, Minimize, the Mute check, a separator, then Quit.
std::vector<framework::MenuEntry> tray_menu(bool muted) {
  framework::MenuEntry mute = item(kMuteItem, kMuteText);
  mute.kind = framework::MenuEntryKind::Check;
  mute.checked = muted;
  framework::MenuEntry separator;
  separator.kind = framework::MenuEntryKind::Separator;
  return {item(kOpenItem, kOpenText), item(kMessagesItem, kMessagesText),
          item(kMinimizeItem, kMinimizeText), mute, separator, item(kQuitItem, kQuitText)};
}

Result<void> setup_social(framework::App& app) {
  SocialPreferences preferences = load_social_preferences(app);
  const auto& icon = app.context().default_window_icon;
  // Without the default window icon, the process aborts with this text on stderr.
  if (!icon) fatal(kMissingIconText);
  framework::TrayDefinition definition;
  definition.id = std::string(kTrayId);
  definition.icon = *icon;
  definition.tooltip = std::string(kTrayTooltip);
  definition.menu = tray_menu(preferences.muted);
  // A left click goes to handle_tray_icon_event, which shows the window instead of the menu.
  definition.menu_on_left_click = false;
  VM_TRY_ASSIGN(framework::TrayIcon tray,
                app.create_tray(definition, handle_tray_icon_event, handle_tray_menu_event));
  // SocialState looks up its items by kMessagesItem and kMuteItem, so these must match the ids
  // built into the menu.
  app.manage<SocialState>(std::make_shared<SocialState>(tray, preferences));
  return {};
}

bool close_to_tray_enabled(const framework::App& app) {
  auto state = app.try_state<SocialState>();
  if (!state) return false;
  return state->with_inner([](SocialInner& inner) { return inner.preferences.closeToTray; });
}

void show_main_window(const framework::App& app) {
  if (auto window = desktop::main_window(app)) desktop::bring_forward(*window);
}

void handle_tray_menu_event(framework::App app, const framework::MenuEvent& event) {
  const std::string& id = event.item_id;
  if (id == kOpenItem) {
    show_main_window(app);
  } else if (id == kMessagesItem) {
    open_messages_page(app);
  } else if (id == kMinimizeItem) {
    hide_to_tray(app);
  } else if (id == kMuteItem) {
    toggle_mute(app);
  } else if (id == kQuitItem) {
    quit(app);
  }
}

void handle_tray_icon_event(framework::App app, const framework::TrayEvent& event) {
  // Only the release of a left-button click counts.
  if (event.kind == framework::TrayEventKind::Click && event.button == framework::MouseButton::Left &&
      event.state == framework::ButtonState::Up) {
    show_main_window(app);
  }
}

void exit_after_delay(framework::App app) {
  std::this_thread::sleep_for(QUIT_DELAY_MS);
  app.exit(0);
}

std::string social_preferences_script(const SocialPreferences& preferences) {
  // The JSON text is spliced in as the event's detail object literal.
  return "window.dispatchEvent(new CustomEvent('vessmark:social-preferences',{detail:" +
         social_preferences_json(preferences) + "}))";
}

}  // namespace vessmark::social
