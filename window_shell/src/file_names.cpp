/*
 * Tells whether Windows would take a file name for a device, by cutting it to its stem, dropping
 * trailing spaces, raising it to upper case and comparing it with the reserved names.
 */
#include "window_shell/file_names.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace quillmere::shell {

bool is_windows_device_name(std::string_view name) {
  // "CON", "con.txt" and "COM1.tar.gz" all name the device.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  // Only a to z are changed, independent of the locale; the unsigned char parameter keeps bytes
  // above 0x7F from turning negative.
  std::ranges::transform(base, base.begin(), [](unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
  });
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  if (std::ranges::find(plain, base) != plain.end()) return true;
  // COM1 to COM9 and LPT1 to LPT9 match, while COM, COM0 and COM10 do not. The size test comes
  // first, so base[3] is in range.
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace quillmere::shell
