/*
 * Tests SecretStore against FakeCredentials, a fake credential backend that keeps entries in
 * memory, logs each call as "verb entry" and can be told to fail one call. Secrets are stored as
 * numbered chunks "name.0", "name.1" and so on, with "name.count" saying how many to join. The
 * tests pin down how text is cut into chunks and how the count is parsed. They also check the
 * order of backend calls, which makes an interrupted write read as old, new or absent but never a
 * mix. Further tests cover the remembered-account and session formats built on those chunks, and
 * the self-test that writes, reads back and deletes a probe secret.
 */
#include "launcher/secrets/credential_store.h"

#include <gtest/gtest.h>

#include "fake_credentials.h"

namespace vessmark::launcher {
namespace {

using testing::FakeCredentials;
namespace fw = framework;

// Injected backend failure; its text appears inside the expected write-failure messages as
// "Platform failure: Windows error code 5".
fw::CredentialError platform_failure() {
  return {fw::CredentialErrorKind::PlatformFailure, fw::credential_platform_failure_text("Windows error code 5")};
}

// What a reader finds: the text, "(absent)" or "error: " and the message.
std::string read_back(const SecretStore& store, std::string_view name) {
  // Collapses the three outcomes into one string so a single comparison can check them, such as
  // "(absent)" after a failed write.
  auto read = store.read_chunked_secret(name);
  if (!read.ok()) return "error: " + read.error().message;
  return read->value_or("(absent)");
}

class SecretStoreTest : public ::testing::Test {
 protected:
  // The fixture and the store share one fake, so tests can read raw entries and the call log
  // behind the store's back.
  std::shared_ptr<FakeCredentials> fake_ = std::make_shared<FakeCredentials>();
  SecretStore store_{fake_};
};

struct ChunkCase {
  const char* name;
  std::string text;
  // Expected byte length of each chunk, in order.
  std::vector<std::size_t> sizes;
};

class SecretChunks : public ::testing::TestWithParam<ChunkCase> {};

// Checks both the sizes and that joining the chunks gives back the input unchanged.
TEST_P(SecretChunks, CutAtNineHundredBytesOnCharacterBoundaries) {
  auto chunks = cut_secret_chunks(GetParam().text);
  std::vector<std::size_t> sizes;
  std::string joined;
  for (const auto& c : chunks) {
    sizes.push_back(c.size());
    joined += c;
  }
  EXPECT_EQ(sizes, GetParam().sizes);
  EXPECT_EQ(joined, GetParam().text);
}

// For example, two_byte_across is 899 ASCII bytes and a two-byte character, 901 bytes in all; a
// cut at 900 would split the character, so the chunks are 899 and 2. In three_byte_across the
// three-byte character would straddle byte 900, so the chunks are 898 and 4. Empty text still
// gives one empty chunk.
INSTANTIATE_TEST_SUITE_P(
    Secrets, SecretChunks,
    ::testing::Values(ChunkCase{"empty", "", {0}}, ChunkCase{"ascii_900", std::string(900, 'a'), {900}},
                    ChunkCase{"ascii_901", std::string(901, 'a'), {900, 1}},
                    ChunkCase{"two_byte_across", std::string(899, 'a') + "\xC3\xB1", {899, 2}},
                    ChunkCase{"three_byte_across", std::string(898, 'a') + "\xE2\x82\xAC" + "b", {898, 4}},
                    ChunkCase{"ascii_1800", std::string(1800, 'z'), {900, 900}}),
    [](const auto& info) { return info.param.name; });

struct CountCase {
  const char* name;
  std::string text;
  std::uint64_t count;
};

class ChunkCount : public ::testing::TestWithParam<CountCase> {};

// A result of 0 stands for every refused text, so "0" and "-1" read the same to a caller.
TEST_P(ChunkCount, ParsesDigitsWithWhiteSpaceAndOnePlus) {
  EXPECT_EQ(parse_chunk_count(GetParam().text), GetParam().count);
}

// Surrounding blanks and one leading plus are accepted; a blank inside the digits, a second sign
// or a value past 2^64-1 (beyond_u64 overflows by one) give 0.
INSTANTIATE_TEST_SUITE_P(Secrets, ChunkCount,
                         ::testing::Values(CountCase{"plain", "2", 2}, CountCase{"blanks", "  2 \n", 2},
                                         CountCase{"plus", "+3", 3}, CountCase{"minus", "-1", 0},
                                         CountCase{"letter", "a", 0}, CountCase{"empty", "", 0},
                                         CountCase{"sign_alone", "+", 0}, CountCase{"two_plus", "++1", 0},
                                         CountCase{"inner_blank", "1 2", 0},
                                         CountCase{"max_u64", "18446744073709551615", 18446744073709551615ull},
                                         CountCase{"beyond_u64", "18446744073709551616", 0}),
                         [](const auto& info) { return info.param.name; });

// One empty chunk and a count of 1 are written, yet the read reports absent, so an empty secret
// cannot be told apart from none.
TEST_F(SecretStoreTest, EmptyTextIsOneEmptyChunkAndReadsBackAbsent) {
  ASSERT_TRUE(store_.write_chunked_secret("n", "").ok());
  EXPECT_EQ(fake_->stored("n.0"), "");
  EXPECT_EQ(fake_->stored("n.count"), "1");
  auto read = store_.read_chunked_secret("n");
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->has_value());
}

TEST_F(SecretStoreTest, LongMultiByteTextRoundTripsWithTheCountWrittenLast) {
  std::string text;
  // Each pair is 2 + 3 = 5 bytes, 5000 bytes in all; 900 is a multiple of 5, so cuts fall between
  // characters and 5000 bytes give 5 full chunks plus one of 500, hence a count of 6.
  for (int i = 0; i < 1000; ++i) text += "ñ€";
  ASSERT_TRUE(store_.write_chunked_secret("tok", text).ok());
  auto log = fake_->take_log();
  ASSERT_FALSE(log.empty());
  // Writing the count last means a reader never sees a count before all of its chunks exist.
  EXPECT_EQ(log.back(), "set tok.count");
  EXPECT_EQ(fake_->stored("tok.count"), "6");
  auto read = store_.read_chunked_secret("tok");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->value_or(""), text);
}

TEST_F(SecretStoreTest, ShorterTextRemovesTheCountThenTheSurplusChunksFromTheTop) {
  // 2000 bytes give chunks of 900, 900 and 200, so the count is 3.
  ASSERT_TRUE(store_.write_chunked_secret("n", std::string(2000, 'x')).ok());
  EXPECT_EQ(fake_->stored("n.count"), "3");
  fake_->take_log();
  ASSERT_TRUE(store_.write_chunked_secret("n", "short").ok());
  // The old count is removed before anything else, so chunks are orphaned rather than joined while
  // the write is in progress. The store probes one past the old count (n.3), deletes the surplus
  // chunks from the highest index down, and sets the count last.
  EXPECT_EQ(fake_->take_log(), (std::vector<std::string>{"get n.count", "delete n.count", "get n.3", "delete n.2",
                                                         "delete n.1", "set n.0", "set n.count"}));
  EXPECT_EQ(fake_->users(), (std::set<std::string>{"n.0", "n.count"}));
  EXPECT_EQ(store_.read_chunked_secret("n")->value_or(""), "short");
}

TEST_F(SecretStoreTest, CountReadingDecidesWhatIsRead) {
  struct Case {
    const char* count;
    std::optional<std::string> expected;
  } cases[] = {{" 2 ", "ab"}, {"1", "a"}, {"-1", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt}, {"0", std::nullopt}};
  fake_->put("n.0", "a");
  fake_->put("n.1", "b");
  for (const auto& c : cases) {
    fake_->put("n.count", c.count);
    auto read = store_.read_chunked_secret("n");
    ASSERT_TRUE(read.ok()) << c.count;
    EXPECT_EQ(*read, c.expected) << c.count;
  }
}

// A count of 2 with only chunk 0 present is an error, not a partial text; the message names index
// 1 and includes the fake's not-found text.
TEST_F(SecretStoreTest, MissingChunkBelowTheCountIsAReadFailureNamingIt) {
  fake_->put("n.count", "2");
  fake_->put("n.0", "a");
  auto read = store_.read_chunked_secret("n");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), launcher_error_new("SECRET_STORE_READ_FAILED",
                                             "El token guardado esta incompleto (falta el trozo 1): No matching credential found"));
}

// Chunk bytes that are not UTF-8 are reported through the same incomplete-token message, naming
// chunk 0.
TEST_F(SecretStoreTest, StoredValueThatIsNotUtf8IsAReadFailure) {
  fake_->put("n.count", "1");
  fake_->put("n.0", "\xff");
  auto read = store_.read_chunked_secret("n");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, "El token guardado esta incompleto (falta el trozo 0): Password data is not valid UTF-8");
}

// A failure reading the count is treated like a missing count, so a read error there never
// surfaces to the caller.
TEST_F(SecretStoreTest, UnreadableCountIsAbsentNotAnError) {
  fake_->put("n.count", "1");
  fake_->put("n.0", "a");
  fake_->fail("get", "n.count", platform_failure());
  auto read = store_.read_chunked_secret("n");
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->has_value());
}

TEST_F(SecretStoreTest, FailedSetIsAWriteFailureAndTheSecretReadsAbsent) {
  // 1000 bytes give chunks of 900 and 100, so the second write fails on its second chunk.
  ASSERT_TRUE(store_.write_chunked_secret("n", std::string(1000, 'o')).ok());
  fake_->fail("set", "n.1", platform_failure());
  auto write = store_.write_chunked_secret("n", std::string(1000, 'N'));
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error(), launcher_error_new("SECRET_STORE_WRITE_FAILED",
                                              "No se pudo guardar el token en el almacen de credenciales: Platform failure: "
                                              "Windows error code 5"));
  // The first new chunk lies beside the last old one, but without a count
  // nobody joins them.
  EXPECT_EQ(fake_->stored("n.0"), std::string(900, 'N'));
  // The old 100-byte second chunk survives the failed overwrite.
  EXPECT_EQ(fake_->stored("n.1"), std::string(100, 'o'));
  EXPECT_FALSE(fake_->stored("n.count").has_value());
  EXPECT_EQ(read_back(store_, "n"), "(absent)");

  fake_->clear_failures();
  ASSERT_TRUE(store_.write_chunked_secret("n", std::string(1000, 'o')).ok());
  // Here every chunk lands but the count is never written, which again leaves the secret reading
  // absent.
  fake_->fail("set", "n.count", platform_failure());
  EXPECT_EQ(store_.write_chunked_secret("n", "x").error().code, "SECRET_STORE_WRITE_FAILED");
  EXPECT_EQ(read_back(store_, "n"), "(absent)");
}

// Whichever single store call of a write fails, a reader afterwards finds
// the old text, the new one or none, and deleting the secret leaves nothing.
struct InterruptedWriteCase {
  const char* name;
  std::size_t old_bytes;
  std::size_t new_bytes;
};

class InterruptedWrite : public ::testing::TestWithParam<InterruptedWriteCase> {};

// First records the calls of a clean overwrite on a probe store, then replays the same overwrite
// once per recorded call on a fresh fake, failing only that call.
TEST_P(InterruptedWrite, NeverSplicesOldAndNewChunks) {
  const std::string old_text(GetParam().old_bytes, 'o');
  const std::string new_text(GetParam().new_bytes, 'N');
  std::vector<std::string> calls;
  {
    auto probe = std::make_shared<FakeCredentials>();
    SecretStore store(probe);
    ASSERT_TRUE(store.write_chunked_secret("n", old_text).ok());
    probe->take_log();
    ASSERT_TRUE(store.write_chunked_secret("n", new_text).ok());
    calls = probe->take_log();
  }
  ASSERT_FALSE(calls.empty());
  for (const std::string& call : calls) {
    auto fake = std::make_shared<FakeCredentials>();
    SecretStore store(fake);
    ASSERT_TRUE(store.write_chunked_secret("n", old_text).ok());
    // Log entries are "verb entry", so the verb is everything before the first blank and the entry
    // everything after it.
    const auto blank = call.find(' ');
    fake->fail(call.substr(0, blank), call.substr(blank + 1), platform_failure());
    (void)store.write_chunked_secret("n", new_text);
    fake->clear_failures();
    const std::string read = read_back(store, "n");
    // Only the first 80 characters of an unexpected read go into the failure message to keep it
    // short.
    EXPECT_TRUE(read == "(absent)" || read == old_text || read == new_text) << call << ": " << read.substr(0, 80);
    ASSERT_TRUE(store.delete_chunked_secret("n").ok()) << call;
    // Delete must also clear chunks orphaned by the interrupted write, not only those the count
    // covers.
    EXPECT_TRUE(fake->users().empty()) << call;
  }
}

INSTANTIATE_TEST_SUITE_P(Secrets, InterruptedWrite,
                         ::testing::Values(InterruptedWriteCase{"longer_over_shorter", 1000, 2500},
                                         InterruptedWriteCase{"shorter_over_longer", 2500, 1000},
                                         InterruptedWriteCase{"same_length", 1800, 1800},
                                         InterruptedWriteCase{"over_nothing", 0, 1000}),
                         [](const auto& info) { return info.param.name; });

// 64 chunks is the ceiling: a count of 64 joins 64 one-byte chunks, while 65 or the largest 64-bit
// value reads absent and fetches nothing beyond the count itself.
TEST_F(SecretStoreTest, CountBeyondSixtyFourChunksIsCorruptAndNotFollowed) {
  for (int i = 0; i < 70; ++i) fake_->put("n." + std::to_string(i), "a");
  struct Case {
    const char* count;
    std::optional<std::string> read;
  } cases[] = {{"64", std::string(64, 'a')}, {"65", std::nullopt}, {"18446744073709551615", std::nullopt}};
  for (const auto& c : cases) {
    fake_->put("n.count", c.count);
    fake_->take_log();
    auto read = store_.read_chunked_secret("n");
    ASSERT_TRUE(read.ok()) << c.count;
    EXPECT_EQ(*read, c.read) << c.count;
    if (!c.read) { EXPECT_EQ(fake_->take_log(), std::vector<std::string>{"get n.count"}) << c.count; }
  }
}

// 64 * 900 = 57600 bytes is the largest text accepted; one byte more is refused before any backend
// call, so the log stays empty and the old value survives.
TEST_F(SecretStoreTest, TextOfMoreThanSixtyFourChunksIsRefusedUntouched) {
  ASSERT_TRUE(store_.write_chunked_secret("n", "old").ok());
  ASSERT_TRUE(store_.write_chunked_secret("fits", std::string(64 * 900, 'a')).ok());
  EXPECT_EQ(fake_->stored("fits.count"), "64");
  fake_->take_log();
  auto write = store_.write_chunked_secret("n", std::string(64 * 900 + 1, 'a'));
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error(), launcher_error_new("SECRET_STORE_WRITE_FAILED",
                                              "No se pudo guardar el token en el almacen de credenciales: Value of 'n' "
                                              "is longer than the platform limit of 57600 chars"));
  EXPECT_TRUE(fake_->take_log().empty());
  EXPECT_EQ(read_back(store_, "n"), "old");
}

// Deleting a secret that was never stored is a success, not an error.
TEST_F(SecretStoreTest, DeletingAbsentSecretSucceeds) { EXPECT_TRUE(store_.delete_chunked_secret("never").ok()); }

TEST_F(SecretStoreTest, DeleteThatFailsForAnotherReasonIsReportedAndARetryFinishesIt) {
  const fw::CredentialError locked{fw::CredentialErrorKind::NoStorageAccess, fw::credential_no_storage_access_text("locked")};
  // Each pass rewrites a three-chunk secret (2000 bytes) and makes the deletion of one of its four
  // entries fail with a storage-access error.
  for (const char* entry : {"n.count", "n.0", "n.1", "n.2"}) {
    ASSERT_TRUE(store_.write_chunked_secret("n", std::string(2000, 'a')).ok());
    fake_->fail("delete", entry, locked);
    auto deleted = store_.delete_chunked_secret("n");
    ASSERT_FALSE(deleted.ok()) << entry;
    EXPECT_EQ(deleted.error(), launcher_error_new("SECRET_STORE_WRITE_FAILED",
                                                  "No se pudo borrar el token del almacen de credenciales: Couldn't "
                                                  "access platform storage: locked"))
        << entry;
    // Some entries must remain after the failure, and the retry once the failure is lifted removes
    // them all.
    EXPECT_FALSE(fake_->users().empty()) << entry;
    fake_->clear_failures();
    EXPECT_TRUE(store_.delete_chunked_secret("n").ok()) << entry;
    EXPECT_TRUE(fake_->users().empty()) << entry;
  }
}

TEST_F(SecretStoreTest, DeleteFindsChunksWithoutACount) {
  // What a write that stopped before its count leaves, or a corrupt count.
  for (const char* count : {"", "x", "99"}) {
    for (int i = 0; i < 3; ++i) fake_->put("n." + std::to_string(i), "a");
    if (*count) fake_->put("n.count", count);
    ASSERT_TRUE(store_.delete_chunked_secret("n").ok()) << count;
    EXPECT_TRUE(fake_->users().empty()) << count;
  }
}

// The limit is 1280 UTF-16 code units, 2560 bytes: 1280 ASCII or two-byte UTF-8 characters are one
// unit each and fit, and 640 four-byte characters are surrogate pairs of two units each, exactly
// 1280. One more of either kind fails.
TEST_F(SecretStoreTest, EntryRefusesTextsBeyondThePlatformLimit) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {{"ascii_1280", std::string(1280, 'a'), true},
               {"ascii_1281", std::string(1281, 'a'), false},
               {"two_byte_1280", [] { std::string s; for (int i = 0; i < 1280; ++i) s += "\xC3\xB1"; return s; }(), true},
               {"astral_640", [] { std::string s; for (int i = 0; i < 640; ++i) s += "\xF0\x9F\x98\x80"; return s; }(), true},
               {"astral_641", [] { std::string s; for (int i = 0; i < 641; ++i) s += "\xF0\x9F\x98\x80"; return s; }(), false}};
  auto entry = store_.open_secret_entry("e");
  ASSERT_TRUE(entry.ok());
  for (const auto& c : cases) {
    auto set = entry->set(c.text);
    EXPECT_EQ(set.ok(), c.ok) << c.name;
    if (!set.ok()) {
      EXPECT_EQ(set.error().message, "Value of 'password encoded as UTF-16' is longer than the platform limit of 2560 chars");
    }
  }
}

TEST_F(SecretStoreTest, UnaddressableEntryIsUnavailable) {
  // A store built with an empty second argument cannot address entries, so reads fail as
  // unavailable rather than as absent.
  SecretStore nameless(fake_, "");
  auto r = nameless.read_chunked_secret("n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "SECRET_STORE_UNAVAILABLE");
  EXPECT_EQ(r.error().message.rfind("No se pudo acceder al almacen de credenciales del sistema: ", 0), 0u);
  // A failure opening the count entry makes read, delete and write all report unavailable.
  fake_->fail("open", "m.count", {fw::CredentialErrorKind::NoStorageAccess, fw::credential_no_storage_access_text("locked")});
  EXPECT_EQ(store_.read_chunked_secret("m").error().message,
            "No se pudo acceder al almacen de credenciales del sistema: Couldn't access platform storage: locked");
  EXPECT_EQ(store_.delete_chunked_secret("m").error().code, "SECRET_STORE_UNAVAILABLE");
  EXPECT_EQ(store_.write_chunked_secret("m", "x").error().code, "SECRET_STORE_UNAVAILABLE");
  // A null backend is accepted at construction, and its failure only appears on use.
  SecretStore storeless(nullptr);
  EXPECT_EQ(storeless.write_chunked_secret("n", "x").error().message,
            "No se pudo acceder al almacen de credenciales del sistema: No default store has been set, so cannot search "
            "or create entries");
}

// ---- remembered account

struct AccountCase {
  const char* name;
  std::string text;
  std::optional<RememberedAccount> account;
};

class RememberedAccountReading : public ::testing::TestWithParam<AccountCase> {};

// Two forms are accepted: an object with keys in any order and unknown keys skipped, or an array
// of three or four elements. A duplicate key, a missing clientId, a negative lastLogin, the wrong
// array length, trailing text or any other JSON value gives no account, and a missing lastLogin
// defaults to 0.
TEST_P(RememberedAccountReading, SkipsUnknownKeysAndRefusesTheRest) {
  EXPECT_EQ(parse_remembered_account(GetParam().text), GetParam().account);
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, RememberedAccountReading,
    ::testing::Values(
        AccountCase{"full", R"({"name":"Ana","uuid":"u1","clientId":"c","lastLogin":17})", RememberedAccount{"Ana", "u1", "c", 17}},
        AccountCase{"extra_key", R"({"name":"Ana","skin":{"a":[1]},"uuid":"u1","clientId":"c","lastLogin":17})",
                    RememberedAccount{"Ana", "u1", "c", 17}},
        AccountCase{"no_last_login", R"({"name":"Ana","uuid":"u1","clientId":"c"})", RememberedAccount{"Ana", "u1", "c", 0}},
        AccountCase{"name_twice", R"({"name":"Ana","name":"Bo","uuid":"u1","clientId":"c"})", std::nullopt},
        AccountCase{"no_client_id", R"({"name":"Ana","uuid":"u1"})", std::nullopt},
        AccountCase{"negative_login", R"({"name":"Ana","uuid":"u1","clientId":"c","lastLogin":-1})", std::nullopt},
        AccountCase{"array_three", R"(["Ana","u1","c"])", RememberedAccount{"Ana", "u1", "c", 0}},
        AccountCase{"array_four", R"(["Ana","u1","c",5])", RememberedAccount{"Ana", "u1", "c", 5}},
        AccountCase{"array_two", R"(["Ana","u1"])", std::nullopt},
        AccountCase{"array_five", R"(["Ana","u1","c",5,6])", std::nullopt},
        AccountCase{"trailing", R"({"name":"Ana","uuid":"u1","clientId":"c"} x)", std::nullopt},
        AccountCase{"string", R"("Ana")", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(SecretStoreTest, AccountIsWrittenCompactInFieldOrder) {
  ASSERT_TRUE(store_.save_remembered_account(RememberedAccount{"Ana", "u1", "c", 1700000000}).ok());
  // The account fits in one chunk, stored compactly with keys in field order.
  EXPECT_EQ(fake_->stored("microsoft-account.0"), R"({"name":"Ana","uuid":"u1","clientId":"c","lastLogin":1700000000})");
  auto loaded = store_.load_remembered_account();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, (RememberedAccount{"Ana", "u1", "c", 1700000000}));
}

TEST_F(SecretStoreTest, UnwritableAccountIsInternal) {
  // A name byte that is not UTF-8 cannot be serialized, which is reported as INTERNAL, and nothing
  // is written.
  auto r = store_.save_remembered_account(RememberedAccount{"\xff", "u", "c", 0});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "INTERNAL");
  EXPECT_EQ(r.error().message.rfind("No se pudo serializar la cuenta: ", 0), 0u);
  EXPECT_TRUE(fake_->users().empty());
}

// Text the account parser refuses loads as no account, and the stored entry is left in place, not
// deleted.
TEST_F(SecretStoreTest, RefusedAccountTextIsNoAccountAndStaysStored) {
  fake_->put("microsoft-account.count", "1");
  fake_->put("microsoft-account.0", "{\"name\":1}");
  auto loaded = store_.load_remembered_account();
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded->has_value());
  EXPECT_TRUE(fake_->stored("microsoft-account.0").has_value());
}

// The comparison is exact and case-sensitive; a missing account never matches, while two empty ids
// do.
TEST(AccountMatch, OnlyAnAccountWithTheSameClientId) {
  EXPECT_FALSE(account_matches_client_id(std::nullopt, "abc"));
  EXPECT_FALSE(account_matches_client_id(RememberedAccount{"a", "b", "ABC", 0}, "abc"));
  EXPECT_TRUE(account_matches_client_id(RememberedAccount{"a", "b", "abc", 0}, "abc"));
  EXPECT_TRUE(account_matches_client_id(RememberedAccount{"a", "b", "", 0}, ""));
}

// ---- stored session

TEST_F(SecretStoreTest, SessionIsStoredWithoutItsRefreshToken) {
  // Only the stored copy drops refreshToken; the caller's object is checked to still hold it.
  Json session = {{"refreshToken", "secret"}, {"accessToken", "a"}, {"expiresAt", 5}, {"profile", {{"id", "u"}}}};
  ASSERT_TRUE(store_.save_minecraft_session(session).ok());
  EXPECT_EQ(session["refreshToken"], "secret");
  EXPECT_EQ(fake_->stored("minecraft-session.0"), R"({"accessToken":"a","expiresAt":5,"profile":{"id":"u"}})");
  auto loaded = store_.load_minecraft_session();
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(loaded->has_value());
  EXPECT_FALSE((*loaded)->contains("refreshToken"));
}

TEST_F(SecretStoreTest, SessionReadsAnyJsonValue) {
  struct Case {
    const char* text;
    std::optional<Json> session;
  } cases[] = {{"42", Json(42)}, {" [1] ", Json::array({1})}, {"not json", std::nullopt}, {"{\"a\":1,\"a\":2}", Json{{"a", 2}}}};
  for (const auto& c : cases) {
    fake_->put("minecraft-session.count", "1");
    fake_->put("minecraft-session.0", c.text);
    auto loaded = store_.load_minecraft_session();
    ASSERT_TRUE(loaded.ok()) << c.text;
    EXPECT_EQ(*loaded, c.session) << c.text;
  }
  ASSERT_TRUE(store_.save_minecraft_session(Json(7)).ok());
  EXPECT_EQ(fake_->stored("minecraft-session.0"), "7");
}

// ---- self-test

TEST_F(SecretStoreTest, SelfTestPassesAndLeavesNothingBehind) {
  // The self-test writes, reads back and deletes a secret named "self-test", so no entry remains
  // afterwards.
  auto r = store_.secret_store_self_test();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "El almacen de credenciales del sistema funciona correctamente.");
  EXPECT_TRUE(fake_->users().empty());
}

TEST_F(SecretStoreTest, SelfTestReportsTheFirstFailure) {
  // A failing chunk write gives a write failure, and a failing chunk read gives a read failure.
  fake_->fail("set", "self-test.0", platform_failure());
  EXPECT_EQ(store_.secret_store_self_test().error().code, "SECRET_STORE_WRITE_FAILED");
  fake_->clear_failures();
  fake_->fail("get", "self-test.0", platform_failure());
  EXPECT_EQ(store_.secret_store_self_test().error().code, "SECRET_STORE_READ_FAILED");
  // The entries of the write stay where the read failed.
  EXPECT_TRUE(fake_->stored("self-test.count").has_value());
}

// Returns a different value for the self-test chunk so that a read succeeds with the wrong text.
class ChangingCredentials : public FakeCredentials {
 public:
  framework::CredentialResult<std::string> get(const std::string& service, const std::string& user) const override {
    auto value = FakeCredentials::get(service, user);
    if (value.ok() && user == "self-test.0") return std::string("other");
    return value;
  }
};

// A mismatch reads as a read failure, and unlike a failed read it still leaves no entries behind.
TEST(SecretStoreSelfTest, AnotherValueReadBackIsAReadFailure) {
  auto fake = std::make_shared<ChangingCredentials>();
  SecretStore store(fake);
  auto r = store.secret_store_self_test();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), launcher_error_new("SECRET_STORE_READ_FAILED",
                                          "El almacen de credenciales acepto la escritura pero devolvio otro valor."));
  EXPECT_TRUE(fake->users().empty());
}

}  // namespace
}  // namespace vessmark::launcher
