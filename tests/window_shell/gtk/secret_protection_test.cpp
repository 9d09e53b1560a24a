#include "secret_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../../support/test_context.hpp"

namespace quillmere::shell::gtk {
namespace {

using testing::TempDir;

const std::string kPlain = R"([{"name": "X-APPLE-WEBAUTH-TOKEN", "value": "secret-token"}])";

// Each protector stands for one run of the program: it keeps its key in memory only.
void expect_round_trip(SecretStoreProtector& protector) {
  auto sealed = protector.protect(kPlain);
  ASSERT_TRUE(sealed) << sealed.error();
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
  const std::string sealed = sealed_by_a_first_run(data, log);
  const auto key_file = data / SecretStoreProtector::kKeyFileName;
  EXPECT_TRUE(log.starts_with("[cookies] secret store: ")) << log;
  EXPECT_TRUE(log.ends_with("; the cookie key is kept in " + key_file.string() + "\n")) << log;
  EXPECT_EQ(std::ranges::count(log, '\n'), 1);
  struct stat info {};
  ASSERT_EQ(::stat(key_file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  SecretStoreProtector next_run(data);
  EXPECT_EQ(next_run.unprotect(sealed), kPlain);
}

}  // namespace
}  // namespace quillmere::shell::gtk
