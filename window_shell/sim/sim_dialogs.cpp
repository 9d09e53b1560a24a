// The sim's message boxes: recorded, never waited for, like the desktop's own.
#include "window_shell/sim.hpp"

namespace quillmere::shell::sim {

Status SimPlatform::show_message_box_impl(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  message_boxes_.push_back({title, body});
  return ok();
}

std::vector<MessageBoxShown> SimPlatform::message_boxes() const {
  std::lock_guard lock(mutex_);
  return message_boxes_;
}

}  // namespace quillmere::shell::sim
