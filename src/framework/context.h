#pragma once
// What the configuration hands to the framework when the application is
// built: identity, window definitions, the command authority, the asset
// provider of the local origin and the default window icon.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


#include "base/byte_buffer.h"
#include "base/json.h"
#include "base/result.h"
#include "framework/types.h"
#include "framework/window_definition.h"

namespace vessmark::framework {

// ---- command authority ----------------------------------------------------

// The document a command call came from, as the framework determined it from
// the webview (never from the message).
struct CallingDocument {
  bool local = false;  // a document of the application's local origin
  std::string url;     // the document's URL (for local documents too)
};

struct AccessRequest {
  std::string_view command;
  std::string_view window_label;
  std::string_view webview_label;
  const CallingDocument& document;
};

// A grant that admitted a call; it travels with the call.
struct MatchedGrant {
  std::string capability;   // where the grant comes from
  std::string description;  // for diagnostics
};

// The check every incoming call passes before anything else runs. It is
// called on the loop thread and must be quick and side-effect free. Returns
// the matching grants, or none to refuse the call.
class CommandAuthority {
 public:
  virtual ~CommandAuthority() = default;
  virtual std::optional<std::vector<MatchedGrant>> resolve_command_access(
      const AccessRequest& request) const = 0;
};

// ---- local origin assets ----------------------------------------------------

struct Asset {
  ByteBuffer bytes;
  std::string mime_type;
  std::optional<std::string> content_security_policy;  // HTML pages only
};

// Looks files up for the local origin and for native readers. `path` is the
// part of a request URL after the origin ("/index.html?state=offline") or a
// plain store path ("client/manifest.json"); the provider applies its own
// lookup rules (query and fragment cut, fallbacks). An error means nothing
// was found; the local origin answers it with status 500 and the error text.
// Called on any thread; must be thread-safe.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual Result<Asset> get(std::string_view path) const = 0;
};

// ---- the context ----------------------------------------------------------

struct PackageInfo {
  std::string name;         // "The Vessmark"
  std::string version;      // "0.4.4"
  std::string description;
  std::string crate_name;   // lower-case hyphenated package name
};

struct Context {
  std::string product_name;
  std::string identifier;  // reverse-domain application identifier
  PackageInfo package;
  std::vector<WindowDefinition> windows;
  std::optional<std::string> dev_url;
  std::shared_ptr<const CommandAuthority> authority;  // none: every call is refused
  std::shared_ptr<const AssetProvider> assets;         // none: the local origin answers 404
  std::optional<RgbaImage> default_window_icon;
  // Service configuration by service name ("deep-link" -> {...}).
  OrderedJson service_config = OrderedJson::object();
};

}  // namespace vessmark::framework
