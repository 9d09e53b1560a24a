/*
 * Tells whether a host is one of the configured service domains or a subdomain of one, ignoring
 * ASCII case and leading dots.
 */
#include "shell_base/service_domain.hpp"

#include "quillmere/config.hpp"
#include "window_shell/text.hpp"

namespace quillmere {

std::string bare_host(std::string_view host) {
  while (host.starts_with('.')) host.remove_prefix(1);
  return shell::ascii_lower(host);
}

bool is_service_domain(std::string_view host) {
  const std::string bare = bare_host(host);
  for (std::string_view domain : config::kServiceDomains) {
    if (bare == domain) return true;
    // The dot test keeps "notexample.com" from matching "example.com"; the strict size test keeps
    // its index in range.
    if (bare.size() > domain.size() && bare.ends_with(domain) &&
        bare[bare.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace quillmere
