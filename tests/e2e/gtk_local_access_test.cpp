#include "platform/gtk/local_access.h"

#include <gtest/gtest.h>

namespace vessmark::platform::gtk {
namespace {

constexpr const char* kOrigin = "vessmark://localhost";

struct AccessCase {
  const char* name;
  const char* request;
  const char* document;
  const char* allowed_target;
  bool answered;
};

class LocalAccess : public ::testing::TestWithParam<AccessCase> {};

TEST_P(LocalAccess, OnlyTheApplicationsOwnDocumentsGetLocalFiles) {
  const auto& c = GetParam();
  // Every row passes the same origin; only the request, the document and the allowed target vary,
  // and the bool must match exactly.
  EXPECT_EQ(local_request_allowed(kOrigin, c.request, c.document, c.allowed_target), c.answered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalAccess,
    ::testing::Values(
        // The shell page and what it loads; the launcher page and what it loads.
        AccessCase{"ShellDocumentItself", "vessmark://localhost/index.html?state=offline", "https://site.example/",
                   "vessmark://localhost/index.html?state=offline", true},
        AccessCase{"DocumentWithoutItsFragment", "vessmark://localhost/index.html", "",
                   "vessmark://localhost/index.html#top", true},
        AccessCase{"ShellSubresource", "vessmark://localhost/shell.js", "vessmark://localhost/index.html", "", true},
        AccessCase{"LauncherSubresource", "vessmark://localhost/launcher/app.js",
                   "vessmark://localhost/launcher/index.html", "vessmark://localhost/launcher/index.html", true},
        // A site page, whatever it asks for.
        AccessCase{"SitePageFetch", "vessmark://localhost/launcher/app.js", "https://site.example/",
                   "https://site.example/", false},
        AccessCase{"SitePageAsksForTheAllowedDocumentWithAnotherQuery", "vessmark://localhost/index.html?x",
                   "https://site.example/", "vessmark://localhost/index.html", false},
        AccessCase{"SiteBlobDocument", "vessmark://localhost/icon.png", "blob:https://site.example/1", "", false},
        AccessCase{"LocalBlobDocument", "vessmark://localhost/icon.png", "blob:vessmark://localhost/1", "", false},
        AccessCase{"LookalikeHost", "vessmark://localhost/icon.png", "vessmark://localhost.example/", "", false},
        AccessCase{"NoDocumentYet", "vessmark://localhost/icon.png", "", "", false},
        AccessCase{"AnotherOriginRequested", "vessmark://client/_next/static/a.js", "vessmark://localhost/index.html",
                   "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessmark::platform::gtk
