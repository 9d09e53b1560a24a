/*
 * Reads an address much as a browser does and returns it normalised as a Boost.URL value, or
 * nothing when it is refused. The text is cleaned, split() cuts it into components, and a new
 * string is built from them, with hosts and ports checked and other characters percent-encoded,
 * before Boost parses the result. Schemes in kSpecialSchemes get looser slash rules and stricter
 * host rules than the rest. Most components are views into the cleaned string, which must
 * therefore outlive the rebuilding. web_url_path stops after the split.
 */
#include "tray_base/web_url.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <boost/url/parse.hpp>

#include "window_shell/text.hpp"

namespace quillmere {

namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  // Needs a character that is_hex accepts: "F" is lowered to "f" and gives 5 + 10 = 15, anything
  // else gives a meaningless number.
  return is_digit(c) ? c - '0' : shell::ascii_lower(c) - 'a' + 10;
}

struct Special {
  std::string_view scheme;
  int default_port;  // 0: none
};
constexpr std::array<Special, 6> kSpecialSchemes{
    {{"ftp", 21}, {"file", 0}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

// The URL cut into its components as written; `path` has a special scheme's backslashes as "/".
struct Parts {
  std::string scheme;
  // Points into kSpecialSchemes, or null for any other scheme; the code below tests it as "is this
  // scheme special".
  const Special* special = nullptr;
  bool has_authority = false;
  std::string_view userinfo;
  std::string_view host_port;
  std::string path;
  // Optional, because "a:b?" with an empty query and "a:b" with none are rebuilt differently: the
  // first keeps its "?".
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// What a browser drops before reading: controls and spaces at either end, tabs and line breaks
// anywhere.
std::string cleaned(std::string_view text) {
  // The cast matters where char is signed: the bytes of UTF-8 letters would be negative there and
  // be stripped as controls.
  auto control_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && control_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && control_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// `url` must outlive the result.
std::optional<Parts> split(std::string_view url) {
  Parts parts;
  // Without a scheme there is nothing to resolve against, so a relative address such as "/x" or
  // "example.com" ends in nothing here or at the colon check.
  if (url.empty() || !is_alpha(url.front())) return std::nullopt;
  std::size_t colon = 1;
  while (colon < url.size() && (is_alpha(url[colon]) || is_digit(url[colon]) || url[colon] == '+' ||
                                url[colon] == '-' || url[colon] == '.')) {
    ++colon;
  }
  if (colon == url.size() || url[colon] != ':') return std::nullopt;
  parts.scheme = shell::ascii_lower(url.substr(0, colon));
  const auto special = std::ranges::find(kSpecialSchemes, parts.scheme, &Special::scheme);
  if (special != kSpecialSchemes.end()) parts.special = &*special;

  // The first "#" starts the fragment and the first "?" before it the query, whatever precedes.
  std::string_view rest = url.substr(colon + 1);
  // The fragment goes first, so that a "?" inside it stays there: "a:b#c?d" has the fragment "c?d"
  // and no query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }

  auto is_slash = [&](char c) { return c == '/' || (parts.special && c == '\\'); };
  if (parts.special && parts.special->scheme != "file") {
    // "http:example.com" and "http:\\\example.com" name the same host as "http://example.com".
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    parts.has_authority = true;
  } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    parts.has_authority = true;
  }
  if (parts.has_authority) {
    // With no slash left, find_if returns the end and the whole rest is the authority.
    const auto end = std::ranges::find_if(rest, is_slash) - rest.begin();
    std::string_view authority = rest.substr(0, static_cast<std::size_t>(end));
    rest.remove_prefix(static_cast<std::size_t>(end));
    // The last "@" ends the user information: a browser takes earlier ones as its characters.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      parts.userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
    }
    parts.host_port = authority;
  }
  // After an authority the path is either empty or starts with a slash, since the cut was made
  // just before one.
  parts.path = rest;
  if (parts.special) std::ranges::replace(parts.path, '\\', '/');
  return parts;
}

// Appends `part`, percent-encoding each byte outside RFC 3986's unreserved and sub-delims
// characters and `allowed`. An escape stays as it is; a "%" that starts none becomes "%25".
void append_encoded(std::string& out, std::string_view part, std::string_view allowed) {
  static constexpr std::string_view kKept =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~!$&'()*+,;=";
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    // Just the "%" is copied in this round; its two hex digits follow as ordinary kept characters.
    // In "a%4" too little is left for an escape, so the result is "a%254".
    const bool escape =
        c == '%' && i + 2 < part.size() && is_hex(part[i + 1]) && is_hex(part[i + 2]);
    if (escape || kKept.find(c) != std::string_view::npos ||
        allowed.find(c) != std::string_view::npos) {
      out += c;
      continue;
    }
    // Unsigned, so that the shift gives an index from 0 to 15: the two bytes of "é" in UTF-8, C3
    // and A9, become "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
}

// A host of a special scheme: escapes decoded, ASCII only, lower case, and none of the characters
// a browser refuses in a domain. Nothing when refused.
std::optional<std::string> domain(std::string_view host) {
  std::string decoded;
  for (std::size_t i = 0; i < host.size(); ++i) {
    // Escapes are decoded once. "%2541" turns into "%41", whose remaining "%" is then refused
    // below.
    if (host[i] == '%' && i + 2 < host.size() && is_hex(host[i + 1]) && is_hex(host[i + 2])) {
      decoded += static_cast<char>(hex_value(host[i + 1]) * 16 + hex_value(host[i + 2]));
      i += 2;
    } else {
      decoded += host[i];
    }
  }
  // Checked after decoding, so a "/" or "@" written as "%2F" or "%40" cannot slip into the host.
  static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  for (char& c : decoded) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || kForbidden.find(c) != std::string_view::npos) {
      return std::nullopt;
    }
    c = shell::ascii_lower(c);
  }
  return decoded;
}

// A host of any other scheme is opaque: kept as written, but without what no host may hold.
bool is_opaque_host(std::string_view host) {
  // Unlike in domain(), "%" is allowed and so are bytes from 0x80 up; append_encoded later keeps
  // the escapes and encodes those bytes.
  static constexpr std::string_view kForbidden = " #/:<>?@[\\]^|";
  return std::ranges::none_of(host, [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '\x7F' ||
           kForbidden.find(c) != std::string_view::npos;
  });
}

// Appends "//", credentials, host and port. All checks come before the first append, so a false
// result leaves `out` untouched.
bool appended_authority(std::string& out, const Parts& parts) {
  std::string_view host = parts.host_port;
  std::string_view port;
  bool has_port = false;
  // Brackets are handled first because the address inside has colons of its own: "[::1]:8080" must
  // give the host "[::1]" and the port "8080", not a cut at the first colon.
  if (host.starts_with('[')) {
    // An IPv6 address: Boost.URL checks it below.
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    has_port = !after.empty();
    if (has_port) port = after.substr(1);
    host = host.substr(0, close + 1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    has_port = true;
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }

  std::string host_text;
  if (host.starts_with('[')) {
    // Not passed through append_encoded, which would escape the brackets and colons.
    host_text = shell::ascii_lower(host);
  } else if (parts.special) {
    auto name = domain(host);
    if (!name) return false;
    if (parts.special->scheme == "file") {
      if (*name == "localhost") name->clear();
    } else if (name->empty()) {
      return false;
    }
    append_encoded(host_text, *name, "");
  } else {
    if (!is_opaque_host(host)) return false;
    append_encoded(host_text, host, "");
  }

  std::string port_text;
  // For "file" a colon after the host is refused even when no digits follow it.
  if (has_port && parts.special && parts.special->scheme == "file") return false;
  if (has_port && !port.empty()) {
    if (!std::ranges::all_of(port, is_digit)) return false;
    long value = 0;
    for (char c : port) {
      value = value * 10 + (c - '0');
      // Tested after each digit, so a long run of digits stops early and cannot overflow `value`.
      if (value > 65535) return false;
    }
    if (!parts.special || value != parts.special->default_port) {
      port_text = ':';
      port_text += std::to_string(value);
    }
  }

  const std::string_view info = parts.userinfo;
  // The first colon separates user and password; later ones belong to the password and are
  // escaped, so "a:b:c" becomes "a:b%3Ac".
  const auto colon = info.find(':');
  const std::string_view user = info.substr(0, colon);
  const std::string_view password =
      colon == std::string_view::npos ? std::string_view() : info.substr(colon + 1);
  const bool credentials = !user.empty() || !password.empty();
  if (host_text.empty() && (credentials || !port_text.empty())) return false;

  out += "//";
  if (credentials) {
    append_encoded(out, user, "");
    if (!password.empty()) {
      out += ':';
      append_encoded(out, password, "");
    }
    out += '@';
  }
  out += host_text;
  out += port_text;
  return true;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || shell::ascii_lower(segment) == "%2e";
}

// Escaped dots count as dots, or "%2e%2e" would pass through append_path as an ordinary name and
// stay unresolved.
bool is_double_dot(std::string_view segment) {
  const std::string low = shell::ascii_lower(segment);
  return low == ".." || low == ".%2e" || low == "%2e." || low == "%2e%2e";
}

// A path of segments, with "." and ".." resolved as a browser resolves them.
void append_path(std::string& out, const Parts& parts) {
  std::string_view path = parts.path;
  if (path.empty()) {
    if (parts.special) out += '/';
    return;
  }
  if (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> segments;
  // A ".." at the root drops nothing, so "/../b" gives "/b". A dot segment at the very end leaves
  // an empty segment behind, which keeps the closing slash: "/a/b/.." becomes "/a/".
  while (true) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  // Without an authority, a path starting with "//" would read as one.
  if (!parts.has_authority && segments.size() > 1 && segments.front().empty()) out += "/.";
  if (segments.empty() && parts.special) out += '/';
  for (const auto segment : segments) {
    out += '/';
    append_encoded(out, segment, ":@");
  }
}

}  // namespace

std::optional<boost::urls::url> read_web_url(std::string_view text) {
  // `parts` holds views into this string, so it must stay a named local and not a temporary passed
  // to split().
  const std::string url = cleaned(text);
  const auto parts = split(url);
  if (!parts) return std::nullopt;

  std::string out = parts->scheme + ":";
  if (parts->has_authority) {
    if (!appended_authority(out, *parts)) return std::nullopt;
  } else if (parts->special) {
    out += "//";  // "file:/x" is "file:///x"
  }
  if (parts->has_authority || parts->special || parts->path.starts_with('/')) {
    append_path(out, *parts);
  } else {
    append_encoded(out, parts->path, ":@/");  // an opaque path: "mailto:a@b", "about:blank"
  }
  if (parts->query) {
    out += '?';
    append_encoded(out, *parts->query, ":@/?");
  }
  if (parts->fragment) {
    out += '#';
    append_encoded(out, *parts->fragment, ":@/?");
  }

  // Boost has the last word: this is where a malformed IPv6 address in brackets is found out.
  auto parsed = boost::urls::parse_uri(out);
  if (!parsed) return std::nullopt;
  // The parse result is a view into `out`; the url object made here owns its text and survives the
  // return.
  return boost::urls::url(*parsed);
}

std::optional<std::string> web_url_path(std::string_view text) {
  const std::string url = cleaned(text);
  auto parts = split(url);
  if (!parts) return std::nullopt;
  return std::move(parts->path);
}

}  // namespace quillmere
