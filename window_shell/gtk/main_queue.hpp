// The main-thread task queue on GLib's default main context. Tasks run in posting order, one per
// dispatch, so a task that ends the loop keeps the rest from running. Once closed, posts are
// refused and queued tasks are dropped without running.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace quillmere::shell::gtk {

class MainQueue {
 public:
  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;
  ~MainQueue();

  // Any thread.
  bool post(std::function<void()> task);
  // Queues `task` ahead of everything already queued.
  bool post_first(std::function<void()> task);
  void close();

 private:
  static gboolean dispatch(gpointer self);
  bool enqueue(std::function<void()> task, bool first);

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  guint source_ = 0;
  bool closed_ = false;
};

}  // namespace quillmere::shell::gtk
