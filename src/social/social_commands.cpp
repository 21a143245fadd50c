/*
 * Implements the site page's three social commands. Each one runs behind the main window's guard
 * and a check that the calling document has the site's origin. desktop_social_sync records the
 * account and preferences in SocialState, then updates the tray's mute check, messages text and
 * tooltip. desktop_notify lets a notification through only for the synced account, when it is not
 * muted, its category is enabled and its id is new, and then shows a toast. Both take notify_lock
 * before the inner lock, which matches SocialState's lock order, so a sync's account change and a
 * notification's checks never interleave.
 */
#include "social/social_commands.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "main/deep_link_rules.h"
#include "social/social_state.h"
#include "social/toast.h"

namespace vessmark::social {

namespace {

// The page's JSON value of a compact text that this module wrote itself.
OrderedJson preferences_value(const SocialPreferences& preferences) {
  // Goes through the same text that social_preferences_script sends, so this command and the page
  // event carry one shape.
  return OrderedJson::parse(social_preferences_json(preferences));
}

}  // namespace

// A missing or mistyped required field fails the whole decode. An absent "preferences" leaves
// nullopt, and the sync then keeps the stored preferences.
Result<SyncArgs> SyncArgs::decode(const desktop::CommandArgs& in) {
  SyncArgs args;
  VM_TRY_ASSIGN(args.account, in.required<std::string>("account"));
  VM_TRY_ASSIGN(args.unread, in.required<std::uint32_t>("unread"));
  VM_TRY_ASSIGN(args.preferences, in.optional("preferences", decode_social_preferences));
  return args;
}

Result<NotifyArgs> NotifyArgs::decode(const desktop::CommandArgs& in) {
  NotifyArgs args;
  VM_TRY_ASSIGN(args.account, in.required<std::string>("account"));
  VM_TRY_ASSIGN(args.id, in.required<std::string>("id"));
  VM_TRY_ASSIGN(args.category, in.required<Category>("category"));
  VM_TRY_ASSIGN(args.deep_link, in.required<std::string>("deepLink"));
  VM_TRY_ASSIGN(args.english, in.required<bool>("english"));
  return args;
}

// Authorization comes first. A URL that does not parse fails with the same text as one from
// another origin.
Result<void> require_site_document(const desktop::MainView& view, const desktop::DesktopState& desktop,
                                   const framework::CallingDocument& document) {
  VM_TRY(desktop::authorize_desktop_command(view, desktop, document));
  auto parsed = url::parse(document.url);
  if (parsed.ok() && desktop::same_origin_no_credentials(*parsed, desktop.site_url())) return {};
  return Error(std::string(kRequiresSiteDocumentText));
}

// For example, 3 unread gives "Mensajes (3)" and 0 gives "Mensajes" alone.
std::string messages_item_text(std::uint32_t unread) {
  if (unread == 0) return std::string(kMessagesText);
  return std::string(kMessagesText) + " (" + std::to_string(unread) + ")";
}

std::string tray_tooltip(std::uint32_t unread) {
  if (unread == 0) return std::string(kTrayTooltip);
  // For example, 5 unread gives "The Vessmark · 5 mensajes sin leer".
  return std::string(kTrayTooltip) + " \u00b7 " + std::to_string(unread) + " mensajes sin leer";
}

std::string_view notification_body(Category category, bool english) {
  switch (category) {
    case Category::messages:
      return english ? "You have a new private message" : "Tienes un nuevo mensaje privado";
    case Category::mentions:
      return english ? "You were mentioned in the community" : "Te mencionaron en la comunidad";
    case Category::groups:
      return english ? "Your group has a new message" : "Hay un nuevo mensaje en tu grupo";
    case Category::events:
      return english ? "A new event is available" : "Hay un nuevo evento";
  }
  // A value outside the four categories gives an empty body.
  return {};
}

Result<OrderedJson> desktop_social_state(const framework::Invoke&, const SocialCall& social, const desktop::NoArgs&) {
  // The preferences are copied under the inner lock and parsed after it is released.
  SocialPreferences preferences = social.state->with_inner([](SocialInner& inner) { return inner.preferences; });
  return preferences_value(preferences);
}

Result<OrderedJson> desktop_social_sync(const framework::Invoke& call, const SocialCall& social,
                                        const SyncArgs& args) {
  const auto& state = social.state;
  // These bounds are checked before any lock is taken: an unread count of 1,000,000 passes and
  // 1,000,001 fails.
  if (args.account.size() > SOCIAL_ACCOUNT_MAX_LEN || args.unread > UNREAD_MAX) {
    return Error(std::string(kInvalidSocialStateText));
  }

  bool muted = false;
  {
    std::lock_guard notify(state->notify_lock);
    bool account_changed = false;
    Result<void> saved = state->with_inner([&](SocialInner& inner) -> Result<void> {
      // The first sync ever counts as a change even when the account string matches. Clearing
      // recent_ids keeps the previous account's ids from blocking the new one's.
      account_changed = !inner.synced || inner.account != args.account;
      if (account_changed) {
        inner.synced = true;
        inner.account = args.account;
        inner.recent_ids.clear();
      }
      if (args.preferences && *args.preferences != inner.preferences) {
        // The save comes before adoption, so a failed save leaves the stored preferences as they
        // were. The file write happens while the inner lock is held.
        VM_TRY(save_social_preferences(call.app(), *args.preferences));
        inner.preferences = *args.preferences;
      }
      muted = inner.preferences.muted;
      return {};
    });
    // The toasts of the previous account go with it, also when the
    // preferences could not be saved: the account change stands.
    if (account_changed) (void)call.app().clear_notifications();
    // The save error is returned only after the notifications have been cleared.
    VM_TRY(std::move(saved));
  }

  // The tray updates run outside both locks. A failure here skips the later updates, but the state
  // change above stays.
  VM_TRY(state->mute_item.set_checked(muted));
  VM_TRY(state->messages_item.set_text(messages_item_text(args.unread)));
  VM_TRY(state->tray.set_tooltip(tray_tooltip(args.unread)));
  return OrderedJson(nullptr);
}

Result<OrderedJson> desktop_notify(const framework::Invoke& call, const SocialCall& social, const NotifyArgs& args) {
  const auto& desktop = social.desktop;
  const auto& state = social.state;
  // Sizes are checked before the link is parsed and before any lock is taken.
  if (args.id.empty() || args.id.size() > NOTIFICATION_ID_MAX_LEN ||
      args.deep_link.size() > NOTIFICATION_LINK_MAX_LEN) {
    return Error(std::string(kInvalidNotificationText));
  }
  auto link = url::parse(args.deep_link);
  if (!link.ok()) return Error(std::string(kInvalidNotificationLinkText));
  // The link must route into the site, or the notification is refused.
  if (!desktop::deep_link_route_url(*link, desktop->site_url())) {
    return Error(std::string(kInvalidNotificationDestinationText));
  }

  // Held to the end of the function, including the toast, so a sync waits for a notification in
  // progress.
  std::lock_guard notify(state->notify_lock);
  bool let_through = state->with_inner([&](SocialInner& inner) {
    // An empty account never passes, so nothing is shown before a sync with a real account.
    if (args.account.empty() || args.account != inner.account) return false;
    if (inner.preferences.muted || !category_enabled(inner.preferences, args.category)) return false;
    auto& ids = inner.recent_ids;
    // A repeated id is dropped quietly and answers null, like a success.
    if (std::find(ids.begin(), ids.end(), args.id) != ids.end()) return false;
    ids.push_back(args.id);
    // The list is capped at 256 ids: the 257th id pushes out the oldest, which could then pass
    // again.
    if (ids.size() > RECENT_NOTIFICATION_IDS_MAX) ids.pop_front();
    return true;
  });
  // A filtered-out notification answers null, the same as one that was shown.
  if (!let_through) return OrderedJson(nullptr);

  framework::App app = call.app();
  // The id is already recorded at this point, so repeating it after this error is filtered as a
  // duplicate.
  VM_TRY_ASSIGN(bool enabled, app.notifications_enabled());
  if (!enabled) return Error(std::string(kNotificationsDisabledText));
  framework::Notification notification;
  notification.title = std::string(kNotificationTitle);
  notification.body = std::string(notification_body(args.category, args.english));
  notification.deep_link = link->href();
  // The launch value is escaped for XML. The body comes from the fixed texts above.
  notification.toast = toast_document(toast_launch_value(*link), notification.body);
  VM_TRY(app.show_notification(notification));
  return OrderedJson(nullptr);
}

}  // namespace vessmark::social
