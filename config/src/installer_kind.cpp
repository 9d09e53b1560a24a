#include "installer_kind.hpp"

#include <cstddef>

// scripts/patch-installer-kind finds this text in the built executable and rewrites its last three
// letters. volatile makes every read go to those bytes instead of a constant the compiler folded
// in, and `used` keeps the text in the file even if nothing referred to it.
extern "C" [[gnu::used]] volatile const char quillmere_installer_kind_marker[28] =
    "__QMERE_BUNDLE_TYPE_VAR_UNK";

namespace quillmere::config {

std::string installer_kind() {
  constexpr std::size_t kPrefix = 24;  // "__QMERE_BUNDLE_TYPE_VAR_"
  std::string kind(3, ' ');
  for (std::size_t i = 0; i < kind.size(); ++i) {
    kind[i] = quillmere_installer_kind_marker[kPrefix + i];
  }
  return kind;
}

}  // namespace quillmere::config
