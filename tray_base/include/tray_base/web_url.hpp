// URLs read the way the web engine reads them. The engine follows the WHATWG URL rules, which take
// what RFC 3986 refuses ("|", "{", "}", "^", "[", "]" or a lone "%" in a path, query or fragment,
// spaces, backslashes in http URLs), so its URLs are read here and not by Boost.URL's strict
// parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

namespace quillmere {

// The special schemes are http, https, ws, wss, ftp and file.
// The URL in a form Boost.URL accepts: scheme and host in lower case, a special scheme's default
// port dropped and its backslashes read as "/", dot segments resolved, and every
// character RFC 3986 refuses in a component percent-encoded ("a|b" becomes "a%7Cb", a lone "%"
// becomes "%25"). Nothing for what a browser refuses too (no scheme, a missing or forbidden host,
// a bad port), and for a host outside ASCII: the engine hands those over in their ASCII form.
std::optional<boost::urls::url> read_web_url(std::string_view text);

// The URL's path exactly as written (neither decoded nor encoded), a special scheme's backslashes
// read as "/"; nothing when the text has no scheme.
std::optional<std::string> web_url_path(std::string_view text);

}  // namespace quillmere
