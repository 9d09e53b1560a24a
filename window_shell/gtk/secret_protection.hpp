// Linux data protection: a random 32-byte key kept in the user's secret store (libsecret), and
// bytes sealed with it by libsodium's secretbox as "QMSB1", a 24-byte nonce, then the box.
//
// Only where no secret service is on the bus at all (no session bus, or the name has no owner and
// cannot be started) does the key live in a file of the data folder that only the user can read,
// and one log line a run says so. A store that is there but does not answer in time, is locked,
// or fails is an outage: no key is made then, and the next call asks again.
#pragma once

#include <libsecret/secret.h>

#include <array>
#include <chrono>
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
  // How long one look for the key may wait for the store. Without a bound libsecret waits for
  // D-Bus's default time-out (about 25 s) when the store's owner never answers.
  static constexpr std::chrono::milliseconds kStoreWait{3000};

  explicit SecretStoreProtector(std::filesystem::path data_dir,
                                std::chrono::milliseconds store_wait = kStoreWait);

  std::expected<std::string, ProtectionError> protect(std::string_view plain) override;
  std::expected<std::string, ProtectionError> unprotect(std::string_view sealed) override;
  bool is_protected(std::string_view bytes) const override;

 private:
  using Key = std::array<unsigned char, 32>;
  std::expected<Key, ProtectionError> key();  // found once, then kept
  std::expected<Key, ProtectionError> find_key();
  std::expected<Key, ProtectionError> key_from_file(const std::string& why_not_the_store);

  const std::filesystem::path data_dir_;
  const std::chrono::milliseconds store_wait_;
  std::mutex mutex_;
  std::optional<Key> key_;  // once found or made, for the rest of the run
};

}  // namespace quillmere::shell::gtk
