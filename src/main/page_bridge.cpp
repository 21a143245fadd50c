#include "main/page_bridge.h"

#include <string>

#include "config/command_set.h"

namespace vessmark::desktop {

namespace {

constexpr std::string_view kScript =
#include "page_bridge.js.inc"
    ;

void fill(std::string& script, std::string_view placeholder, std::string_view value) {
  script.replace(script.find(placeholder), placeholder.size(), value);
}

// The script (page_bridge.js) with the runtime name and the site's allow
// list: every command whose grants admit the site's documents.
std::string build_script() {
  std::string list;
  for (const config::CommandDeclaration& row : config::kCommandSet) {
    if (!row.callers.site) continue;
    if (!list.empty()) list += ", ";
    list += '"' + std::string(row.name) + '"';
  }
  std::string script(kScript);
  fill(script, "\"@SITE_COMMANDS@\"", list);
  fill(script, "@DESKTOP_RUNTIME_NAME@", kDesktopRuntimeName);
  return script;
}

}  // namespace

std::string_view page_bridge_script() {
  static const std::string script = build_script();
  return script;
}

}  // namespace vessmark::desktop
