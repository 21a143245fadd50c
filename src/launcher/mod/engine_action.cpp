/*
 * Decodes the launcher page's engine request. json::split_tagged reads the "action" tag against
 * kEngineActionNames, and the matched index is cast straight to EngineActionKind, which relies on
 * the array listing names in enum order. The kind then selects what else is read: settings for
 * configure, a version_id for install, verify, remove and play, and nothing for every other kind.
 * Decode errors name the variant, for example "struct variant EngineAction::Install".
 */
#include "launcher/mod/engine_action.h"

#include <tuple>

namespace vessmark::launcher {

namespace {

// Content of the four version actions: a single version_id member.
struct VersionContent {
  std::string version_id;
  static constexpr std::string_view json_expecting = "struct variant EngineAction";
  static constexpr auto json_fields() { return std::tuple{json::field("version_id", &VersionContent::version_id)}; }
};

struct ConfigureContent {
  Settings settings;
  static constexpr std::string_view json_expecting = "struct variant EngineAction::Configure";
  static constexpr auto json_fields() { return std::tuple{json::field("settings", &ConfigureContent::settings)}; }
};

// Builds the variant title for error text; any kind other than the four version actions maps to
// "Configure", but only configure's branch actually uses that string.
std::string variant_title(EngineActionKind kind) {
  switch (kind) {
    case EngineActionKind::install: return "Install";
    case EngineActionKind::verify: return "Verify";
    case EngineActionKind::remove: return "Remove";
    case EngineActionKind::play: return "Play";
    default: return "Configure";
  }
}

}  // namespace

std::string_view engine_action_name(EngineActionKind kind) {
  // Indexes by enumerator value, for example play (16) gives "play"; correct only while array and
  // enum share one order.
  return kEngineActionNames[static_cast<std::size_t>(kind)];
}

Result<EngineAction> engine_action_from_request(const OrderedJson& request) {
  VM_TRY_ASSIGN(auto tagged, json::split_tagged(request, "action", kEngineActionExpecting, kEngineActionNames));
  EngineAction action;
  // tagged.variant is the index of the matched name in kEngineActionNames, which is why the cast
  // yields the right kind.
  action.kind = static_cast<EngineActionKind>(tagged.variant);
  const std::string expecting = "struct variant EngineAction::" + variant_title(action.kind);
  switch (action.kind) {
    case EngineActionKind::configure: {
      VM_TRY_ASSIGN(auto content, json::decode_variant_fields<ConfigureContent>(tagged, expecting));
      action.settings = std::move(content.settings);
      return action;
    }
    case EngineActionKind::install:
    case EngineActionKind::verify:
    case EngineActionKind::remove:
    case EngineActionKind::play: {
      VM_TRY_ASSIGN(auto content, json::decode_variant_fields<VersionContent>(tagged, expecting));
      action.version_id = std::move(content.version_id);
      return action;
    }
    default:
      // Data-less kinds such as bootstrap or logout pass the request to expect_no_content, and its
      // failure is returned.
      VM_TRY(json::expect_no_content(tagged));
      return action;
  }
}

}  // namespace vessmark::launcher
