// The site's client files answered from the embedded store on a running
// application (headless backend): what the set-up hands the platform, and how
// each request of the site page is answered.
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "config/embedded_assets.h"
#include "config/framework_context.h"
#include "desktop_app.h"
#include "main/client_store.h"

namespace vessmark::desktop {
namespace {

using testing::DesktopApp;
using Bytes = ByteBuffer;
using Headers = std::vector<std::pair<std::string, std::string>>;

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Four listed paths, of which the store below holds three; gone.js is listed but never stored, and
// the sha256 values are not checked here.
constexpr std::string_view kManifest = R"({"buildId":"b1","bytes":12,"files":{
  "/_next/static/chunks/app.js":{"bytes":3,"sha256":"x"},
  "/_next/static/css/site.css":{"bytes":3,"sha256":"x"},
  "/_next/static/chunks/app.js.map":{"bytes":2,"sha256":"x"},
  "/_next/static/chunks/gone.js":{"bytes":4,"sha256":"x"}
}})";

// A store that answers its exact keys only and counts its reads.
struct FakeStore {
  std::map<std::string, StoredFile, std::less<>> files;
  // Held through a shared_ptr so that copies of FakeStore, and the lambdas of each store it makes,
  // append to one log the test can still read.
  std::shared_ptr<std::vector<std::string>> reads = std::make_shared<std::vector<std::string>>();

  // The files are copied into an immutable snapshot when the store is made, so later edits to
  // files do not reach it. holds checks presence without logging, while each lookup call logs its
  // key.
  ClientFileStore client_store() const {
    auto held = std::make_shared<const std::map<std::string, StoredFile, std::less<>>>(files);
    auto log = reads;
    ClientFileStore store;
    store.holds = [held](std::string_view key) { return held->find(key) != held->end(); };
    store.lookup = [held, log](std::string_view key) -> std::optional<StoredFile> {
      log->emplace_back(key);
      auto it = held->find(key);
      if (it == held->end()) return std::nullopt;
      return it->second;
    };
    return store;
  }
};

FakeStore site_client() {
  FakeStore store;
  // The manifest is stored under its own key alongside the listed files it names.
  store.files = {
      {"client/manifest.json", {bytes_of(kManifest), "application/json"}},
      {"client/_next/static/chunks/app.js", {bytes_of("a()"), "text/javascript"}},
      {"client/_next/static/css/site.css", {bytes_of("b{}"), "text/css"}},
      {"client/_next/static/chunks/app.js.map", {bytes_of("{}"), "application/json"}},
  };
  return store;
}

// The same three headers the other test checks as one string, here as name/value pairs.
Headers served_headers(const std::string& mime) {
  return {{"Content-Type", mime},
          {"Cache-Control", "public, max-age=31536000, immutable"},
          {"X-Content-Type-Options", "nosniff"}};
}

class ClientServing : public ::testing::Test {
 protected:
  void start(const FakeStore& store) {
    // The store must be in the wiring before start, so that the set-up can read the manifest and
    // the files. An ASSERT in a helper ends only the helper, not the calling test.
    shell.wiring.client_store = store.client_store();
    ASSERT_TRUE(shell.start().ok());
  }
  std::optional<framework::LocalResponse> request(const std::string& method, const std::string& url) {
    // Requests are made as from the frame named "main"; an empty optional means no local answer.
    return shell.backend->site_request("main", method, url);
  }
  bool installed() {
    auto ops = shell.backend->operations();
    // The set-up is detected by the backend's recorded operation naming the serve call with the
    // origin.
    return std::find(ops.begin(), ops.end(), "serve_site_files https://thevessmark.com") != ops.end();
  }
  DesktopApp shell;
};

// Only listed paths that the store holds reach the platform, and the origin is passed without a
// trailing slash. gone.js is left out, yet the .map path is handed over even though requests for
// it go unanswered.
TEST_F(ClientServing, TheSetUpHandsThePlatformTheStoredListedFiles) {
  start(site_client());
  ASSERT_TRUE(installed());
  auto files = shell.backend->site_files();
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(files->origin, "https://thevessmark.com");
  // The listed file that the store lacks is left to the network entirely.
  EXPECT_EQ(files->paths, (std::unordered_set<std::string>{"/_next/static/chunks/app.js",
                                                          "/_next/static/css/site.css",
                                                          "/_next/static/chunks/app.js.map"}));
}

TEST_F(ClientServing, RequestTable) {
  FakeStore store = site_client();
  start(store);
  struct Case {
    const char* method;
    const char* url;
    const char* key;  // nullptr: left to the network
  };
  // The manifest itself, a subdomain and the bare prefixes are refused along with the rules the
  // other test covers.
  const Case cases[] = {
      {"GET", "https://thevessmark.com/_next/static/chunks/app.js", "client/_next/static/chunks/app.js"},
      {"GET", "https://thevessmark.com/_next/static/chunks/app.js?dpl=dpl_1", "client/_next/static/chunks/app.js"},
      {"GET", "https://thevessmark.com/_next/static/css/site.css", "client/_next/static/css/site.css"},
      {"GET", "https://thevessmark.com/_next/static/chunks/app.js#top", nullptr},
      {"GET", "https://thevessmark.com/_next/static/chunks/app.js#", nullptr},
      {"HEAD", "https://thevessmark.com/_next/static/chunks/app.js", nullptr},
      {"POST", "https://thevessmark.com/_next/static/chunks/app.js", nullptr},
      {"GET", "https://thevessmark.com/_next/static/chunks/unlisted.js", nullptr},
      {"GET", "https://thevessmark.com/_next/static/chunks/gone.js", nullptr},
      {"GET", "https://thevessmark.com/_next/static/chunks/app.js.map", nullptr},
      {"GET", "https://thevessmark.com/_next/static", nullptr},
      {"GET", "https://thevessmark.com/_next/", nullptr},
      {"GET", "https://cdn.thevessmark.com/_next/static/chunks/app.js", nullptr},
      {"GET", "http://thevessmark.com/_next/static/chunks/app.js", nullptr},
      {"GET", "https://thevessmark.com:8443/_next/static/chunks/app.js", nullptr},
      {"GET", "https://user:pw@thevessmark.com/_next/static/chunks/app.js", nullptr},
      {"GET", "https://thevessmark.com/client/manifest.json", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.url);
    auto response = request(c.method, c.url);
    if (c.key == nullptr) {
      EXPECT_FALSE(response.has_value());
      continue;
    }
    ASSERT_TRUE(response.has_value());
    const StoredFile& file = store.files.at(c.key);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->headers, served_headers(file.mime_type));
    EXPECT_EQ(response->body, file.bytes);
  }
}

TEST_F(ClientServing, AListedFileMissingFromTheStoreIsAskedForByItsKeyOnly) {
  FakeStore store = site_client();
  start(store);
  // Reads made during start are cleared, so only the two requests below are counted.
  store.reads->clear();
  EXPECT_FALSE(request("GET", "https://thevessmark.com/_next/static/chunks/gone.js").has_value());
  // gone.js is refused before the store, since it never reached the platform set, so no read is
  // logged.
  EXPECT_TRUE(store.reads->empty());
  ASSERT_TRUE(request("GET", "https://thevessmark.com/_next/static/chunks/app.js").has_value());
  EXPECT_EQ(*store.reads, std::vector<std::string>{"client/_next/static/chunks/app.js"});
}

TEST_F(ClientServing, NoFilesNoInterception) {
  struct Case {
    const char* name;
    std::optional<std::string> manifest;  // none: no manifest in the store
    bool with_file = true;
  };
  // No serve call may be installed, and no request answered, when the manifest is missing, not
  // JSON or has no "files" object. The same holds when it lists nothing, or when none of its
  // listed files is stored.
  const Case cases[] = {
      {"no manifest", std::nullopt},
      {"not JSON", std::string("<!DOCTYPE html>")},
      {"files not an object", std::string(R"({"files":["/_next/static/chunks/app.js"]})")},
      {"no files", std::string(R"({"buildId":"b","files":{}})")},
      {"listed but none stored", std::string(R"({"files":{"/_next/static/chunks/app.js":{}}})"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStore store;
    if (c.manifest) store.files["client/manifest.json"] = {bytes_of(*c.manifest), "application/json"};
    if (c.with_file) store.files["client/_next/static/chunks/app.js"] = {bytes_of("a()"), "text/javascript"};
    // A fresh application for each row, so one row's set-up cannot leak into the next.
    DesktopApp app;
    app.wiring.client_store = store.client_store();
    ASSERT_TRUE(app.start().ok());
    auto ops = app.backend->operations();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "serve_site_files https://thevessmark.com"), 0);
    EXPECT_FALSE(app.backend->site_request("main", "GET", "https://thevessmark.com/_next/static/chunks/app.js"));
  }
}

TEST(EmbeddedClientStore, AnswersExactKeysOfTheBuiltInStoreOnly) {
  const auto& bundled = config::bundled_assets();
  ClientFileStore store = embedded_client_store(
      std::shared_ptr<const config::EmbeddedAssetTable>(&bundled, [](const config::EmbeddedAssetTable*) {}));
  auto manifest = store.lookup("client/manifest.json");
  ASSERT_TRUE(manifest.has_value());
  ClientFileSet listed = client_files_from_manifest(std::string(manifest->bytes.begin(), manifest->bytes.end()));
  ASSERT_FALSE(listed.empty());
  // Each listed path must be held under "client" plus the path, with bytes equal to the table's
  // entry at "/" plus the key. The MIME type follows the extension.
  for (const std::string& path : listed) {
    SCOPED_TRACE(path);
    std::string key = "client" + path;
    EXPECT_TRUE(store.holds(key));
    auto file = store.lookup(key);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->bytes, bundled.get("/" + key).value());
    if (path.ends_with(".js")) {
      EXPECT_EQ(file->mime_type, "text/javascript");
    } else if (path.ends_with(".css")) {
      EXPECT_EQ(file->mime_type, "text/css");
    } else if (path.ends_with(".woff2")) {
      EXPECT_EQ(file->mime_type, "application/font-woff");
    }
  }
  // The page lookup of the local origin would answer these with the shell
  // page; the client files never do.
  const char* absent[] = {"client/_next/static/chunks/not-built.js", "client/_next/static/chunks",
                          "client/_next/static/chunks/", "client"};
  for (const char* key : absent) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(store.holds(key));
    EXPECT_FALSE(store.lookup(key).has_value());
  }
}

}  // namespace
}  // namespace vessmark::desktop
