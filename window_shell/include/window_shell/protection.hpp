// The user's data-protection facility: seals bytes so that only the same user on the same machine
// can open them again. Each platform brings its own (Platform::data_protector): Linux keeps a
// random key in the user's secret store and seals with libsodium's secretbox; the Windows backend
// is to use DPAPI in user scope; the sim has a reversible test seal.
#pragma once

#include <string>
#include <string_view>

#include "window_shell/result.hpp"

namespace quillmere::shell {

class DataProtector {
 public:
  virtual ~DataProtector() = default;
  // Any thread. Sealed bytes start with a short header of the implementation's own, which plain
  // text never starts with.
  virtual std::expected<std::string, std::string> protect(std::string_view plain) = 0;
  virtual std::expected<std::string, std::string> unprotect(std::string_view sealed) = 0;
  virtual bool is_protected(std::string_view bytes) const = 0;
};

}  // namespace quillmere::shell
