// The main web view's home URL, shared by the handlers that read it and region tracking, which
// alone changes it. Readers take a copy.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace quillmere {

class SharedHomeUrl {
 public:
  explicit SharedHomeUrl(std::string url) : url_(std::move(url)) {}
  std::string get() const {
    std::lock_guard lock(mutex_);
    return url_;
  }
  void set(std::string url) {
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
  }

 private:
  mutable std::mutex mutex_;
  std::string url_;
};

using SharedHomeUrlPtr = std::shared_ptr<SharedHomeUrl>;

}  // namespace quillmere
