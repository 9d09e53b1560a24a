// The user's data-protection facility: seals bytes so that only the same user on the same machine
// can open them again. Each platform brings its own (Platform::data_protector): Linux keeps a
// random key in the user's secret store and seals with libsodium's secretbox; the Windows backend
// is to use DPAPI in user scope; the sim has a reversible test seal.
#pragma once

#include <string>
#include <string_view>

#include "window_shell/result.hpp"

namespace quillmere::shell {

// Why a seal could not be made or opened. The kinds tell the caller whether what was sealed
// before may still open later: only then must it be kept.
struct ProtectionError {
  enum class Kind {
    // The facility is there but gave no usable answer now (no reply, a time-out, locked, any
    // error of its own): the key it keeps is not lost, and asking again later may work.
    Outage,
    // The facility answered: these bytes do not open, and never will (damaged, sealed with
    // another key, or no key kept at all).
    Unreadable,
    // Anything else that kept a seal from being made.
    Failed,
  };
  Kind kind = Kind::Failed;
  std::string text;
};

class DataProtector {
 public:
  virtual ~DataProtector() = default;
  // Never on the main thread: the facility may take a few seconds to answer, or not answer (the
  // wait is bounded). Sealed bytes start with a short header of the implementation's own, which
  // plain text never starts with. A protector that holds no key yet makes one to seal with.
  virtual std::expected<std::string, ProtectionError> protect(std::string_view plain) = 0;
  virtual std::expected<std::string, ProtectionError> unprotect(std::string_view sealed) = 0;
  virtual bool is_protected(std::string_view bytes) const = 0;
};

}  // namespace quillmere::shell
