// The build configuration compiled into the executable: the generated application context for the
// window shell, and the same facts as compile-time values for code that needs them before (or
// without) a context. Deployment values come from the CMake cache (QUILLMERE_* variables).
#pragma once

#include "quillmere/config_values.hpp"  // generated: kVersion, kServiceDomains, ...
#include "window_shell/context.hpp"

namespace quillmere::config {

// Builds the context from the data generated at build time. Reads no file and cannot fail: every
// check (valid configuration, known permission sets, page present, icon size) ran at build time.
shell::Context make_context();

}  // namespace quillmere::config
