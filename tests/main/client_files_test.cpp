/*
 * Checks how a manifest becomes the set of client file paths, and how one request is matched
 * against that set and a store. serve_client_request receives the method, URL, site origin, set
 * and a lookup callback. It returns a 200 response built from the stored bytes only for a GET of
 * an exactly listed path on the origin; otherwise it returns nothing and the request goes to the
 * network. The fixture records each key handed to lookup, so a request refused before the store
 * can be told apart from one the store could not answer.
 */
#include "main/client_files.h"

#include <gtest/gtest.h>

#include <map>

namespace vessmark::desktop {
namespace {

const url::Url& site() {
  // Parsed once on first use; value() is safe only because the literal is a valid URL.
  static const url::Url url = url::parse("https://thevessmark.com/").value();
  return url;
}

// Four listed paths; their sizes play no part in the set, which holds only the keys of "files".
constexpr std::string_view kManifest = R"({"buildId":"b1","files":{
  "/_next/static/chunks/app.js":{"size":3},
  "/_next/static/css/site.css":{"size":3},
  "/_next/static/chunks/app.js.map":{"size":3},
  "/_next/static/media/Font.woff2":{"size":3}
},"bytes":9})";

// A store that holds only its exact keys.
class ClientFiles : public ::testing::Test {
 protected:
  ClientFileSet files = client_files_from_manifest(kManifest);
  // The store has no entry for the listed font, so one listed path cannot be answered by the
  // lookup.
  std::map<std::string, StoredFile, std::less<>> store{
      {"client/_next/static/chunks/app.js", {{'a', '(', ')'}, "text/javascript"}},
      {"client/_next/static/css/site.css", {{'b', '{', '}'}, "text/css"}},
      {"client/_next/static/chunks/app.js.map", {{'{', '}'}, "application/json"}},
  };
  std::vector<std::string> looked_up;
  // std::less<> in the map lets find take the string_view without first building a std::string.
  StoreLookup lookup = [this](std::string_view key) -> std::optional<StoredFile> {
    looked_up.emplace_back(key);
    auto it = store.find(key);
    if (it == store.end()) return std::nullopt;
    return it->second;
  };
};

TEST_F(ClientFiles, ManifestKeys) {
  EXPECT_EQ(files.size(), 4u);
  EXPECT_TRUE(files.contains("/_next/static/css/site.css"));
  // Anything other than one JSON object with a "files" object yields an empty set: empty text,
  // non-JSON, arrays, null, and trailing text after a valid object.
  const char* empty_ones[] = {"", "not json", "[]", R"({"files":[]})", R"({"files":null})", R"({"other":{}})",
                              "{\"files\":{\"/a\":1}} x"};
  for (const char* manifest : empty_ones) {
    SCOPED_TRACE(manifest);
    EXPECT_TRUE(client_files_from_manifest(manifest).empty());
  }
}

TEST_F(ClientFiles, RequestTable) {
  struct Case {
    const char* method;
    const char* uri;
    const char* key;  // empty: left to the network
  };
  // A row is served only for uppercase GET over https on the exact host, with no port or :443, no
  // user info and no fragment (not even an empty "#"). The path must match a listed one exactly,
  // case included; a query is ignored. The store key is "client" plus the path. The .map file is
  // refused although it is listed and stored.
  const Case cases[] = {
      {"GET", "https://thevessmark.com/_next/static/chunks/app.js", "client/_next/static/chunks/app.js"},
      {"GET", "https://thevessmark.com/_next/static/chunks/app.js?dpl=abc", "client/_next/static/chunks/app.js"},
      {"GET", "https://thevessmark.com:443/_next/static/css/site.css", "client/_next/static/css/site.css"},
      {"GET", "https://thevessmark.com/_next/static/chunks/app.js#x", ""},
      {"GET", "https://thevessmark.com/_next/static/chunks/app.js#", ""},
      {"HEAD", "https://thevessmark.com/_next/static/chunks/app.js", ""},
      {"POST", "https://thevessmark.com/_next/static/chunks/app.js", ""},
      {"get", "https://thevessmark.com/_next/static/chunks/app.js", ""},
      {"GET", "https://thevessmark.com/_next/static/chunks/other.js", ""},
      {"GET", "https://thevessmark.com/_next/static/chunks/APP.js", ""},
      {"GET", "https://thevessmark.com/_next/static/chunks/app.js.map", ""},
      {"GET", "https://thevessmark.com/_next/static", ""},
      {"GET", "https://thevessmark.com/_next/static/", ""},
      {"GET", "http://thevessmark.com/_next/static/chunks/app.js", ""},
      {"GET", "https://www.thevessmark.com/_next/static/chunks/app.js", ""},
      {"GET", "https://thevessmark.com:8443/_next/static/chunks/app.js", ""},
      {"GET", "https://u:p@thevessmark.com/_next/static/chunks/app.js", ""},
      {"GET", "not a url", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.uri);
    looked_up.clear();
    auto response = serve_client_request(c.method, c.uri, site(), files, lookup);
    if (*c.key) {
      ASSERT_TRUE(response.has_value());
      EXPECT_EQ(looked_up, std::vector<std::string>{c.key});
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(response->reason, "OK");
      EXPECT_EQ(response->body, store.at(c.key).bytes);
      // The headers are one CRLF-terminated string, with a year-long immutable cache and nosniff.
      EXPECT_EQ(response->headers, "Content-Type: " + store.at(c.key).mime_type +
                                       "\r\nCache-Control: public, max-age=31536000, immutable\r\n"
                                       "X-Content-Type-Options: nosniff\r\n");
    } else {
      EXPECT_FALSE(response.has_value());
      EXPECT_TRUE(looked_up.empty());
    }
  }
}

TEST_F(ClientFiles, ListedFileMissingFromTheStoreGoesToTheNetwork) {
  EXPECT_FALSE(serve_client_request("GET", "https://thevessmark.com/_next/static/media/Font.woff2", site(), files,
                                    lookup)
                   .has_value());
  // The listed font is looked up exactly once under its key, then left to the network when the
  // store lacks it.
  EXPECT_EQ(looked_up, std::vector<std::string>{"client/_next/static/media/Font.woff2"});
}

TEST_F(ClientFiles, EmptySetServesNothing) {
  EXPECT_FALSE(serve_client_request("GET", "https://thevessmark.com/_next/static/chunks/app.js", site(), {},
                                    lookup)
                   .has_value());
  // The filter is the origin without its trailing slash plus the static prefix, and does not
  // depend on the set.
  EXPECT_EQ(client_request_filter(site()), "https://thevessmark.com/_next/static/*");
}

}  // namespace
}  // namespace vessmark::desktop
