// Named threads. The name shows in debuggers and `ps -L`; Linux keeps the first 15 bytes.
// Free functions: each platform's half of the contract library implements them (posix/ here).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "window_shell/result.hpp"

namespace quillmere::shell {

// Starts a detached thread; fails when the system cannot create one.
Status spawn_detached(const std::string& name, std::function<void()> body);

// Runs `body` on a new thread with exactly `stack_bytes` of stack and waits for it.
// Fails with the system's text when the thread cannot be created; `body` reports its own outcome.
Status run_with_stack(const std::string& name, std::size_t stack_bytes, std::function<void()> body);

}  // namespace quillmere::shell
