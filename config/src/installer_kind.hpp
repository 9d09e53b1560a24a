// Which installer put this executable in place, as the packaging step recorded it in the file.
#pragma once

#include <string>

namespace quillmere::config {

// Three capital letters: "NSS" for the NSIS installer, "UNK" for an unpackaged build.
std::string installer_kind();

}  // namespace quillmere::config
