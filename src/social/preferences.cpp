/*
 * Converts the social preference record to and from JSON text and the settings file, and maps
 * category names onto their switches. Reading from disk never fails: an unresolved folder or a
 * failed read gives the default record, with every switch on except closeToTray and muted. Writing
 * reports its errors. load_ and save_ resolve the app's configuration folder and hand off to the
 * file functions.
 */
#include "social/preferences.h"

#include "main/ui_state_command.h"

namespace vessmark::social {

Result<Category> category_variant(std::string_view name) {
  // The name is wrapped as a JSON string and decoded through json_variants, so "mentions" gives
  // Category::mentions and any other text is an error.
  return json::decode<Category>(OrderedJson(std::string(name)));
}

bool category_enabled(const SocialPreferences& preferences, Category category) {
  switch (category) {
    case Category::messages:
      return preferences.messages;
    case Category::mentions:
      return preferences.mentions;
    case Category::groups:
      return preferences.groups;
    case Category::events:
      return preferences.events;
  }
  // Reached only for a value outside the four enumerators, for example one cast from 7; such a
  // value counts as disabled.
  return false;
}

Result<SocialPreferences> read_social_preferences_json(std::string_view text) {
  return json::decode_text<SocialPreferences>(text);
}

Result<SocialPreferences> decode_social_preferences(const OrderedJson& value) {
  return json::decode<SocialPreferences>(value);
}

Result<void> write_social_preferences_json(const SocialPreferences& preferences, std::string& buffer) {
  // The text is built in full before appending, so on failure buffer is left unchanged.
  VM_TRY_ASSIGN(std::string text, json::to_compact(json::encode(preferences)));
  buffer += text;
  return {};
}

std::string social_preferences_json(const SocialPreferences& preferences) {
  std::string text;
  // The compact object stays under 128 bytes even with every value false, so one allocation
  // suffices.
  text.reserve(128);
  // Six booleans always serialise.
  (void)write_social_preferences_json(preferences, text);
  return text;
}

SocialPreferences read_social_preferences_file(const Result<std::filesystem::path>& folder) {
  // An unresolved folder gives the defaults without touching the disk.
  if (!folder.ok()) return {};
  return kSocialSettingsFile.read(kSocialSettingsFile.in(*folder)).value_or({});
}

Result<void> write_social_preferences_file(const Result<std::filesystem::path>& folder,
                                           const SocialPreferences& preferences) {
  // The folder lookup's own error is returned as the save's error.
  if (!folder.ok()) return folder.error();
  VM_TRY(kSocialSettingsFile.write(kSocialSettingsFile.in(*folder), preferences));
  return {};
}

SocialPreferences load_social_preferences(const framework::App& app) {
  // config_folder(app) yields a callable whose result, a path or an error, is passed on; a lookup
  // error ends in the defaults.
  return read_social_preferences_file(desktop::config_folder(app)());
}

Result<void> save_social_preferences(const framework::App& app, const SocialPreferences& preferences) {
  return write_social_preferences_file(desktop::config_folder(app)(), preferences);
}

}  // namespace vessmark::social
