// The one UTF-8 reader, for the file readers and the text checks above them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::shell {

struct CodePoint {
  char32_t value;
  std::size_t length;  // in bytes
};

// The code point that `text` starts with, or ends with; nothing when the bytes there are not
// well-formed UTF-8 (overlong forms, surrogates and anything above U+10FFFF are not).
std::optional<CodePoint> first_code_point(std::string_view text);
std::optional<CodePoint> last_code_point(std::string_view text);

// Well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

// A..Z to a..z and every other byte as it is, whatever the locale: schemes, hosts, cookie names
// and file extensions compare in ASCII.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);

}  // namespace quillmere::shell
