#include "social/preferences.h"

#include "base/files.h"
#include "main/ui_state_command.h"

namespace vessmark::social {

Result<Category> category_variant(std::string_view name) {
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
  return false;
}

Result<SocialPreferences> read_social_preferences_json(std::string_view text) {
  return json::decode_text<SocialPreferences>(text);
}

Result<SocialPreferences> social_preferences_from_json_object(const OrderedJson& object) {
  return json::decode<SocialPreferences>(object);
}

Result<SocialPreferences> social_preferences_from_json_array(const OrderedJson& array) {
  return json::decode<SocialPreferences>(array);
}

Result<void> write_social_preferences_json(const SocialPreferences& preferences, std::string& buffer) {
  VM_TRY_ASSIGN(std::string text, json::to_compact(json::encode(preferences)));
  buffer += text;
  return {};
}

std::string social_preferences_json(const SocialPreferences& preferences) {
  std::string text;
  text.reserve(128);
  // Six booleans always serialise.
  (void)write_social_preferences_json(preferences, text);
  return text;
}

SocialPreferences read_social_preferences_file(const Result<std::filesystem::path>& folder) {
  if (!folder.ok()) return {};
  auto text = read_file_capped(*folder / kSocialSettingsFile, SOCIAL_SETTINGS_MAX_BYTES);
  if (!text.ok()) return {};
  auto decoded = read_social_preferences_json(*text);
  if (!decoded.ok()) return {};
  return *decoded;
}

Result<void> write_social_preferences_file(const Result<std::filesystem::path>& folder,
                                           const SocialPreferences& preferences) {
  if (!folder.ok()) return folder.error();
  VM_TRY(create_dir_all(*folder));
  std::string buffer;
  buffer.reserve(128);
  VM_TRY(write_social_preferences_json(preferences, buffer));
  std::filesystem::path file = *folder / kSocialSettingsFile;
  return replace_file(file, buffer, with_extension(file, "tmp"));
}

SocialPreferences load_social_preferences(const framework::App& app) {
  return read_social_preferences_file(desktop::config_folder(app)());
}

Result<void> save_social_preferences(const framework::App& app, const SocialPreferences& preferences) {
  return write_social_preferences_file(desktop::config_folder(app)(), preferences);
}

}  // namespace vessmark::social
