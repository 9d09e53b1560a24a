// minisign signatures over Ed25519 (libsodium): the public-key file, the signature file, and the
// check of a package against both. Legacy signatures ("Ed", over the bytes) and prehashed ones
// ("ED", over their BLAKE2b-512 hash) are both accepted; the trusted comment is covered by the
// signature file's global signature.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "window_shell/result.hpp"

namespace quillmere::tray_base::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a ".pub" file: an untrusted comment line, then the key line.
std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view file_text);

// The text of a ".minisig" file: untrusted comment, signature, trusted comment, global signature.
std::expected<MinisignSignature, std::string> parse_signature(std::string_view file_text);

shell::Status verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                     std::span<const std::uint8_t> data);

// The updater's check: `pubkey_base64` and `signature_base64` are the two files' texts in base64,
// as the configuration and the release manifest carry them.
shell::Status verify_package(std::string_view pubkey_base64, std::string_view signature_base64,
                             std::span<const std::uint8_t> data);

}  // namespace quillmere::tray_base::updater
