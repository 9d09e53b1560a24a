// The service's four domains (service and vendor, each global and China-region): which hosts
// belong to them. Decides which cookies are saved, restored and deleted, which page loads may
// complete a sign-in, and which pop-ups stay in the main window.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// Every leading "." removed and ASCII letters lower-cased.
std::string bare_host(std::string_view host);

// The bare host equals one of the service domains or ends with "." and one of them.
bool is_service_domain(std::string_view host);

}  // namespace quillmere
