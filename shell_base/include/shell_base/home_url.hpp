// The main web view's home URL, shared by the handlers that read it and region tracking, which
// alone changes it. Readers take a copy.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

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
  // Under the lock: `change` gets the URL and answers its replacement, or nothing to keep it.
  template <class Change>
  void update(Change&& change) {
    std::lock_guard lock(mutex_);
    auto changed = std::forward<Change>(change)(std::as_const(url_));
    if (changed) url_ = std::move(*changed);
  }

 private:
  mutable std::mutex mutex_;
  std::string url_;
};

using SharedHomeUrlPtr = std::shared_ptr<SharedHomeUrl>;

}  // namespace quillmere
