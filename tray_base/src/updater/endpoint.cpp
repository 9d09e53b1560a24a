/*
 * Fills the placeholders of an updater endpoint and checks that the result is an absolute URL; a
 * separate helper reads the scheme of a URL or of a template not yet filled in.
 */
#include "tray_base/updater/endpoint.hpp"

#include <boost/url/parse.hpp>

#include <cctype>
#include <utility>

#include "window_shell/text.hpp"

namespace quillmere::tray_base::updater {

namespace {

// The search resumes after the inserted text, so a value that itself contains the pattern is not
// expanded again. The pattern must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::expected<std::string, std::string> expand_endpoint(std::string_view endpoint,
                                                        const EndpointVariables& variables) {
  const std::pair<std::string_view, const std::string*> names[] = {
      {"current_version", &variables.current_version},
      {"target", &variables.target},
      {"arch", &variables.arch},
      {"bundle_type", &variables.bundle_type},
  };
  std::string url(endpoint);
  // The percent-encoded form of the braces is replaced as well as the literal one, so a template
  // that has been through a URL encoder still works. With target "linux" and arch "x86_64",
  // "/%7B%7Btarget%7D%7D/{{arch}}" becomes "/linux/x86_64".
  for (const auto& [name, value] : names) {
    replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  }
  for (const auto& [name, value] : names) {
    replace_all(url, "{{" + std::string(name) + "}}", *value);
  }
  // The check has to follow the replacement, as literal braces are not valid in a URL. For the
  // same reason an unknown name left in double braces is refused here.
  if (const auto parsed = boost::urls::parse_absolute_uri(url); !parsed) {
    return std::unexpected("invalid updater endpoint `" + url + "`: " + parsed.error().message());
  }
  return url;
}

std::string url_scheme(std::string_view url) {
  // By hand rather than by a URL parser: templates with literal braces are not URLs yet.
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return "";
  }
  std::string scheme;
  for (const char c : url.substr(0, colon)) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return "";
    scheme.push_back(shell::ascii_lower(c));
  }
  return scheme;
}

}  // namespace quillmere::tray_base::updater
