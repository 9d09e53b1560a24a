/*
 * Decodes UTF-8 strictly, one code point at a time, and lowers ASCII letters. first_code_point
 * does the real work: last_code_point finds where the final sequence may start and lets it decode
 * from there, and is_valid_utf8 calls it until the text is used up. Malformed input gives nullopt
 * or false, never a replacement character.
 */
#include "window_shell/text.hpp"

namespace quillmere::shell {

namespace {

bool continues(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

std::optional<CodePoint> first_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return CodePoint{lead, 1};
  std::size_t length;
  char32_t code;
  // Leads 0xC0 and 0xC1 could only start overlong forms and leads above 0xF4 only values past
  // 0x10FFFF, so they fall through to nullopt, as does a stray continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if (!continues(next)) return std::nullopt;
    // Each continuation byte adds six bits. For E2 82 AC the code goes from 0x2 to 0x82 to 0x20AC,
    // the euro sign.
    code = (code << 6) | (next & 0x3F);
  }
  // E0 80 80 passes the byte checks but decodes to 0, which belongs in one byte. Two-byte forms
  // need no test here, since the lead range starts at 0xC2.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return std::nullopt;
  return CodePoint{code, length};
}

std::optional<CodePoint> last_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t start = text.size() - 1;
  // Steps back over at most three continuation bytes, as no sequence is longer than four.
  while (start > 0 && text.size() - start < 4 &&
         continues(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  const auto code = first_code_point(text.substr(start));
  // The sequence must end exactly at the end of the text. For "a" followed by 0x80, decoding
  // starts at "a" with length 1, and 0 + 1 is not 2, so the result is nullopt.
  if (!code || start + code->length != text.size()) return std::nullopt;
  return code;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Empty text is valid. The loop ends because a decoded code point has a length of at least 1.
bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const auto code = first_code_point(text);
    if (!code) return false;
    text.remove_prefix(code->length);
  }
  return true;
}

}  // namespace quillmere::shell
