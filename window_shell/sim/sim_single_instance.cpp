// The sim's URL opener and single instance: opened URLs are recorded, and the platforms of one
// process stand for the user's running programs.
#include <map>

#include "window_shell/sim.hpp"

namespace quillmere::shell::sim {

namespace {

// Never destroyed: a platform whose last owner is a thread still running at process exit releases
// its entry after static destruction has begun.
std::mutex& registry_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::map<std::string, SimPlatform*>& registry() {
  static auto* instances = new std::map<std::string, SimPlatform*>;
  return *instances;
}

}  // namespace

Status SimPlatform::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_urls_.push_back(url);
  return ok();
}

std::vector<std::string> SimPlatform::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

void SimPlatform::set_native_opacity(bool supported) {
  std::lock_guard lock(mutex_);
  native_opacity_ = supported;
}

std::expected<InstanceRole, std::string> SimPlatform::claim_single_instance_impl(
    const std::string& identifier, const std::vector<std::string>& args,
    std::function<void(SecondStart)> on_second_start) {
  std::lock_guard registry_lock(registry_mutex());
  auto [it, first] = registry().try_emplace(identifier, this);
  if (!first && it->second != this) {
    SimPlatform& running = *it->second;
    bool ended = false;
    {
      std::lock_guard lock(running.mutex_);
      ended = running.stopped_ || running.quit_code_;
    }
    if (!ended) {
      std::error_code ec;
      SecondStart start{args, std::filesystem::current_path(ec).string()};
      if (!running.enqueue(
              [&running, start] {
                if (running.second_start_) running.second_start_(start);
              },
              false)) {
        return fail("the running instance does not answer");
      }
      return InstanceRole::HandedOver;
    }
    it->second = this;  // a program that has ended leaves nothing to hand over to
  }
  std::lock_guard lock(mutex_);
  second_start_ = std::move(on_second_start);
  return InstanceRole::First;
}

void SimPlatform::release_instance() {
  std::lock_guard registry_lock(registry_mutex());
  std::erase_if(registry(), [this](const auto& entry) { return entry.second == this; });
}

}  // namespace quillmere::shell::sim
