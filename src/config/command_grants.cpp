/*
 * Turns command declarations into access grants and answers whether a call may run.
 * build_command_authority expands each declaration into one grant per allowed caller kind, parses
 * its label globs and one site URL pattern shared by all remote grants, and files the grants under
 * the command in allowed, then adds a permission manifest. resolve_command_access first rejects
 * the call if any denied grant matches, then returns the allowed grants whose document context and
 * labels match. check turns an empty answer into the ACL error.
 */
#include "config/command_grants.h"

#include <algorithm>

#include "config/built_in_config.h"
#include "framework/window_definition.h"

namespace vessmark::config {
namespace {

// Matches `glob` against `text` from the given positions; `*` backtracks to
// the last star only, which is enough for globs without path separators.
bool glob_match(std::string_view glob, std::string_view text) {
  // star is the last "*" seen and star_text the text position just after what that star currently
  // absorbs; each later mismatch makes the star absorb one more character.
  std::size_t g = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  const auto class_match = [&](std::size_t& at, char c) -> bool {
    // `at` points at '['; on return it points behind ']'.
    std::size_t i = at + 1;
    bool negate = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
    if (negate) ++i;
    bool found = false;
    bool first = true;
    // The first character after "[" or its negation is taken literally even if it is "]", so
    // "[]a]" matches "]" or "a".
    while (i < glob.size() && (glob[i] != ']' || first)) {
      first = false;
      char low = glob[i];
      char high = low;
      // A "-" between two characters makes an inclusive range, so "[a-c]" takes "b"; a "-" right
      // before "]" stays literal.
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
    // Without an earlier star a mismatch is final; with one, e.g. "*b" against "abb", the match
    // retries from after the star with one more text character absorbed, and succeeds on the last
    // "b".
    if (star == std::string_view::npos) return false;
    g = star + 1;
    t = ++star_text;
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  // Trailing "*" were skipped just above, so any other glob left over means the text ended too
  // early.
  return g == glob.size();
}

// Only checks that every "[" has a "]" at least two places on, mirroring class_match's literal
// first member: "[a]" and "[]]" pass, while "[]" and "[a" fail.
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

// The grants of a command set: per command the shell page's, then the
// site's, then the launcher page's.
std::vector<GrantRow> grant_rows(std::span<const CommandDeclaration> commands) {
  std::vector<GrantRow> rows;
  for (const CommandDeclaration& row : commands) {
    // Shell page and site grants are bound to the main window's label, while launcher grants are
    // bound to the launcher webview's label.
    if (row.callers.shell_page) rows.push_back({row.name, CAPABILITY_DESKTOP_SHELL, true, framework::kMainWindowLabel, ""});
    if (row.callers.site) rows.push_back({row.name, CAPABILITY_DESKTOP_SITE, false, framework::kMainWindowLabel, ""});
    if (row.callers.launcher_page)
      rows.push_back({row.name, CAPABILITY_LAUNCHER_LOCAL, true, "", LAUNCHER_VIEW_LABEL});
  }
  return rows;
}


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

GrantDocument GrantDocument::of(const framework::CallingDocument& document) {
  GrantDocument out{document.local, std::nullopt};
  // A remote URL that does not parse leaves url empty, so no remote grant can match that document.
  if (!document.local)
    if (Result<url::Url> parsed = url::parse(document.url); parsed.ok()) out.url = std::move(*parsed);
  return out;
}

bool grant_matches(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label,
                   const GrantDocument& document) {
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
  // A grant with no window or webview patterns matches no caller; shell and site grants match by
  // window label, and launcher grants match by webview label.
  return any(grant.webviews, webview_label) || any(grant.windows, window_label);
}

std::string permission_identifier(bool allow, std::string_view command) {
  std::string out = allow ? "allow-" : "deny-";
  // "open_url" gives "allow-open-url" or "deny-open-url".
  for (char c : command) out += c == '_' ? '-' : c;
  return out;
}

PermissionManifest app_permission_manifest(std::span<const CommandDeclaration> commands) {
  PermissionManifest manifest;
  manifest.name = "__app__";
  for (const CommandDeclaration& row : commands) {
    // Commands of the events subsystem get no entries; every other command gets an allow entry
    // naming it in the first command list and a deny entry naming it in the second.
    if (row.subsystem == CommandSubsystem::events) continue;
    const std::string_view command = row.name;
    manifest.permissions.push_back({permission_identifier(true, command), {std::string(command)}, {}});
    manifest.permissions.push_back({permission_identifier(false, command), {}, {std::string(command)}});
  }
  return manifest;
}

std::optional<std::vector<const CommandGrant*>> CommandAuthority::resolve_command_access(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const framework::CallingDocument& calling) const {
  const GrantDocument document = GrantDocument::of(calling);
  // A matching denied grant wins over any allowed one; build_command_authority adds nothing to
  // denied.
  if (auto it = denied.find(command); it != denied.end())
    for (const CommandGrant& grant : it->second)
      if (grant_matches(grant, window_label, webview_label, document)) return std::nullopt;
  auto it = allowed.find(command);
  if (it == allowed.end()) return std::nullopt;
  // The pointers point into allowed, so they stay valid only while the authority is unchanged.
  std::vector<const CommandGrant*> matching;
  for (const CommandGrant& grant : it->second)
    if (grant_matches(grant, window_label, webview_label, document)) matching.push_back(&grant);
  if (matching.empty()) return std::nullopt;
  return matching;
}

Result<std::vector<const CommandGrant*>> CommandAuthority::check(std::string_view command,
                                                                 std::string_view window_label,
                                                                 std::string_view webview_label,
                                                                 const framework::CallingDocument& document) const {
  auto grants = resolve_command_access(command, window_label, webview_label, document);
  if (!grants) return make_error(command_not_allowed(command));
  return std::move(*grants);
}

namespace {

std::string describe(const CommandGrant& grant) {
  std::string out = grant.context.local ? "local" : "remote " + grant.context.pattern_text;
  for (const LabelPattern& window : grant.windows) out += ", window " + window.text();
  for (const LabelPattern& webview : grant.webviews) out += ", webview " + webview.text();
  return out;
}

}  // namespace

std::optional<std::vector<framework::MatchedGrant>> CommandAuthority::resolve_command_access(
    const framework::AccessRequest& request) const {
  auto grants = resolve_command_access(request.command, request.window_label, request.webview_label, request.document);
  if (!grants) return std::nullopt;
  std::vector<framework::MatchedGrant> out;
  for (const CommandGrant* grant : *grants) out.push_back({grant->capability, describe(*grant)});
  return out;
}

std::string site_url_pattern(std::string_view site_origin) { return std::string(site_origin) + "/*"; }

Result<CommandAuthority> build_command_authority(std::string_view site_origin,
                                                 std::span<const CommandDeclaration> commands) {
  CommandAuthority authority;
  const std::string pattern_text = site_url_pattern(site_origin);
  // The pattern is parsed once and shared by every remote grant through shared_pattern.
  VM_TRY_ASSIGN(url::UrlPattern site_pattern, url::UrlPattern::parse(pattern_text));
  auto shared_pattern = std::make_shared<const url::UrlPattern>(std::move(site_pattern));
  for (const GrantRow& row : grant_rows(commands)) {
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
    // Grants are appended in grant_rows order, so a command open to all three callers holds its
    // shell, site and launcher grants in that order.
    authority.allowed[std::string(row.command)].push_back(std::move(grant));
  }
  authority.manifests.push_back(app_permission_manifest(commands));
  return authority;
}

}  // namespace vessmark::config
