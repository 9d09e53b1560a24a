// The settings reader on arbitrary file contents. Whatever it makes of a file, writing that record
// and reading it back must give the same record: nothing the program keeps may change on a save.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scratch_dir.hpp"
#include "tray_base/settings.hpp"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::scratch_dir() / "settings.json";
  fuzz::write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
  // The defaults this program passes in.
  const tray_base::JsonMap defaults = {{"opacity", 1.0}};
  auto loaded = tray_base::load_settings(path, defaults);
  if (!loaded) return 0;  // unreadable (not UTF-8): reported to the caller, file left alone
  (void)tray_base::settings_payload(*loaded);
  if (!tray_base::save_settings(path, *loaded)) std::abort();
  auto again = tray_base::load_settings(path, defaults);
  if (!again || !(*again == *loaded)) std::abort();
  return 0;
}
