#include "main_queue.hpp"

namespace quillmere::shell::gtk {

MainQueue::~MainQueue() {
  close();
}

bool MainQueue::post(std::function<void()> task) {
  return enqueue(std::move(task), false);
}

bool MainQueue::post_first(std::function<void()> task) {
  return enqueue(std::move(task), true);
}

bool MainQueue::enqueue(std::function<void()> task, bool first) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  if (first) {
    tasks_.push_front(std::move(task));
  } else {
    tasks_.push_back(std::move(task));
  }
  // One idle source drains the whole queue; g_idle_add_full wakes the main context from any thread.
  if (source_ == 0)
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::dispatch, this, nullptr);
  return true;
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
    dropped.swap(tasks_);
  }
  // `dropped` dies here, outside the lock: a closure's captures may post in turn.
}

gboolean MainQueue::dispatch(gpointer self) {
  auto& queue = *static_cast<MainQueue*>(self);
  std::function<void()> task;
  {
    std::lock_guard lock(queue.mutex_);
    if (queue.tasks_.empty()) {
      queue.source_ = 0;
      return G_SOURCE_REMOVE;
    }
    task = std::move(queue.tasks_.front());
    queue.tasks_.pop_front();
  }
  task();
  return G_SOURCE_CONTINUE;
}

}  // namespace quillmere::shell::gtk
