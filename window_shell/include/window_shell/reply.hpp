// A one-slot reply channel between a waiting thread and a closure that answers it, usually on the
// main thread. The closure may be dropped unanswered (a queue that closes drops its tasks): the
// waiter then learns so at once instead of waiting for ever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "window_shell/result.hpp"

namespace quillmere::shell {

template <class T>
class ReplyChannel {
  struct Slot {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::expected<T, std::string>> value;
    bool dropped = false;
  };
  // Shared by every copy of one sender; its end without an answer marks the reply dropped.
  struct Guard {
    std::shared_ptr<Slot> slot;
    ~Guard() {
      if (!slot) return;
      std::lock_guard lock(slot->mutex);
      if (!slot->value) slot->dropped = true;
      slot->answered.notify_all();
    }
  };

 public:
  // The answering side: copyable, so it fits in a std::function. The first answer counts.
  class Sender {
   public:
    void operator()(std::expected<T, std::string> value) const {
      std::lock_guard lock(guard_->slot->mutex);
      if (!guard_->slot->value) guard_->slot->value = std::move(value);
      guard_->slot->answered.notify_all();
    }

   private:
    friend class ReplyChannel;
    explicit Sender(std::shared_ptr<Guard> guard) : guard_(std::move(guard)) {}
    std::shared_ptr<Guard> guard_;
  };

  ReplyChannel() : slot_(std::make_shared<Slot>()) {}

  // Call once; the channel's only sender.
  Sender sender() {
    auto guard = std::make_shared<Guard>();
    guard->slot = slot_;
    return Sender(std::move(guard));
  }

  // Blocks until the answer, until the sender is dropped unanswered, or until `limit` has passed;
  // the answer, or why none came.
  std::expected<std::expected<T, std::string>, std::string> receive(
      std::optional<std::chrono::milliseconds> limit = {}) {
    std::unique_lock lock(slot_->mutex);
    auto done = [&] { return slot_->value.has_value() || slot_->dropped; };
    if (limit) {
      if (!slot_->answered.wait_for(lock, *limit, done)) {
        return fail("no answer within " + std::to_string(limit->count()) + " ms");
      }
    } else {
      slot_->answered.wait(lock, done);
    }
    if (!slot_->value) return fail("the request was dropped unanswered");
    return std::move(*slot_->value);
  }

  // The same with both kinds of failure as one.
  std::expected<T, std::string> wait(std::optional<std::chrono::milliseconds> limit = {}) {
    auto received = receive(limit);
    if (!received) return std::unexpected(std::move(received.error()));
    return std::move(*received);
  }

 private:
  std::shared_ptr<Slot> slot_;
};

// The answering side of a channel for T.
template <class T>
using ReplySender = typename ReplyChannel<T>::Sender;

// Hands `work` to the main thread through `post` and blocks until it has answered. `work` may
// answer later (from a callback of its own), but always on the main thread. On the main thread
// itself this fails at once: the answer could never come while the caller waits. The contract's
// own form of this is App::ask_main (and the window's cookie calls).
template <class T>
std::expected<T, std::string> ask_main_thread(
    bool on_main_thread, const std::function<bool(std::function<void()>)>& post,
    std::function<void(typename ReplyChannel<T>::Sender)> work) {
  if (on_main_thread) return fail("called on the main thread, which has to answer it");
  ReplyChannel<T> channel;
  if (!post([work = std::move(work), reply = channel.sender()] { work(reply); })) {
    return fail("the main thread takes no more tasks");
  }
  return channel.wait();
}

}  // namespace quillmere::shell
