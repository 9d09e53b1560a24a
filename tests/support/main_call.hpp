// Runs a function on a platform's main thread from a test's thread and waits for its result.
#pragma once

#include <future>
#include <memory>
#include <stdexcept>
#include <utility>

#include "window_shell/platform.hpp"

namespace quillmere::testing {

// Throws when the loop refuses the task (it has ended); a task the closing queue drops breaks
// its promise, which get() throws too.
template <class F>
auto main_call(shell::Platform& platform, F fn) -> decltype(fn()) {
  using R = decltype(fn());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto result = task->get_future();
  if (!platform.post([task] { (*task)(); })) throw std::runtime_error("the loop refused a task");
  return result.get();
}

}  // namespace quillmere::testing
