// The cookie file as the program reads it from disk, through the real Linux seal (libsodium's
// secretbox) with a fixed key. Each input is read twice: as the file's raw bytes, which reach the
// unsealing path when they carry the seal's header, and sealed, which must read exactly as the
// plain text does.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scratch_dir.hpp"
#include "secret_protection.hpp"
#include "shell_base/session/cookie_store.hpp"

using namespace quillmere;

namespace {

// base64 of the 32 bytes 0x00, 0x01, ..., 0x1f: the key the corpus is sealed with.
constexpr std::string_view kTestKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

shell::gtk::SecretStoreProtector* protector;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No secret store answers here, so the protector takes its key from the data folder's file.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmere-fuzz-bus", 1);
  unsetenv("DISPLAY");
  const auto dir = fuzz::scratch_dir() / "data";
  std::filesystem::create_directories(dir);
  fuzz::write_file(dir / shell::gtk::SecretStoreProtector::kKeyFileName, kTestKey);
  protector = new shell::gtk::SecretStoreProtector(dir);
  // Finds the key now, so its one-time lookup is not charged to an input.
  if (!protector->protect("")) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto path = fuzz::scratch_dir() / "data" / "cookies.json";
  fuzz::write_file(path, bytes);
  (void)load_stored_cookies(path, *protector);

  auto sealed = protector->protect(bytes);
  if (!sealed) std::abort();
  fuzz::write_file(path, *sealed);
  auto unsealed = load_stored_cookies(path, *protector);
  auto plain = parse_cookies_text(bytes);
  if (plain && plain->empty()) plain.reset();
  if (unsealed != plain) std::abort();
  return 0;
}
