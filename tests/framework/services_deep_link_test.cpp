/*
 * Checks deep-link detection and the DeepLink service. configured_schemes reads the list at
 * deep-link.desktop.schemes in the service config, lowercases it and keeps only non-empty strings.
 * deep_link_of accepts a command line only when it is the program plus exactly one URL with one of
 * those schemes, and returns it with a lowercased scheme. The service applies that rule to its
 * first-start arguments to fill current(). handle_cli applies it to a later command line,
 * replacing current and firing kNewUrlEvent before returning, or returns false and changes nothing
 * when there is no link.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/services/deep_link.h"
#include "headless_app.h"

namespace vessmark::framework::services {
namespace {

using testing::HeadlessApp;

// Builds the config shape configured_schemes reads: deep-link, then desktop, then schemes.
OrderedJson deep_link_service_config(std::vector<std::string> schemes) {
  OrderedJson config = OrderedJson::object();
  config["deep-link"] = {{"desktop", {{"schemes", schemes}}}};
  return config;
}

struct ArgvCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> link;
};

TEST(DeepLinkRule, OnlyASingleUrlOfAConfiguredSchemeIsALink) {
  const std::vector<std::string> schemes = configured_schemes(deep_link_service_config({"thevessmark"}));
  // The href keeps host and path as written, but the scheme is lowercased and a space is
  // percent-encoded. Any extra argument, even a flag, means there is no link.
  const ArgvCase cases[] = {
      {"route link", {"app", "thevessmark://user/abc"}, "thevessmark://user/abc"},
      {"upper-case scheme", {"app", "THEVESSMARK://user/abc"}, "thevessmark://user/abc"},
      {"mixed-case scheme keeps the host as written",
       {"app", "TheVessmark://desktop-login/Xy_-"},
       "thevessmark://desktop-login/Xy_-"},
      {"serialized form", {"app", "thevessmark://post/a b"}, "thevessmark://post/a%20b"},
      {"scheme only", {"app", "thevessmark:"}, "thevessmark:"},
      {"other scheme", {"app", "https://thevessmark.example/u/abc"}, std::nullopt},
      {"scheme with a suffix", {"app", "thevessmarks://user/abc"}, std::nullopt},
      {"scheme as a prefix", {"app", "thevessmar://user/abc"}, std::nullopt},
      {"two links", {"app", "thevessmark://user/a", "thevessmark://user/b"}, std::nullopt},
      {"flag before the link", {"app", "--flag", "thevessmark://user/a"}, std::nullopt},
      {"link before a flag", {"app", "thevessmark://user/a", "--flag"}, std::nullopt},
      {"no argument", {"app"}, std::nullopt},
      {"empty command line", {}, std::nullopt},
      {"not a URL", {"app", "thevessmark"}, std::nullopt},
      {"relative text", {"app", "/user/abc"}, std::nullopt},
      {"empty argument", {"app", ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto link = deep_link_of(c.args, schemes);
    EXPECT_EQ(link ? std::optional(link->href()) : std::nullopt, c.link) << c.name;
  }
}

TEST(DeepLinkRule, SchemesComeFromTheConfiguration) {
  struct Case {
    const char* name;
    OrderedJson service_config;
    std::vector<std::string> schemes;
  };
  // Schemes placed directly under deep-link, or given as a single string, yield none. Inside a
  // list, numbers and empty strings are dropped.
  const Case cases[] = {
      {"one scheme", deep_link_service_config({"thevessmark"}), {"thevessmark"}},
      {"written in capitals", deep_link_service_config({"TheVessmark"}), {"thevessmark"}},
      {"two schemes", deep_link_service_config({"a", "b"}), {"a", "b"}},
      {"no entry", OrderedJson::object(), {}},
      {"entry of another shape", {{"deep-link", {{"schemes", {"thevessmark"}}}}}, {}},
      {"schemes not a list", {{"deep-link", {{"desktop", {{"schemes", "thevessmark"}}}}}}, {}},
      {"non-text entries skipped", {{"deep-link", {{"desktop", {{"schemes", {1, "x", ""}}}}}}},
       {"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(configured_schemes(c.service_config), c.schemes) << c.name;
  auto none = configured_schemes(OrderedJson::object());
  // With no configured scheme, nothing counts as a link.
  EXPECT_FALSE(deep_link_of({"app", "thevessmark://user/a"}, none).has_value());
}

class DeepLinkService : public ::testing::Test {
 protected:
  // Registers the service with the given arguments as its first-start command line, starts the app
  // with the deep-link config, and returns the app's instance of the service.
  DeepLink* start(std::vector<std::string> args) {
    Builder builder;
    builder.service(std::make_unique<DeepLink>(std::move(args)));
    Context context;
    context.identifier = "org.example.deep-link";
    context.service_config = deep_link_service_config({"thevessmark"});
    harness_.start(std::move(builder), std::move(context));
    return harness_.app->service<DeepLink>();
  }
  App& app() { return *harness_.app; }
  HeadlessApp harness_;
};

TEST_F(DeepLinkService, FirstStartLinkIsCurrent) {
  DeepLink* links = start({"app", "THEVESSMARK://user/Abc"});
  ASSERT_NE(links, nullptr);
  // current() holds the link with its scheme lowercased and the rest, such as Abc, unchanged.
  EXPECT_EQ(links->current(), std::vector<std::string>{"thevessmark://user/Abc"});
}

TEST_F(DeepLinkService, FirstStartWithoutALinkHasNone) {
  // Two links do not count as a link, so current() starts empty.
  DeepLink* links = start({"app", "thevessmark://user/a", "thevessmark://user/b"});
  EXPECT_TRUE(links->current().empty());
}

TEST_F(DeepLinkService, LaterLinkReplacesCurrentAndReachesListenersBeforeTheCallReturns) {
  DeepLink* links = start({"app", "thevessmark://user/first"});
  std::vector<std::string> order;
  app().listen(std::string(kNewUrlEvent), [&](const OrderedJson& payload) {
    order.push_back("listener " + payload.dump());
  });
  // handle_cli runs on the app loop. The recorded order shows the listener ran before handle_cli
  // returned, with a one-element list as payload.
  auto handled = app().loop().call([&]() -> Result<bool> {
    bool carried = links->handle_cli(app(), {"/usr/bin/app", "thevessmark://post/9"});
    order.push_back("returned");
    return carried;
  });
  ASSERT_TRUE(handled.ok());
  EXPECT_TRUE(handled.value());
  EXPECT_EQ(order, (std::vector<std::string>{R"(listener ["thevessmark://post/9"])", "returned"}));
  EXPECT_EQ(links->current(), std::vector<std::string>{"thevessmark://post/9"});
}

TEST_F(DeepLinkService, CommandLineWithoutALinkChangesNothing) {
  DeepLink* links = start({"app", "thevessmark://user/first"});
  int events = 0;
  app().listen(std::string(kNewUrlEvent), [&](const OrderedJson&) { ++events; });
  // Covers no link, another scheme and two links. Each returns false, fires no event and keeps the
  // first link as current.
  const std::vector<std::vector<std::string>> lines = {
      {"app"},
      {"app", "https://example.org/"},
      {"app", "thevessmark://user/a", "thevessmark://user/b"},
  };
  for (const auto& line : lines) {
    auto handled = app().loop().call([&]() -> Result<bool> { return links->handle_cli(app(), line); });
    ASSERT_TRUE(handled.ok());
    EXPECT_FALSE(handled.value());
  }
  EXPECT_EQ(events, 0);
  EXPECT_EQ(links->current(), std::vector<std::string>{"thevessmark://user/first"});
}

}  // namespace
}  // namespace vessmark::framework::services
