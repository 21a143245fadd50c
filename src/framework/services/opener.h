#pragma once
// Opening URLs outside the application with the system's default handler
// (no shell in between: the backend hands the serialized URL to the
// platform's launcher).
//
// The service also injects a click script into every page: a primary click
// without Meta or Alt on a link whose target is "_blank" (or made with Ctrl or
// Shift held) to an http:, https:, mailto: or tel: URL becomes a call of
// "plugin:opener|open_url". Whether a page may make that call is the command
// authority's decision like for any other command.
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/service.h"

namespace vessmark::framework::services {

inline constexpr std::string_view kOpenerServiceName = "opener";
inline constexpr std::string_view kOpenUrlCommand = "plugin:opener|open_url";

// The schemes the service hands to the system.
bool is_openable_scheme(std::string_view scheme);

class Opener : public Service {
 public:
  explicit Opener(bool click_script = true) : click_script_(click_script) {}

  std::string_view name() const override { return kOpenerServiceName; }
  std::vector<std::string> page_scripts() const override;
  bool on_command(App& app, const Invoke& call) override;

  // Parses `url` and hands its serialization to the system's default handler.
  static Result<void> open_url(const App& app, const std::string& url);

 private:
  bool click_script_;
};

// The click script injected into every page.
std::string_view opener_click_script();

}  // namespace vessmark::framework::services
