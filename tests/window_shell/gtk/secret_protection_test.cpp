#include "secret_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../../support/sync_log.hpp"
#include "../../support/test_context.hpp"

namespace quillmere::shell::gtk {
namespace {

using testing::TempDir;

const std::string kPlain = R"([{"name": "X-APPLE-WEBAUTH-TOKEN", "value": "secret-token"}])";

// Each protector stands for one run of the program: it keeps its key in memory only.
void expect_round_trip(SecretStoreProtector& protector) {
  auto sealed = protector.protect(kPlain);
  ASSERT_TRUE(sealed) << sealed.error().text;
  EXPECT_TRUE(sealed->starts_with("QMSB1"));
  EXPECT_TRUE(protector.is_protected(*sealed));
  EXPECT_EQ(sealed->find("secret-token"), std::string::npos);
  EXPECT_EQ(protector.unprotect(*sealed), kPlain);
  EXPECT_FALSE(protector.is_protected(kPlain));
  // Sealed twice, the same text looks different.
  EXPECT_NE(*protector.protect(kPlain), *sealed);
  std::string tampered = *sealed;
  tampered.back() ^= 1;
  EXPECT_FALSE(protector.unprotect(tampered));
}

// A first run's seal, its standard error in `log`.
std::string sealed_by_a_first_run(const std::filesystem::path& data, std::string& log) {
  ::testing::internal::CaptureStderr();
  SecretStoreProtector first_run(data);
  expect_round_trip(first_run);
  auto sealed = first_run.protect(kPlain);
  log = ::testing::internal::GetCapturedStderr();
  return sealed.value_or("");
}

TEST(KeyringTest, TheKeyLivesInTheSecretStoreAndOpensTheSealInTheNextRun) {
  TempDir dir;
  const auto data = dir.path() / "com.example.test";
  std::string log;
  const std::string sealed = sealed_by_a_first_run(data, log);
  EXPECT_EQ(log, "");
  SecretStoreProtector next_run(data);
  EXPECT_EQ(next_run.unprotect(sealed), kPlain);
  EXPECT_FALSE(std::filesystem::exists(data / SecretStoreProtector::kKeyFileName));

  gchar* key = secret_password_lookup_sync(&cookie_key_schema(), nullptr, nullptr, "folder",
                                           data.string().c_str(), nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(std::string(key).size(), 44u) << "32 bytes in base64";
  secret_password_free(key);

  // Another data folder has a key of its own.
  SecretStoreProtector other(dir.path() / "com.example.other");
  EXPECT_FALSE(other.unprotect(sealed));
}

TEST(NoSecretStoreTest, TheKeyGoesToAFileOnlyTheUserCanReadAndOneLineSaysSo) {
  TempDir dir;
  const auto data = dir.path() / "com.example.test";
  std::string log;
  testing::sync_log::take();
  const std::string sealed = sealed_by_a_first_run(data, log);
  const auto key_file = data / SecretStoreProtector::kKeyFileName;
  // On the disk before it is renamed into place: a key lost to a crash would leave the sealed
  // cookie file unreadable for good.
  const auto synced = testing::sync_log::take();
  const auto written = std::ranges::find(synced, "fsync " + key_file.string() + ".tmp");
  EXPECT_NE(written, synced.end());
  EXPECT_NE(
      std::find(written, synced.end(), "rename " + key_file.string() + ".tmp " + key_file.string()),
      synced.end());
  EXPECT_TRUE(log.starts_with("[cookies] secret store: ")) << log;
  EXPECT_TRUE(log.ends_with("; the cookie key is kept in " + key_file.string() + "\n")) << log;
  EXPECT_EQ(std::ranges::count(log, '\n'), 1);
  struct stat info {};
  ASSERT_EQ(::stat(key_file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  SecretStoreProtector next_run(data);
  EXPECT_EQ(next_run.unprotect(sealed), kPlain);
}

// Run under with-store-owner: the store's name is held, but no store answers usably. That must
// cost neither the key kept in the store nor the file sealed with it: no key is made, and every
// call asks again.
TEST(StoreOutageTest, AStoreThatDoesNotAnswerUsablyIsAnOutageAndMakesNoKey) {
  TempDir dir;
  const auto data = dir.path() / "com.example.test";
  SecretStoreProtector run(data, std::chrono::milliseconds(1500));
  const std::string sealed_earlier = "QMSB1" + std::string(60, 'x');
  ::testing::internal::CaptureStderr();
  for (int call = 0; call < 2; ++call) {
    const auto started = std::chrono::steady_clock::now();
    auto sealed = run.protect(kPlain);
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().kind, ProtectionError::Kind::Outage) << sealed.error().text;
    auto opened = run.unprotect(sealed_earlier);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ProtectionError::Kind::Outage) << opened.error().text;
    // Bounded: without a bound libsecret waits for D-Bus's 25 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(data / SecretStoreProtector::kKeyFileName));
}

// Locked: the key is there but cannot be had without a prompt nobody may be there to answer.
TEST(LockedStoreTest, ALockedStoreIsAnOutage) {
  TempDir dir;
  const auto data = dir.path() / "com.example.test";
  std::string log;
  const std::string sealed = sealed_by_a_first_run(data, log);
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  GList* collections = secret_service_get_collections(service);
  ASSERT_NE(collections, nullptr);
  ASSERT_GT(secret_service_lock_sync(service, collections, nullptr, nullptr, nullptr), 0);
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);

  SecretStoreProtector next_run(data);
  auto opened = next_run.unprotect(sealed);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ProtectionError::Kind::Outage) << opened.error().text;
  EXPECT_FALSE(next_run.protect(kPlain));
  EXPECT_FALSE(std::filesystem::exists(data / SecretStoreProtector::kKeyFileName));
}

}  // namespace
}  // namespace quillmere::shell::gtk
