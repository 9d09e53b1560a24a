// The posix half of the named threads.
#include <pthread.h>

#include <cstring>
#include <memory>

#include "window_shell/thread.hpp"

namespace quillmere::shell {

namespace {

// Carries the name and body through the single pointer that pthread_create hands to a new thread.
struct Start {
  std::string name;
  std::function<void()> body;
};

void* trampoline(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  // Linux refuses a name longer than 15 bytes plus its terminator, so it is cut first:
  // "download-worker-2" becomes "download-worker".
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

Status start_thread(const std::string& name, std::function<void()> body, std::size_t stack_bytes,
                    bool detached, pthread_t* out) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 0 keeps the default stack size.
  if (stack_bytes != 0) {
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
      pthread_attr_destroy(&attr);
      return fail(std::strerror(rc));
    }
  }
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* start = new Start{name, std::move(body)};
  const int rc = pthread_create(out, &attr, trampoline, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread started, so no trampoline will take ownership of the Start and free it.
    delete start;
    return fail(std::strerror(rc));
  }
  return ok();
}

}  // namespace

Status spawn_detached(const std::string& name, std::function<void()> body) {
  pthread_t thread;
  return start_thread(name, std::move(body), 0, true, &thread);
}

// Blocks until `body` has returned, so `body` may refer to the caller's locals. A failure means
// the thread never started and `body` did not run.
Status run_with_stack(const std::string& name, std::size_t stack_bytes,
                      std::function<void()> body) {
  pthread_t thread;
  if (auto started = start_thread(name, std::move(body), stack_bytes, false, &thread); !started) {
    return started;
  }
  pthread_join(thread, nullptr);
  return ok();
}

}  // namespace quillmere::shell
