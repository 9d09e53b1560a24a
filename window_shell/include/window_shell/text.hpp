// Small text checks shared by the file readers.
#pragma once

#include <string_view>

namespace quillmere::shell {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace quillmere::shell
