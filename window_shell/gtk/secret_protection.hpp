// Linux data protection: a random 32-byte key kept in the user's secret store (libsecret), and
// bytes sealed with it by libsodium's secretbox as "QMSB1", a 24-byte nonce, then the box. Where
// no secret store answers, one log line says so and the key lives in a file of the data folder
// that only the user can read.
#pragma once

#include <libsecret/secret.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>

#include "window_shell/protection.hpp"

namespace quillmere::shell::gtk {

// The secret store item that holds the key: this schema, with the data folder as "folder".
const SecretSchema& cookie_key_schema();

class SecretStoreProtector final : public DataProtector {
 public:
  static constexpr std::string_view kHeader = "QMSB1";
  static constexpr const char* kSchemaName = "com.quillmere.CookieKey";
  static constexpr const char* kKeyFileName = "cookies.key";

  explicit SecretStoreProtector(std::filesystem::path data_dir);

  std::expected<std::string, std::string> protect(std::string_view plain) override;
  std::expected<std::string, std::string> unprotect(std::string_view sealed) override;
  bool is_protected(std::string_view bytes) const override;

 private:
  using Key = std::array<unsigned char, 32>;
  std::expected<Key, std::string> key();  // found once, then kept
  std::expected<Key, std::string> find_key();
  std::expected<Key, std::string> key_from_file(const std::string& why_not_the_store);

  const std::filesystem::path data_dir_;
  std::mutex mutex_;
  std::optional<Key> key_;  // once found or made, for the rest of the run
};

}  // namespace quillmere::shell::gtk
