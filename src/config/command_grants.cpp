#include "config/command_grants.h"

#include <algorithm>

#include "config/built_in_config.h"

namespace vessmark::config {
namespace {

// Matches `glob` against `text` from the given positions; `*` backtracks to
// the last star only, which is enough for globs without path separators.
bool glob_match(std::string_view glob, std::string_view text) {
  std::size_t g = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  const auto class_match = [&](std::size_t& at, char c) -> bool {
    // `at` points at '['; on return it points behind ']'.
    std::size_t i = at + 1;
    bool negate = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
    if (negate) ++i;
    bool found = false;
    bool first = true;
    while (i < glob.size() && (glob[i] != ']' || first)) {
      first = false;
      char low = glob[i];
      char high = low;
      if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
        high = glob[i + 2];
        i += 2;
      }
      if (c >= low && c <= high) found = true;
      ++i;
    }
    at = i + 1;
    return found != negate;
  };
  while (t < text.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      star_text = t;
      continue;
    }
    if (g < glob.size() && glob[g] == '?') {
      ++g;
      ++t;
      continue;
    }
    if (g < glob.size() && glob[g] == '[') {
      std::size_t next = g;
      if (class_match(next, text[t])) {
        g = next;
        ++t;
        continue;
      }
    } else if (g < glob.size() && glob[g] == text[t]) {
      ++g;
      ++t;
      continue;
    }
    if (star == std::string_view::npos) return false;
    g = star + 1;
    t = ++star_text;
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

bool valid_glob(std::string_view glob) {
  for (std::size_t i = 0; i < glob.size(); ++i) {
    if (glob[i] != '[') continue;
    std::size_t close = glob.find(']', i + 2);
    if (close == std::string_view::npos) return false;
    i = close;
  }
  return true;
}

struct GrantRow {
  std::string_view command;
  std::string_view capability;
  bool local;
  std::string_view window;   // empty: none
  std::string_view webview;  // empty: none
};

// The resolved grants in table order.
constexpr GrantRow kGrantRows[] = {
    {"desktop_control", CAPABILITY_DESKTOP_SHELL, true, "main", ""},
    {"desktop_control", CAPABILITY_DESKTOP_SITE, false, "main", ""},
    {"desktop_notify", CAPABILITY_DESKTOP_SITE, false, "main", ""},
    {"desktop_social_state", CAPABILITY_DESKTOP_SITE, false, "main", ""},
    {"desktop_social_sync", CAPABILITY_DESKTOP_SITE, false, "main", ""},
    {"desktop_ui_state", CAPABILITY_DESKTOP_SHELL, true, "main", ""},
    {"desktop_ui_state", CAPABILITY_DESKTOP_SITE, false, "main", ""},
    {"launcher_component", CAPABILITY_DESKTOP_SHELL, true, "main", ""},
    {"launcher_component", CAPABILITY_DESKTOP_SITE, false, "main", ""},
    {"launcher_engine", CAPABILITY_LAUNCHER_LOCAL, true, "", "vessmark-client"},
    {"launcher_surface", CAPABILITY_DESKTOP_SHELL, true, "main", ""},
    {"launcher_surface", CAPABILITY_DESKTOP_SITE, false, "main", ""},
    {"open_external", CAPABILITY_DESKTOP_SITE, false, "main", ""},
    {EVENT_LISTEN_COMMAND, CAPABILITY_LAUNCHER_LOCAL, true, "", "vessmark-client"},
    {EVENT_UNLISTEN_COMMAND, CAPABILITY_LAUNCHER_LOCAL, true, "", "vessmark-client"},
    {"retry_connection", CAPABILITY_DESKTOP_SHELL, true, "main", ""},
    {"retry_connection", CAPABILITY_DESKTOP_SITE, false, "main", ""},
    {"take_pending_navigation", CAPABILITY_DESKTOP_SITE, false, "main", ""},
};

}  // namespace

std::string command_not_allowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Result<LabelPattern> LabelPattern::parse(std::string_view glob) {
  if (!valid_glob(glob)) return make_error("invalid label pattern " + std::string(glob));
  LabelPattern pattern;
  pattern.glob_ = std::string(glob);
  return pattern;
}

bool LabelPattern::matches(std::string_view label) const { return glob_match(glob_, label); }

bool grant_matches(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label,
                   const CallingDocument& document) {
  bool context = false;
  if (grant.context.local) {
    context = document.local;
  } else {
    context = !document.local && document.url && grant.context.pattern && grant.context.pattern->test(*document.url);
  }
  if (!context) return false;
  const auto any = [](const std::vector<LabelPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const LabelPattern& p) { return p.matches(label); });
  };
  return any(grant.webviews, webview_label) || any(grant.windows, window_label);
}

std::string permission_identifier(bool allow, std::string_view command) {
  std::string out = allow ? "allow-" : "deny-";
  for (char c : command) out += c == '_' ? '-' : c;
  return out;
}

PermissionManifest app_permission_manifest() {
  PermissionManifest manifest;
  manifest.name = "__app__";
  for (std::string_view command : APP_COMMANDS) {
    manifest.permissions.push_back({permission_identifier(true, command), {std::string(command)}, {}});
    manifest.permissions.push_back({permission_identifier(false, command), {}, {std::string(command)}});
  }
  return manifest;
}

std::optional<std::vector<const CommandGrant*>> CommandAuthority::resolve_command_access(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const CallingDocument& document) const {
  if (auto it = denied.find(command); it != denied.end())
    for (const CommandGrant& grant : it->second)
      if (grant_matches(grant, window_label, webview_label, document)) return std::nullopt;
  auto it = allowed.find(command);
  if (it == allowed.end()) return std::nullopt;
  std::vector<const CommandGrant*> matching;
  for (const CommandGrant& grant : it->second)
    if (grant_matches(grant, window_label, webview_label, document)) matching.push_back(&grant);
  if (matching.empty()) return std::nullopt;
  return matching;
}

Result<std::vector<const CommandGrant*>> CommandAuthority::check(std::string_view command,
                                                                 std::string_view window_label,
                                                                 std::string_view webview_label,
                                                                 const CallingDocument& document) const {
  auto grants = resolve_command_access(command, window_label, webview_label, document);
  if (!grants) return make_error(command_not_allowed(command));
  return std::move(*grants);
}

std::string site_url_pattern(std::string_view site_origin) { return std::string(site_origin) + "/*"; }

Result<CommandAuthority> build_command_authority(std::string_view site_origin) {
  CommandAuthority authority;
  const std::string pattern_text = site_url_pattern(site_origin);
  VM_TRY_ASSIGN(url::UrlPattern site_pattern, url::UrlPattern::parse(pattern_text));
  auto shared_pattern = std::make_shared<const url::UrlPattern>(std::move(site_pattern));
  for (const GrantRow& row : kGrantRows) {
    CommandGrant grant;
    grant.capability = std::string(row.capability);
    if (!row.window.empty()) {
      VM_TRY_ASSIGN(LabelPattern window, LabelPattern::parse(row.window));
      grant.windows.push_back(std::move(window));
    }
    if (!row.webview.empty()) {
      VM_TRY_ASSIGN(LabelPattern webview, LabelPattern::parse(row.webview));
      grant.webviews.push_back(std::move(webview));
    }
    grant.context.local = row.local;
    if (!row.local) {
      grant.context.pattern = shared_pattern;
      grant.context.pattern_text = pattern_text;
    }
    authority.allowed[std::string(row.command)].push_back(std::move(grant));
  }
  authority.manifests.push_back(app_permission_manifest());
  return authority;
}

}  // namespace vessmark::config
