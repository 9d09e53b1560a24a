// State of the session code, registered with the application the first time it is asked for.
// There is one application per process, so this is the process's state.
#pragma once

#include <memory>

#include "window_shell/app.hpp"

namespace quillmere {

template <class T>
std::shared_ptr<T> registered_state(shell::App& app) {
  if (auto found = app.state<T>()) return found;
  // Of two threads racing here, the first registration wins and both read it back.
  app.manage(std::make_shared<T>());
  return app.state<T>();
}

}  // namespace quillmere
