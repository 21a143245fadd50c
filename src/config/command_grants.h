#pragma once
// Which page may call which command. Every call through the page bridge is
// held against these grants before it reaches a handler; a call that no grant
// admits is refused with "Command {} not allowed by ACL". The table is built
// into the program and never changes.
//
//   const CommandAuthority& authority = context.authority;
//   auto grants = authority.resolve_command_access(
//       "desktop_control", "main", "main", framework::CallingDocument{false, document_url});
//   if (!grants) reply_error(command_not_allowed(name));
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/command_set.h"
#include "framework/context.h"
#include "url/pattern.h"
#include "url/url.h"

namespace vessmark::config {

inline constexpr std::string_view COMMAND_NOT_ALLOWED = "Command {} not allowed by ACL";
// "Command {} not allowed by ACL" with the command's name as received.
std::string command_not_allowed(std::string_view command);

// A glob over window and webview labels: "*" any run, "?" one character,
// "[abc]" / "[a-z]" / "[!a]" one character of (not of) a set.
class LabelPattern {
 public:
  static Result<LabelPattern> parse(std::string_view glob);
  bool matches(std::string_view label) const;
  const std::string& text() const { return glob_; }

 private:
  std::string glob_;
};

struct GrantContext {
  bool local = true;
  std::shared_ptr<const url::UrlPattern> pattern;  // remote grants only
  std::string pattern_text;
};

struct CommandGrant {
  std::string capability;  // the capability the grant comes from
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  GrantContext context;
  // No grant of this application carries a scope.
};

// The calling document as the grants see it: local, or remote with its URL
// (none when the URL does not parse; such a document matches no grant).
struct GrantDocument {
  bool local = false;
  std::optional<url::Url> url;

  static GrantDocument of(const framework::CallingDocument& document);
};

// Whether one grant admits a call: the context matches (local with local, a
// remote document whose URL the grant's pattern accepts), and the webview's
// label matches one of the webview patterns or, failing that, its window's
// label one of the window patterns.
bool grant_matches(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label,
                   const GrantDocument& document);

struct Permission {
  std::string identifier;  // "allow-desktop-control"
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct PermissionManifest {
  std::string name;
  std::vector<Permission> permissions;
};

// "allow-" / "deny-" followed by the command with every "_" as "-".
std::string permission_identifier(bool allow, std::string_view command);

// The application's manifest: an allowing and a denying permission per
// command of the application (the event service's operations have none).
PermissionManifest app_permission_manifest(std::span<const CommandDeclaration> commands = kCommandSet);

// The grants behind the framework's command-authority hook: the framework
// asks it about every incoming call.
class CommandAuthority final : public framework::CommandAuthority {
 public:
  // Grants by command name, each list in table order.
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::vector<PermissionManifest> manifests;

  // The grants that admit the call, in table order; none when the call is
  // refused (a denied grant matches, the command has no grant at all, or none
  // of its grants match).
  std::optional<std::vector<const CommandGrant*>> resolve_command_access(std::string_view command,
                                                                         std::string_view window_label,
                                                                         std::string_view webview_label,
                                                                         const framework::CallingDocument& document) const;

  // The framework's hook: the same check, the grants described.
  std::optional<std::vector<framework::MatchedGrant>> resolve_command_access(
      const framework::AccessRequest& request) const override;

  // resolve_command_access as a result: the refusal carries its text.
  Result<std::vector<const CommandGrant*>> check(std::string_view command, std::string_view window_label,
                                                 std::string_view webview_label,
                                                 const framework::CallingDocument& document) const;
};

// The site's pattern: the site origin followed by "/*".
std::string site_url_pattern(std::string_view site_origin);

// The table of this application for the site at `site_origin`: the grants
// of each declared command's callers, no denied grants.
Result<CommandAuthority> build_command_authority(std::string_view site_origin,
                                                 std::span<const CommandDeclaration> commands = kCommandSet);

}  // namespace vessmark::config
