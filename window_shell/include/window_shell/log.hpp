// Diagnostics: one line on standard error per event, "[area] step: error". Never pass a secret.
#pragma once

#include <string_view>

namespace quillmere {

// Writes `text` and a line break as one write, so lines of concurrent threads never mix.
void log_line(std::string_view text);

// "[area] step: error"
void log_error(std::string_view area, std::string_view step, std::string_view error);

}  // namespace quillmere
