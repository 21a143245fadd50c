/*
 * Builds the fixed configuration values and the package version from compile-time constants, and
 * parses semantic version text. parse_semantic_version strips build metadata, then the pre-release
 * part, then splits the remaining core at its first two dots and checks each number with
 * parse_version_number.
 */
#include "config/built_in_config.h"

#include <charconv>

#include "config/content_security_policy.h"
#include "framework/window_definition.h"

namespace vessmark::config {
namespace {

// Accepts only a whole decimal run that fits in 64 bits, with no leading zero unless the number is
// exactly "0": "0" and "12" pass, while "012", "1a" and "" fail; the message quotes whole, the
// full version text.
Result<std::uint64_t> parse_version_number(std::string_view text, std::string_view whole) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || (text.size() > 1 && text[0] == '0'))
    return make_error("invalid version " + std::string(whole));
  return value;
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // Runs on to i == size so the last component is closed like one ended by a dot; an empty
  // component, as in "rc..1" or "rc.", fails.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (i == start) return false;
      start = i + 1;
      continue;
    }
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  }
  return true;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  // Build metadata is cut first so a "-" inside it is not taken as the start of the pre-release:
  // "1.2.3-rc.1+b-7" gives build "b-7", pre-release "rc.1" and core "1.2.3".
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(version.build)) return make_error("invalid version " + std::string(text));
    core = core.substr(0, plus);
  }
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(version.pre_release)) return make_error("invalid version " + std::string(text));
    core = core.substr(0, dash);
  }
  std::size_t first = core.find('.');
  std::size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos) return make_error("invalid version " + std::string(text));
  VM_TRY_ASSIGN(version.major, parse_version_number(core.substr(0, first), text));
  VM_TRY_ASSIGN(version.minor, parse_version_number(core.substr(first + 1, second - first - 1), text));
  VM_TRY_ASSIGN(version.patch, parse_version_number(core.substr(second + 1), text));
  return version;
}

MainWindowDefinition main_window_definition() {
  MainWindowDefinition window;
  window.label = std::string(framework::kMainWindowLabel);
  window.create = false;
  window.url = {WindowUrlKind::external, std::string(SITE_ORIGIN) + "/"};
  window.title = std::string(MAIN_WINDOW_TITLE);
  window.size = {1280, 850};
  window.min_size = LogicalSize{800, 600};
  window.center = true;
  window.visible = false;
  window.focus = true;
  window.decorations = true;
  window.drag_drop_enabled = false;
  return window;
}

OrderedJson deep_link_config() {
  return {{"desktop", {{"schemes", OrderedJson::array({std::string(DEEP_LINK_SCHEME)})}}}};
}

BuiltInConfig built_in_config() {
  BuiltInConfig config;
  config.product_name = std::string(PRODUCT_NAME);
  config.version = std::string(APP_VERSION);
  config.identifier = std::string(APP_IDENTIFIER);
  config.windows = {main_window_definition()};
  config.security.csp = std::string(LOCAL_PAGE_CSP);
  // The same three names that grant_rows in command_grants.cpp gives its grants as their
  // capability.
  config.security.capabilities = {std::string(CAPABILITY_DESKTOP_SHELL), std::string(CAPABILITY_DESKTOP_SITE),
                                  std::string(CAPABILITY_LAUNCHER_LOCAL)};
  config.build.frontend_dist = std::string(FRONTEND_FOLDER);
  config.bundle.icons = {"icons/icon.png", "icons/icon.ico"};
  config.bundle.external_binaries = {std::string(ENGINE_EXTERNAL_BINARY)};
  config.service_config = OrderedJson::object();
  config.service_config["deep-link"] = deep_link_config();
  return config;
}

PackageInfo package_info() {
  PackageInfo info;
  info.name = std::string(PRODUCT_NAME);
  // APP_VERSION is a literal, so value() is expected to succeed; "0.4.4" gives 0, 4, 4 with an
  // empty pre-release and build.
  info.version = parse_semantic_version(APP_VERSION).value();
  info.description = std::string(APP_DESCRIPTION);
  info.package_name = std::string(PACKAGE_NAME);
  return info;
}

}  // namespace vessmark::config
