// The platform of the backend this build chose (-DQUILLMERE_BACKEND); every backend folder
// defines it and exports its library as window_shell::backend, so the entry names no backend.
#pragma once

#include <memory>

#include "window_shell/platform.hpp"

namespace quillmere::shell {

// The platform to hand to the application builder; its run() must be called on the process's main
// thread.
std::unique_ptr<Platform> make_backend_platform();

}  // namespace quillmere::shell
