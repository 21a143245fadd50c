#pragma once
// The social side of the running application: its managed state, the tray
// icon with its menu, and what the menu items and a click on the icon do.
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "framework/app.h"
#include "social/preferences.h"

namespace vessmark::social {

inline constexpr std::string_view kTrayId = "social-tray";
inline constexpr std::string_view kOpenItem = "social-open";
inline constexpr std::string_view kMessagesItem = "social-messages";
inline constexpr std::string_view kMinimizeItem = "social-minimize";
inline constexpr std::string_view kMuteItem = "social-mute";
inline constexpr std::string_view kQuitItem = "social-quit";

inline constexpr std::string_view kOpenText = "Abrir The Vessmark";
inline constexpr std::string_view kMessagesText = "Mensajes";
inline constexpr std::string_view kMinimizeText = "Minimizar a bandeja";
inline constexpr std::string_view kMuteText = "Silenciar notificaciones";
inline constexpr std::string_view kQuitText = "Salir";
inline constexpr std::string_view kTrayTooltip = "The Vessmark";

// The site page that the messages item opens, relative to the site URL.
inline constexpr std::string_view kMessagesPath = "social/mensajes";
inline constexpr std::string_view kMissingIconText = "bundled application icon";

inline constexpr std::chrono::milliseconds QUIT_DELAY_MS{200};
inline constexpr std::size_t RECENT_NOTIFICATION_IDS_MAX = 256;

// The data that changes, under SocialState's inner lock.
struct SocialInner {
  std::string account;
  std::deque<std::string> recent_ids;
  SocialPreferences preferences;
  bool synced = false;
};

// Registered once by setup_social. Lock order: notify_lock before inner. No
// one waits for the event loop while holding inner (the loop thread takes it).
class SocialState {
 public:
  SocialState(framework::TrayIcon tray, SocialPreferences preferences)
      : tray(tray), messages_item(tray.item(std::string(kMessagesItem))),
        mute_item(tray.item(std::string(kMuteItem))) {
    inner_.preferences = preferences;
  }
  SocialState(const SocialState&) = delete;
  SocialState& operator=(const SocialState&) = delete;

  const framework::TrayIcon tray;
  const framework::MenuItem messages_item;
  const framework::MenuItem mute_item;
  // Serialises desktop_notify and desktop_social_sync; guards no data.
  std::mutex notify_lock;

  // Runs `f` with the inner data under its lock.
  template <typename F>
  decltype(auto) with_inner(F&& f) {
    std::lock_guard lock(inner_mutex_);
    return std::forward<F>(f)(inner_);
  }

 private:
  std::mutex inner_mutex_;
  SocialInner inner_;
};

// The menu of the tray icon, in display order.
std::vector<framework::MenuEntry> tray_menu(bool muted);

// One step of the shell's set-up (event-loop thread): preferences, the tray
// menu and icon, SocialState. A missing default window icon ends the process.
Result<void> setup_social(framework::App& app);

// The close handling's question; false while SocialState is not registered.
bool close_to_tray_enabled(const framework::App& app);

// Unminimize, show and focus the main window; every failure silent.
void show_main_window(const framework::App& app);

void handle_tray_menu_event(framework::App app, const framework::MenuEvent& event);
void handle_tray_icon_event(framework::App app, const framework::TrayEvent& event);

// Body of the short-lived thread of a quit from fullscreen.
void exit_after_delay(framework::App app);

// The page event that carries the preferences to the site page.
std::string social_preferences_script(const SocialPreferences& preferences);

}  // namespace vessmark::social
