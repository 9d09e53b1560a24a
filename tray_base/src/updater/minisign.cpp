/*
 * Checks a downloaded package against a minisign public key and signature, using libsodium.
 * verify_package is the full path: it undoes the outer base64 around both files, parses their text
 * and passes the results to verify. The parsers check the layout and take out the fixed-size
 * fields, while verify does the cryptography. The data counts as verified only when both the
 * signature over the data and the global signature over the trusted comment hold.
 */
#include "tray_base/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace quillmere::tray_base::updater {

namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

std::unexpected<std::string> fail_with(std::string_view text) {
  return std::unexpected(std::string(text));
}

bool sodium_ready() {
  // sodium_init returns 1 when the library was already initialised, so only a negative result is a
  // failure. The static makes the call run once, even with several threads.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Standard base64 with padding, nothing else around it.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Room for the largest possible result: four characters give three bytes, and the extra three
  // cover a short tail. The 56 characters of a key line get 45 bytes of room for 42 bytes of data.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t size = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops early and shows where it
  // stopped. The comparison with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// The file's lines without their line breaks ("\r\n" too).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // After the last line break the rest is empty and the loop ends, so a file ending in a newline
    // yields no extra empty line.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return lines;
}

// The caller must have checked the size first, since at least offset + N bytes have to be there.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& bytes,
             std::size_t offset) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return fail_with(kInvalidEncoding);
  const auto bytes = base64_decode(lines[1]);
  // Two bytes of algorithm, eight of key id and 32 of key, 42 in all. That is why the copies below
  // start at offsets 2 and 10.
  if (!bytes || bytes->size() != 2 + 8 + 32) return fail_with(kInvalidEncoding);
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail_with("Unexpected signature algorithm");
  MinisignPublicKey key;
  copy_to(key.key_id, *bytes, 2);
  copy_to(key.key, *bytes, 10);
  return key;
}

std::expected<MinisignSignature, std::string> parse_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // The four lines are a comment, the signature, the trusted comment and the global signature.
  // Lines after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail_with(kInvalidEncoding);
  }
  const auto sig = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != 2 + 8 + 64 || !global || global->size() != 64) {
    return fail_with(kInvalidEncoding);
  }
  MinisignSignature s;
  // The case of the second letter tells what was signed: "Ed" the data itself, "ED" its hash.
  // verify follows this flag.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    s.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    s.prehashed = true;
  } else {
    return fail_with("This signature algorithm is not supported by this implementation");
  }
  copy_to(s.key_id, *sig, 2);
  copy_to(s.signature, *sig, 10);
  // The prefix is left out because the global signature covers the comment text without it.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy(global->begin(), global->end(), s.global_signature.begin());
  return s;
}

shell::Status verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                     std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return fail_with("could not initialise libsodium");
  // Comparing the ids first gives a clear message for the wrong key. A matching id proves nothing
  // by itself; the checks below do that.
  if (key.key_id != signature.key_id) {
    return fail_with("The signature was created with a different key than the one provided");
  }
  // Declared outside the branch because message may point into it until the signature check is
  // done. It has 64 bytes, the size of the BLAKE2b hash that minisign signs.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  std::span<const std::uint8_t> message = data;
  if (signature.prehashed) {
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    message = hash;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return fail_with("The signature verification failed");
  }
  // The global signature binds the trusted comment to the signature.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return fail_with("The signature verification failed");
  }
  return shell::ok();
}

shell::Status verify_package(std::string_view pubkey_base64, std::string_view signature_base64,
                             std::span<const std::uint8_t> data) {
  // This is the outer layer, which wraps the whole text of the file. The lines inside hold base64
  // of their own, decoded by the parsers.
  const auto key_file = base64_decode(pubkey_base64);
  if (!key_file) {
    return fail_with(
        "The updater public key is not valid base64: it must be the contents of a minisign "
        "public-key file, as a string");
  }
  const auto signature_file = base64_decode(signature_base64);
  if (!signature_file) {
    return fail_with(
        "The signature is not valid base64: it must be the contents of the package's signature "
        "file, as a string");
  }
  auto key = parse_public_key(
      std::string_view(reinterpret_cast<const char*>(key_file->data()), key_file->size()));
  if (!key) return std::unexpected(key.error());
  auto signature = parse_signature(std::string_view(
      reinterpret_cast<const char*>(signature_file->data()), signature_file->size()));
  if (!signature) return std::unexpected(signature.error());
  return verify(*key, *signature, data);
}

}  // namespace quillmere::tray_base::updater
