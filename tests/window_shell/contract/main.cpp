// The suite's entry: the process's main thread serves the platforms' loops one after the other,
// and the cases run on a thread of their own, so that every call a case makes directly comes
// from a thread other than the main thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "contract.hpp"

namespace quillmere::contract {

namespace {

struct Jobs {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool stopped = false;
};

Jobs& jobs() {
  static Jobs instance;
  return instance;
}

std::unique_ptr<Backend>& backend_slot() {
  static std::unique_ptr<Backend> instance;
  return instance;
}

}  // namespace

Backend& backend() {
  return *backend_slot();
}

void on_process_main(std::function<void()> job, bool wait) {
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(job));
  auto done = task->get_future();
  {
    std::lock_guard lock(jobs().mutex);
    jobs().queue.push_back([task] { (*task)(); });
  }
  jobs().wake.notify_all();
  if (wait) done.get();
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quillmere::contract

int main(int argc, char** argv) {
  using namespace quillmere::contract;
  if (argc >= 3 && std::string_view(argv[1]) == "--hand-over") return hand_over_main(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  backend_slot() = make_backend();
  int code = 1;
  std::thread cases([&] {
    code = RUN_ALL_TESTS();
    std::lock_guard lock(jobs().mutex);
    jobs().stopped = true;
    jobs().wake.notify_all();
  });
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(jobs().mutex);
      jobs().wake.wait(lock, [] { return jobs().stopped || !jobs().queue.empty(); });
      if (jobs().queue.empty()) break;
      job = std::move(jobs().queue.front());
      jobs().queue.pop_front();
    }
    job();
  }
  cases.join();
  backend_slot().reset();
  return code;
}
