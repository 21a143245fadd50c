#include "config/embedded_assets.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Small files decode in memory the decoder keeps per thread, bigger ones
// partly outside it; a failed decode in between, and other threads decoding
// at the same time, leave every result intact.
TEST(EmbeddedAssetTable, FilesOfEverySizeDecodeInTurnsOnSeveralThreads) {
  std::mt19937_64 random(7);
  const auto noise = [&](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  std::string text;
  while (text.size() < 300000) text += "function f" + std::to_string(random() % 1000) + "() { return 1; }\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"/one.txt", "x"},           {"/noise-20k.bin", noise(20000)}, {"/noise-50k.bin", noise(50000)},
      {"/text-300k.js", text},     {"/noise-100k.bin", noise(100000)}, {"/empty.txt", ""},
  };
  std::vector<std::uint8_t> truncated = compress(noise(30000));
  truncated.resize(truncated.size() / 2);
  StoreFixture fixture;
  for (const auto& [key, bytes] : files) fixture.file(key, bytes);
  fixture.raw("/truncated.bin", truncated, 30000);
  const EmbeddedAssetTable store = fixture.build();

  const auto decode_all = [&](std::size_t start) {
    int wrong = 0;
    for (int round = 0; round < 20; ++round) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [key, bytes] = files[(start + i) % files.size()];
        if (store.get(key) != bytes_of(bytes)) ++wrong;
        if (store.get("/truncated.bin")) ++wrong;
      }
    }
    return wrong;
  };
  EXPECT_EQ(decode_all(0), 0);
  std::vector<int> wrong(4, -1);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) threads.emplace_back([&, t] { wrong[t] = decode_all(t); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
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
