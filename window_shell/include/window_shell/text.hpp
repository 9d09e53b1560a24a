// Small text checks shared by the file readers.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::shell {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// A..Z to a..z and every other byte as it is, whatever the locale: schemes, hosts, cookie names
// and file extensions compare in ASCII.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);

}  // namespace quillmere::shell
