#include "shell_base/host_preference.hpp"

#include "quillmere/config.hpp"
#include "shell_base/service_domain.hpp"
#include "tray_base/state.hpp"
#include "window_shell/log.hpp"

namespace quillmere {

namespace {

constexpr const char* kPreferenceKey = "icloudHost";

}  // namespace

std::optional<std::string> classify_service_host(std::string_view host) {
  const std::string bare = bare_host(host);
  if (bare.empty()) return std::nullopt;
  if (bare == config::kServiceDomains[0] || bare == config::kGlobalServiceHost) {
    return std::string(config::kGlobalServiceHost);
  }
  if (bare == config::kServiceDomains[2] || bare == config::kChinaServiceHost) {
    return std::string(config::kChinaServiceHost);
  }
  return std::nullopt;
}

std::optional<std::string> preferred_start_host(shell::App& app) {
  auto state = app.state<tray_base::TrayBaseState>();
  if (!state) return std::nullopt;
  std::optional<std::string> stored;
  {
    std::lock_guard lock(state->settings_mutex);
    auto found = state->settings.extra.find(kPreferenceKey);
    if (found != state->settings.extra.end() && found->second.is_string()) {
      stored = found->second.get<std::string>();
    }
  }
  return stored ? classify_service_host(*stored) : std::nullopt;
}

void save_host_preference(shell::App& app, std::string_view host) {
  auto classified = classify_service_host(host);
  if (!classified) return;
  auto state = app.state<tray_base::TrayBaseState>();
  if (!state) return;
  std::lock_guard lock(state->settings_mutex);
  auto& extra = state->settings.extra;
  if (auto found = extra.find(kPreferenceKey);
      found != extra.end() && found->second.is_string() && found->second == *classified) {
    return;
  }
  extra[kPreferenceKey] = *classified;
  if (auto saved = state->save_locked(); !saved) {
    log_error("icloud", "save host preference", saved.error());
  }
}

void clear_host_preference(shell::App& app) {
  auto state = app.state<tray_base::TrayBaseState>();
  if (!state) return;
  std::lock_guard lock(state->settings_mutex);
  if (state->settings.extra.erase(kPreferenceKey) == 0) return;
  if (auto saved = state->save_locked(); !saved) {
    log_error("icloud", "clear host preference", saved.error());
  }
}

}  // namespace quillmere
