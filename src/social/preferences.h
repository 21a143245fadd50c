#pragma once
// The user's social choices: close-to-tray, mute, and one switch per kind of
// notification. Kept in social-settings.json in the per-user configuration
// folder and exchanged with the site page as a compact JSON object.
#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.h"
#include "base/result.h"
#include "base/settings_file.h"
#include "framework/app.h"

namespace vessmark::social {

struct SocialPreferences {
  bool closeToTray = false;
  bool muted = false;
  bool messages = true;
  bool mentions = true;
  bool groups = true;
  bool events = true;

  bool operator==(const SocialPreferences&) const = default;

  static constexpr std::string_view json_expecting = "struct SocialPreferences";
  static constexpr auto json_fields() {
    return std::tuple{json::field("closeToTray", &SocialPreferences::closeToTray).or_default(),
                      json::field("muted", &SocialPreferences::muted).or_default(),
                      json::field("messages", &SocialPreferences::messages).or_default(),
                      json::field("mentions", &SocialPreferences::mentions).or_default(),
                      json::field("groups", &SocialPreferences::groups).or_default(),
                      json::field("events", &SocialPreferences::events).or_default()};
  }
};

// social-settings.json: compact, read when it holds at most 2048 bytes.
inline constexpr SettingsFile<SocialPreferences> kSocialSettingsFile{"social-settings.json", 2048,
                                                                     JsonLayout::compact};

// The four kinds of notification; each selects the switch of the same name.
enum class Category { messages = 0, mentions = 1, groups = 2, events = 3 };

constexpr auto json_variants(Category) {
  return std::array{json::variant("messages", Category::messages),
                    json::variant("mentions", Category::mentions),
                    json::variant("groups", Category::groups),
                    json::variant("events", Category::events)};
}

// The name of a category, matched exactly.
Result<Category> category_variant(std::string_view name);

// Whether the switch that the category selects is on.
bool category_enabled(const SocialPreferences& preferences, Category category);

// The text form: one JSON object or array, white space around it allowed,
// duplicate keys refused.
Result<SocialPreferences> read_social_preferences_json(std::string_view text);
// From a parsed JSON object or array.
Result<SocialPreferences> decode_social_preferences(const OrderedJson& value);

// Appends the compact object, keys in field order, no white space.
Result<void> write_social_preferences_json(const SocialPreferences& preferences, std::string& buffer);
// The same text as a new string.
std::string social_preferences_json(const SocialPreferences& preferences);

// Reads social-settings.json from `folder`; the defaults on any failure
// (nothing is written or reported).
SocialPreferences read_social_preferences_file(const Result<std::filesystem::path>& folder);
// Writes the record as the whole content of social-settings.json in `folder`,
// creating the folder first. The file is replaced through its sibling
// social-settings.tmp, so it holds the old or the new record, never a part.
Result<void> write_social_preferences_file(const Result<std::filesystem::path>& folder,
                                           const SocialPreferences& preferences);

// The same on the running application's per-user configuration folder.
SocialPreferences load_social_preferences(const framework::App& app);
Result<void> save_social_preferences(const framework::App& app, const SocialPreferences& preferences);

}  // namespace vessmark::social
