// The build-time side of the store: the client manifest's written form, its
// check against the client files (each mismatch fails the build), and the
// folder walk with its exclusions and mounts.
#include "asset_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_folder.h"

namespace vessmark::tools {
namespace {
namespace fs = std::filesystem;

using vessmark::testing::read_text;
using vessmark::testing::TempFolder;
using vessmark::testing::write_text;

// Builds a small client bundle in a temporary folder and writes its manifest with
// make_client_manifest and format_client_manifest. It then checks the manifest back through
// collect_store_files and check_client_manifest, after changing one file or one manifest detail at
// a time. Other tests cover the name order, the rule of one build folder, top-level exclusions and
// mounts, the quoted policy hash, and the embedder program run as a child process. bytes_of turns
// text into the Bytes that the hashing helpers take.
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A frontend folder with a small, consistent client bundle.
class ClientBundle : public ::testing::Test {
 protected:
  // The manifest lists the four files under client, but neither index.html nor manifest.json
  // itself, so its total is 1+4+3+4 = 12 bytes. Build42 is the only folder holding
  // _buildManifest.js, and so it becomes the buildId.
  ClientBundle() {
    write_text(shell_ / "index.html", "<!DOCTYPE html>");
    write_text(shell_ / "client/_next/static/chunks/a.js", "a();");
    write_text(shell_ / "client/_next/static/chunks/B.css", "b{}");
    write_text(shell_ / "client/_next/static/media/f.woff2", "wOF2");
    write_text(shell_ / "client/_next/static/Build42/_buildManifest.js", "m");
    rewrite_manifest();
  }
  // Regenerates client/manifest.json from the current client folder. The ASSERT only returns from
  // this helper, so a failed manifest build skips the write while the calling test goes on.
  void rewrite_manifest() {
    Result<ClientManifest> manifest = make_client_manifest(shell_.path() / "client");
    ASSERT_TRUE(manifest.ok()) << manifest.error().message();
    write_text(shell_ / "client/manifest.json", format_client_manifest(*manifest));
  }
  std::string manifest_text() const {
    return read_text(shell_ / "client/manifest.json");
  }
  // Runs the same two steps as the build: walk the whole shell folder with default options, then
  // hold the collected files against the client/manifest.json among them. A walk error is returned
  // as it is, before any manifest check.
  Result<void> check() const {
    EmbedOptions options;
    options.root = shell_.path();
    Result<std::vector<StoreFile>> files = collect_store_files(options);
    if (!files) return std::move(files).error();
    return check_client_manifest(*files);
  }
  // Only the first match is replaced, which is why the cases that touch "\"bytes\": 4," hit the
  // a.js entry: it is the first entry with 4 bytes in the sorted list. A missing pattern records a
  // failure but returns the text unchanged, so that case would run on the good manifest.
  static std::string replace(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }

  // Root of the bundle; check() walks it, and every path written above is relative to it.
  TempFolder shell_{"vessmark-assets"};
};

TEST_F(ClientBundle, WrittenManifestHasItsExactForm) {
  const std::string a = sha256_hex(bytes_of("a();"));
  const std::string b = sha256_hex(bytes_of("b{}"));
  const std::string m = sha256_hex(bytes_of("m"));
  const std::string f = sha256_hex(bytes_of("wOF2"));
  // The written form uses a two-space indent and the fixed key order buildId, bytes, files.
  // Entries are ordered by upper-cased name (Build42 before chunks, a.js before B.css), and the
  // text ends without a line break. Each of these is broken by one mismatch case below.
  EXPECT_EQ(manifest_text(),
            "{\n"
            "  \"buildId\": \"Build42\",\n"
            "  \"bytes\": 12,\n"
            "  \"files\": {\n"
            "    \"/_next/static/Build42/_buildManifest.js\": {\n"
            "      \"bytes\": 1,\n"
            "      \"sha256\": \"" + m + "\"\n"
            "    },\n"
            "    \"/_next/static/chunks/a.js\": {\n"
            "      \"bytes\": 4,\n"
            "      \"sha256\": \"" + a + "\"\n"
            "    },\n"
            "    \"/_next/static/chunks/B.css\": {\n"
            "      \"bytes\": 3,\n"
            "      \"sha256\": \"" + b + "\"\n"
            "    },\n"
            "    \"/_next/static/media/f.woff2\": {\n"
            "      \"bytes\": 4,\n"
            "      \"sha256\": \"" + f + "\"\n"
            "    }\n"
            "  }\n"
            "}");
  // A freshly written manifest passes the check against its own bundle.
  EXPECT_TRUE(check().ok()) << check().error().message();
}

// Upper-casing makes "a" and "A" tie, yet the expected order puts "A" first, so the comparison
// must break that tie on the raw text. "_" (0x5F) falls after every letter because it comes after
// "Z" (0x5A), and "b" precedes "B0" as its prefix.
TEST(ManifestNames, SortByUpperCasedName) {
  std::vector<std::string> names = {"_b", "b", "A", "_a", "9", "a0", "B0", "a"};
  std::sort(names.begin(), names.end(), [](const auto& x, const auto& y) { return manifest_name_less(x, y); });
  EXPECT_EQ(names, (std::vector<std::string>{"9", "A", "a", "a0", "b", "B0", "_a", "_b"}));
}

TEST_F(ClientBundle, EveryKindOfMismatchFailsTheCheck) {
  const std::string good = manifest_text();
  const std::string a_sha = sha256_hex(bytes_of("a();"));
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string message_part;
  };
  // Each case changes one thing, names itself for SCOPED_TRACE and gives the text that must follow
  // the "client/manifest.json: " prefix. Store keys carry a "/client" prefix that manifest names
  // lack, as the first message shows.
  const Case cases[] = {
      {"listed file missing", [&] { fs::remove(shell_ / "client/_next/static/chunks/a.js"); },
       "/_next/static/chunks/a.js is listed but the store has no /client/_next/static/chunks/a.js"},
      {"unlisted file", [&] { write_text(shell_ / "client/_next/static/chunks/extra.js", "x"); },
       "/client/_next/static/chunks/extra.js is not listed"},
      {"size differs", [&] { write_text(shell_ / "client/_next/static/chunks/a.js", "a();;"); },
       "/_next/static/chunks/a.js has 5 bytes, the manifest says 4"},
      {"content differs at the same size", [&] { write_text(shell_ / "client/_next/static/chunks/a.js", "b();"); },
       "/_next/static/chunks/a.js has sha256 "},
      {"total differs", [&] { write_text(shell_ / "client/manifest.json", replace(good, "\"bytes\": 12", "\"bytes\": 13")); },
       "bytes is 13 but the files add up to 12"},
      {"final line break", [&] { write_text(shell_ / "client/manifest.json", good + "\n"); }, "not in its written form"},
      {"four-space indent",
       [&] { write_text(shell_ / "client/manifest.json", replace(good, "\n  \"buildId\"", "\n    \"buildId\"")); },
       "not in its written form"},
      {"missing manifest", [&] { fs::remove(shell_ / "client/manifest.json"); }, "missing, but the store holds client files"},
      {"not JSON", [&] { write_text(shell_ / "client/manifest.json", "{"); }, "not valid JSON"},
      {"key given twice",
       [&] { write_text(shell_ / "client/manifest.json", replace(good, "\"bytes\": 4,", "\"bytes\": 4, \"bytes\": 4,")); },
       "not valid JSON"},
      {"extra top-level key",
       [&] { write_text(shell_ / "client/manifest.json", replace(good, "\"files\"", "\"extra\": 1,\n  \"files\"")); },
       "expected an object with the keys buildId, bytes and files"},
      {"keys out of order",
       [&] { write_text(shell_ / "client/manifest.json", "{\"bytes\": 0, \"buildId\": \"x\", \"files\": {}}"); },
       "expected an object with the keys buildId, bytes and files"},
      {"negative total", [&] { write_text(shell_ / "client/manifest.json", replace(good, "\"bytes\": 12", "\"bytes\": -12")); },
       "bytes is not an unsigned integer"},
      {"upper-case digest", [&] {
         std::string upper = a_sha;
         for (char& c : upper) c = static_cast<char>(std::toupper(c));
         write_text(shell_ / "client/manifest.json", replace(good, a_sha, upper));
       },
       "the sha256 of /_next/static/chunks/a.js is not 64 lower-case hexadecimal digits"},
      {"entry with an extra key",
       [&] { write_text(shell_ / "client/manifest.json", replace(good, "\"bytes\": 4,", "\"bytes\": 4, \"x\": 1,")); },
       "the entry of /_next/static/chunks/a.js is not {\"bytes\": <size>, \"sha256\": <hex>}"},
      {"name outside the static folder",
       [&] { write_text(shell_ / "client/manifest.json", replace(good, "/_next/static/chunks/a.js", "/chunks/a.js")); },
       "/chunks/a.js does not begin with /_next/static/"},
  };
  // All cases share one fixture and run in order, so each change must be undone before the next
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    Result<void> checked = check();
    ASSERT_FALSE(checked.ok());
    EXPECT_NE(checked.error().message().find("client/manifest.json: " + c.message_part), std::string::npos)
        << checked.error().message();
    // Back to the consistent bundle for the next case.
    write_text(shell_ / "client/_next/static/chunks/a.js", "a();");
    // fs::remove returns false when extra.js does not exist, so this reset can run after every
    // case, not only the one that created it.
    fs::remove(shell_ / "client/_next/static/chunks/extra.js");
    write_text(shell_ / "client/manifest.json", good);
    // Proves the reset really restored a passing bundle, so a later failure belongs to its own
    // case.
    ASSERT_TRUE(check().ok());
  }
}

// With nothing under client, the manifest is optional; it becomes required once a client file
// exists, as the "missing, but the store holds client files" case shows.
TEST(ClientManifestCheck, StoreWithoutClientFilesNeedsNoManifest) {
  TempFolder shell;
  write_text(shell / "index.html", "<!DOCTYPE html>");
  EmbedOptions options;
  options.root = shell.path();
  auto files = collect_store_files(options);
  ASSERT_TRUE(files.ok());
  EXPECT_TRUE(check_client_manifest(*files).ok());
}

// Having no build folder fails, and so does having two. Once Two's file is removed, One is the
// only folder holding _buildManifest.js; the empty folder Two leaves behind does not count.
TEST(ClientManifestWriter, NeedsExactlyOneBuildFolder) {
  TempFolder client;
  write_text(client / "_next/static/chunks/a.js", "a");
  EXPECT_FALSE(make_client_manifest(client.path()).ok());
  write_text(client / "_next/static/One/_buildManifest.js", "1");
  write_text(client / "_next/static/Two/_buildManifest.js", "2");
  EXPECT_FALSE(make_client_manifest(client.path()).ok());
  fs::remove(client / "_next/static/Two/_buildManifest.js");
  auto manifest = make_client_manifest(client.path());
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(manifest->build_id, "One");
}

// Exclusion applies to top-level folders only, so client/launcher/keep.txt stays. The mount places
// dist under /launcher, and a mount of a folder that does not exist adds nothing and raises no
// error.
TEST(StoreFiles, LauncherSourcesAreLeftOutAndItsBuildIsMounted) {
  TempFolder shell;
  TempFolder dist;
  write_text(shell / "index.html", "<!DOCTYPE html>");
  write_text(shell / "launcher/src/main.tsx", "sources");
  write_text(shell / "launcher/package.json", "{}");
  write_text(shell / "client/launcher/keep.txt", "only top-level folders are excluded");
  write_text(dist / "index.html", "<!DOCTYPE html>launcher");
  write_text(dist / "app.js", "x");

  EmbedOptions options;
  options.root = shell.path();
  options.excluded = {"launcher"};
  options.mounts = {{"/launcher", dist.path()}, {"/absent", shell.path() / "no-such-folder"}};
  auto files = collect_store_files(options);
  ASSERT_TRUE(files.ok()) << files.error().message();
  std::vector<std::string> keys;
  for (const StoreFile& file : *files) keys.push_back(file.key);
  // Keys come back in byte order: "/client" < "/index.html" < "/launcher".
  EXPECT_EQ(keys, (std::vector<std::string>{"/client/launcher/keep.txt", "/index.html", "/launcher/app.js",
                                            "/launcher/index.html"}));

  // Without the exclusion the sources and the build would claim the same key.
  options.excluded.clear();
  write_text(shell / "launcher/index.html", "<!DOCTYPE html>source");
  // Two files for one key fail the whole walk; neither file is chosen over the other.
  auto clash = collect_store_files(options);
  ASSERT_FALSE(clash.ok());
  EXPECT_NE(clash.error().message().find("two files for the key /launcher/index.html"), std::string::npos);
}

TEST(PolicySource, IsTheBase64Sha256InQuotes) {
  // SHA-256 of the empty text, in standard Base64 with padding.
  EXPECT_EQ(sha256_policy_source({}), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // A token is 53 characters: "'sha256-" (8), then 44 Base64 characters for the 32-byte digest,
  // then the closing quote.
  EXPECT_EQ(sha256_policy_source(bytes_of("a")).size(), 53u);
  // sha256_hex yields 64 lower-case hexadecimal digits, the only digest form the manifest check
  // accepts.
  EXPECT_EQ(sha256_hex(bytes_of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(ClientBundle, EmbedderProgramFailsTheBuildOnAMismatch) {
  TempFolder out;
  // The program path comes from the VESSMARK_ASSET_EMBEDDER macro. Its stderr is sent to err.txt
  // through the shell, so the exact error text can be compared afterwards.
  const std::string base = std::string(VESSMARK_ASSET_EMBEDDER) + " --root " + shell_.path().string() +
                           " --out-source " + (out.path() / "a.cpp").string() + " --out-blob " +
                           (out.path() / "a.bin").string() + " 2>" + (out.path() / "err.txt").string();
  EXPECT_EQ(std::system(base.c_str()), 0);
  EXPECT_TRUE(fs::exists(out.path() / "a.cpp"));
  // a.js grows to 5 bytes while the manifest still says 4, the same mismatch as the "size differs"
  // case.
  write_text(shell_ / "client/_next/static/chunks/a.js", "a();;");
  int status = std::system(base.c_str());
  EXPECT_NE(status, 0);
  std::ifstream err(out.path() / "err.txt");
  std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  // The whole of stderr is one line: the program's name, the check's message and a line break.
  EXPECT_EQ(text,
            "vessmark_asset_embedder: client/manifest.json: /_next/static/chunks/a.js has 5 bytes, the manifest says 4\n");
}

}  // namespace
}  // namespace vessmark::tools
