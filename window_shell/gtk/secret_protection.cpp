#include "secret_protection.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "desktop_platform.hpp"
#include "window_shell/log.hpp"

namespace quillmere::shell::gtk {

namespace fs = std::filesystem;

namespace {

using Key = std::array<unsigned char, 32>;

std::string encode(const Key& key) {
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
  return text;
}

std::optional<Key> decode(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  Key key;
  std::size_t length = 0;
  if (sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != key.size()) {
    return std::nullopt;
  }
  return key;
}

std::string take_error(GError* error) {
  std::string text = error->message;
  g_error_free(error);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Nothing when the file does not exist.
std::expected<std::optional<Key>, std::string> read_key_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (ec) return fail(ec.message());
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  auto key = decode(text.str());
  if (!key) return fail(path.string() + " holds no key");
  return key;
}

// Created readable and writable by the user alone, through a temporary file.
Status write_key_file(const fs::path& path, const Key& key) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());
  const fs::path tmp = path.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::strerror(errno));
  const std::string text = encode(key);
  bool written = ::fchmod(fd, 0600) == 0 &&
                 ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int write_errno = errno;
  written = ::close(fd) == 0 && written;
  if (!written) return fail(std::strerror(write_errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(std::strerror(errno));
  return ok();
}

}  // namespace

const SecretSchema& cookie_key_schema() {
  static const SecretSchema schema = {
      SecretStoreProtector::kSchemaName,
      SECRET_SCHEMA_NONE,
      {{"folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return schema;
}

SecretStoreProtector::SecretStoreProtector(fs::path data_dir) : data_dir_(std::move(data_dir)) {}

std::expected<Key, std::string> SecretStoreProtector::key_from_file(const std::string& why) {
  const fs::path path = data_dir_ / kKeyFileName;
  log_error("cookies", "secret store", why + "; the cookie key is kept in " + path.string());
  auto existing = read_key_file(path);
  if (!existing) return fail("key file: " + existing.error());
  if (*existing) return **existing;
  Key key;
  crypto_secretbox_keygen(key.data());
  if (auto written = write_key_file(path, key); !written) {
    return fail("key file: " + written.error());
  }
  return key;
}

std::expected<Key, std::string> SecretStoreProtector::key() {
  std::lock_guard lock(mutex_);
  if (!key_) {
    auto found = find_key();
    if (!found) return found;
    key_ = *found;
  }
  return *key_;
}

std::expected<Key, std::string> SecretStoreProtector::find_key() {
  if (sodium_init() < 0) return fail("libsodium cannot start");
  const std::string folder = data_dir_.string();
  GError* error = nullptr;
  gchar* stored = secret_password_lookup_sync(&cookie_key_schema(), nullptr, &error, "folder",
                                              folder.c_str(), nullptr);
  if (error) return key_from_file(take_error(error));
  if (stored) {
    auto key = decode(stored);
    secret_password_free(stored);
    if (!key) return fail("the secret store holds no usable cookie key");
    return *key;
  }
  // A run without a secret store left its key here, and the cookie file is sealed with it.
  if (auto file = read_key_file(data_dir_ / kKeyFileName); file && *file) return **file;
  Key key;
  crypto_secretbox_keygen(key.data());
  if (!secret_password_store_sync(&cookie_key_schema(), SECRET_COLLECTION_DEFAULT,
                                  "Quillmere cookie key", encode(key).c_str(), nullptr, &error,
                                  "folder", folder.c_str(), nullptr)) {
    return key_from_file(take_error(error));
  }
  return key;
}

std::expected<std::string, std::string> SecretStoreProtector::protect(std::string_view plain) {
  auto sealing_key = key();
  if (!sealing_key) return std::unexpected(sealing_key.error());
  std::string out(
      kHeader.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
      '\0');
  out.replace(0, kHeader.size(), kHeader);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + kHeader.size());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        sealing_key->data());
  return out;
}

std::expected<std::string, std::string> SecretStoreProtector::unprotect(std::string_view sealed) {
  if (!is_protected(sealed) ||
      sealed.size() < kHeader.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return fail("not sealed");
  }
  auto sealing_key = key();
  if (!sealing_key) return std::unexpected(sealing_key.error());
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + kHeader.size());
  const auto* box = nonce + crypto_secretbox_NONCEBYTES;
  const std::size_t box_size = sealed.size() - kHeader.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(box_size - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, box_size,
                                 nonce, sealing_key->data()) != 0) {
    return fail("the seal does not open with this user's key");
  }
  return plain;
}

bool SecretStoreProtector::is_protected(std::string_view bytes) const {
  return bytes.starts_with(kHeader);
}

std::shared_ptr<DataProtector> DesktopPlatform::data_protector(const fs::path& app_data_dir) {
  std::lock_guard lock(protectors_mutex_);
  auto& protector = protectors_[app_data_dir];
  if (!protector) protector = std::make_shared<SecretStoreProtector>(app_data_dir);
  return protector;
}

}  // namespace quillmere::shell::gtk
