#pragma once
// Command authorities for tests: admit what a predicate holds for, every
// call, or a few commands from pages of the local origin.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/context.h"

namespace vessmark::testing {

// Admits the calls that `admit` holds for, each with the one grant `grant`.
class FnAuthority : public framework::CommandAuthority {
 public:
  using Fn = std::function<bool(const framework::AccessRequest&)>;
  explicit FnAuthority(Fn admit, framework::MatchedGrant grant = {"test", "admit"})
      : admit_(std::move(admit)), grant_(std::move(grant)) {}
  std::optional<std::vector<framework::MatchedGrant>> resolve_command_access(
      const framework::AccessRequest& request) const override {
    if (!admit_(request)) return std::nullopt;
    return std::vector<framework::MatchedGrant>{grant_};
  }

 private:
  Fn admit_;
  framework::MatchedGrant grant_;
};

inline std::shared_ptr<framework::CommandAuthority> admit_all() {
  return std::make_shared<FnAuthority>([](const framework::AccessRequest&) { return true; });
}

// Admits `commands` from documents of the local origin, and nothing else.
inline std::shared_ptr<framework::CommandAuthority> admit_local(std::set<std::string, std::less<>> commands,
                                                                framework::MatchedGrant grant) {
  return std::make_shared<FnAuthority>(
      [commands = std::move(commands)](const framework::AccessRequest& request) {
        return request.document.local && commands.contains(request.command);
      },
      std::move(grant));
}

}  // namespace vessmark::testing
