#include "config/embedded_assets.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace vessmark::config {
namespace {

using testing::bytes_of;
using testing::compress;
using testing::StoreFixture;

TEST(EmbeddedAssetTable, GetDecompressesFreshCopies) {
  StoreFixture fixture;
  std::string big(100000, 'a');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  fixture.file("/shell.js", "let a = 1;").file("/big.txt", big).file("/empty.txt", "");
  EmbeddedAssetTable store = fixture.build();

  EXPECT_EQ(store.get("/shell.js"), bytes_of("let a = 1;"));
  EXPECT_EQ(store.get("/big.txt"), bytes_of(big));
  EXPECT_EQ(store.get("/empty.txt"), ByteBuffer{});
  auto first = store.get("/shell.js");
  first->push_back('!');
  EXPECT_EQ(store.get("/shell.js"), bytes_of("let a = 1;"));
}

TEST(EmbeddedAssetTable, AbsentOrCorruptKeysGiveNothing) {
  std::vector<std::uint8_t> truncated = compress(std::string(5000, 'q') + "tail");
  truncated.resize(truncated.size() - 3);
  std::vector<std::uint8_t> trailing = compress("abc");
  trailing.insert(trailing.end(), {'x', 'y'});
  StoreFixture fixture;
  // Each record is said to decode to the size its file has, but for the two
  // whose stream gives more or fewer bytes than recorded.
  fixture.file("/ok.js", "ok")
      .raw("/truncated.js", truncated, 5004)
      .raw("/trailing.js", trailing, 3)
      .raw("/empty.js", {})
      .raw("/longer-than-recorded.js", compress("abcdef"), 5)
      .raw("/shorter-than-recorded.js", compress("abc"), 4);
  EmbeddedAssetTable store = fixture.build();

  const std::string_view absent[] = {"/missing.js",   "ok.js",    "/OK.js", "/truncated.js", "/trailing.js",
                                     "/empty.js", "/longer-than-recorded.js", "/shorter-than-recorded.js"};
  for (std::string_view key : absent) EXPECT_FALSE(store.get(key)) << key;
  EXPECT_TRUE(store.get("/ok.js"));
}

TEST(EmbeddedAssetTable, PolicyHashesAreStoreWideThenThePagesOwn) {
  StoreFixture fixture;
  fixture.file("/index.html", "<!DOCTYPE html>")
      .script_hash("'sha256-a'")
      .script_hash("'sha256-b'")
      .page("/index.html")
      .page("/extra.html", {{PolicyHashKind::style, "'sha256-s'"}, {PolicyHashKind::script, "'sha256-c'"}});
  EmbeddedAssetTable store = fixture.build();

  const std::vector<PolicyHash> base = {{PolicyHashKind::script, "'sha256-a'"}, {PolicyHashKind::script, "'sha256-b'"}};
  EXPECT_EQ(store.policy_hashes("/index.html"), base);
  EXPECT_EQ(store.policy_hashes("/no-entry.html"), base);
  std::vector<PolicyHash> extra = base;
  extra.push_back({PolicyHashKind::style, "'sha256-s'"});
  extra.push_back({PolicyHashKind::script, "'sha256-c'"});
  EXPECT_EQ(store.policy_hashes("/extra.html"), extra);
}

}  // namespace
}  // namespace vessmark::config
