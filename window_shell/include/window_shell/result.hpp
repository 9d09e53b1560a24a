// Failures are values: a fallible operation returns its value or the error's text.
#pragma once

#include <expected>
#include <string>

namespace quillmere::shell {

using Status = std::expected<void, std::string>;

inline Status ok() {
  return {};
}
inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace quillmere::shell
