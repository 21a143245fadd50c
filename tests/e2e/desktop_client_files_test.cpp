// The application itself under Xvfb against the stand-in site: the site's
// client files that the application carries are answered from its store,
// everything else under /_next/static/ comes from the site.
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

// One script of the stand-in site's page (site/server.mjs lists the same).
struct ClientFileCase {
  const char* src;
  // The chunk that the store's copy records as loaded; nullptr: the file
  // must come from the site.
  const char* store_chunk;
};

bool holds(const Json& list, const std::string& value) {
  return list.is_array() && std::find(list.begin(), list.end(), value) != list.end();
}

TEST(ClientFiles, ListedFilesComeFromTheStore) {
  const ClientFileCase cases[] = {
      {"/_next/static/chunks/main-app-8e0d51c3aa27.js", "main-app"},
      // A query (a deployment parameter) does not change the file.
      {"/_next/static/chunks/webpack-4f1c2a9e7b3d.js?dpl=7", "webpack"},
      // A fragment does: such a request goes to the site.
      {"/_next/static/chunks/page-02b7f6d94c18.js#x", nullptr},
      // Not in the manifest.
      {"/_next/static/chunks/missing-0000.js", nullptr},
  };
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  auto page = site.wait_for(is_page_at(site_url("/")), kLoadTimeout);
  ASSERT_TRUE(page) << site.describe() << app.output();
  EXPECT_EQ((*page)["client"], "ready") << page->dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    std::string src = c.src;
    std::string request = src.substr(0, src.find('#'));
    bool from_site = !site.find(is_request_for(request)).empty();
    if (c.store_chunk != nullptr) {
      EXPECT_TRUE(holds((*page)["storeChunks"], c.store_chunk)) << page->dump();
      EXPECT_FALSE(holds((*page)["networkFiles"], site_url(src))) << page->dump();
      EXPECT_FALSE(from_site) << site.describe();
    } else {
      EXPECT_TRUE(holds((*page)["networkFiles"], site_url(src))) << page->dump();
      EXPECT_TRUE(from_site) << site.describe();
    }
  }
}

}  // namespace
}  // namespace vessmark::e2e
