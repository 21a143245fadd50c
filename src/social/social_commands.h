#pragma once
// The site page's social commands: its saved preferences, the sync of
// account, unread count and preferences, and notifications.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "main/desktop_state.h"
#include "main/command_row.h"
#include "main/guards.h"
#include "social/preferences.h"

namespace vessmark::social {

inline constexpr std::string_view kRequiresSiteDocumentText = "Social controls require the site document";
inline constexpr std::string_view kInvalidSocialStateText = "Invalid social state";
inline constexpr std::size_t SOCIAL_ACCOUNT_MAX_LEN = 100;
inline constexpr std::uint32_t UNREAD_MAX = 1'000'000;

inline constexpr std::string_view kInvalidNotificationText = "Invalid notification";
inline constexpr std::string_view kInvalidNotificationLinkText = "Invalid notification link";
inline constexpr std::string_view kInvalidNotificationDestinationText = "Invalid notification destination";
inline constexpr std::string_view kNotificationsDisabledText =
    "Windows notifications are disabled for The Vessmark";
inline constexpr std::string_view kNotificationTitle = "The Vessmark";
inline constexpr std::size_t NOTIFICATION_ID_MAX_LEN = 200;
inline constexpr std::size_t NOTIFICATION_LINK_MAX_LEN = 250;

// The calling document must be a page of the production site.
Result<void> require_site_document(const desktop::MainView& view, const desktop::DesktopState& desktop,
                                   const framework::CallingDocument& document);

// The text of the messages item and the tray tooltip for an unread count.
std::string messages_item_text(std::uint32_t unread);
std::string tray_tooltip(std::uint32_t unread);

// The body of a notification's toast.
std::string_view notification_body(Category category, bool english);

class SocialState;

// The guards of the social commands: the main window's, then a page of the
// production site.
using SocialCall = desktop::ShellCall<SocialState, &require_site_document>;

struct SyncArgs {
  std::string account;
  std::uint32_t unread = 0;
  std::optional<SocialPreferences> preferences;
  static Result<SyncArgs> decode(const desktop::CommandArgs& in);
};

struct NotifyArgs {
  std::string account;
  std::string id;
  Category category = Category::messages;
  std::string deep_link;
  bool english = false;
  static Result<NotifyArgs> decode(const desktop::CommandArgs& in);
};

// Command: -> the current preferences.
Result<OrderedJson> desktop_social_state(const framework::Invoke& call, const SocialCall& social,
                                         const desktop::NoArgs& args);
// Command: {account, unread, preferences?} -> null.
Result<OrderedJson> desktop_social_sync(const framework::Invoke& call, const SocialCall& social,
                                        const SyncArgs& args);
// Command: {account, id, category, deepLink, english} -> null.
Result<OrderedJson> desktop_notify(const framework::Invoke& call, const SocialCall& social, const NotifyArgs& args);

}  // namespace vessmark::social
