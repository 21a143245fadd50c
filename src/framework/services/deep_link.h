#pragma once
// Deep links: URLs of the application's own schemes given on a command line.
//
// A command line carries a deep link only when it is the program path and
// exactly one argument, and that argument parses as a URL whose scheme is one
// of the configured schemes (Context::service_config["deep-link"]["desktop"]
// ["schemes"]; schemes compare without regard to case). Any other command
// line carries none.
//
// `current()` holds the link of the first start. `handle_cli` looks at a later
// command line (a second start, a clicked notification): with a link it
// replaces the current links and emits the application event
// kNewUrlEvent, payload a JSON array of the URL texts, to the native
// listeners; on the loop thread they have run when handle_cli returns.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "framework/app.h"
#include "framework/service.h"
#include "url/url.h"

namespace vessmark::framework::services {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";
inline constexpr std::string_view kDeepLinkServiceName = "deep-link";

// The configured schemes, lower-cased; none when the configuration has none.
std::vector<std::string> configured_schemes(const OrderedJson& service_config);

// The deep link a command line carries, if any.
std::optional<url::Url> deep_link_of(const std::vector<std::string>& args,
                                     const std::vector<std::string>& schemes);

class DeepLink : public Service {
 public:
  // `args`: the command line of this start, the program path first.
  explicit DeepLink(std::vector<std::string> args);

  std::string_view name() const override { return kDeepLinkServiceName; }
  Result<void> on_build(App& app) override;

  // The current deep links (at most one), as URL texts.
  std::vector<std::string> current() const;
  // Returns true when the command line carried a link (and it was emitted).
  bool handle_cli(App& app, const std::vector<std::string>& args);
  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

}  // namespace vessmark::framework::services
