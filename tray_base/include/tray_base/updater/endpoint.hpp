// Release endpoints are URL templates: "{{current_version}}", "{{target}}", "{{arch}}" and
// "{{bundle_type}}" stand for the running build, written literally or percent-encoded (as a URL
// parser leaves the braces, "%7B%7Btarget%7D%7D").
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillmere::tray_base::updater {

struct EndpointVariables {
  std::string current_version;  // "2.0.6"
  std::string target;           // "windows"
  std::string arch;             // "x86_64"
  std::string bundle_type;      // "nsis"
};

// The endpoint with every variable replaced, checked to be an absolute URL.
std::expected<std::string, std::string> expand_endpoint(std::string_view endpoint,
                                                        const EndpointVariables& variables);

// The URL's scheme in lower case ("https"); empty when it has none.
std::string url_scheme(std::string_view url);

}  // namespace quillmere::tray_base::updater
