/*
 * Parses, orders and prints semantic versions. parse_version cuts the build metadata and the
 * pre-release off the end, then reads the three numbers; to_string puts the parts back together
 * and reproduces the accepted text. The ordering compares the numbers, then the pre-release, then
 * the build metadata, which semantic versioning itself leaves out of precedence. Identifiers are
 * kept as text, so their length is not bound by an integer type.
 */
#include "tray_base/updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace quillmere::tray_base::updater {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return std::unexpected("the " + std::string(what) + " is not a number");
  if (s.size() > 1 && s[0] == '0') {
    return std::unexpected("the " + std::string(what) + " has a leading zero");
  }
  std::uint64_t value = 0;
  // The text is known to be digits only, so the failure left is overflow: 18446744073709551615 is
  // accepted and 18446744073709551616 is too large.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) {
    return std::unexpected("the " + std::string(what) + " is too large");
  }
  return value;
}

// Splits at dots, and an empty piece is an error. That rejects "a..b", a trailing dot and an empty
// text, so "1.2.3-" and "1.2.3+" are invalid. `numbers_strict` refuses "01", which is allowed in
// build metadata but not in a pre-release.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view s,
                                                                       bool numbers_strict,
                                                                       std::string_view what) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id =
        s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (!is_identifier(id)) {
      return std::unexpected("the " + std::string(what) + " has an empty or invalid identifier");
    }
    if (numbers_strict && is_digits(id) && id.size() > 1 && id[0] == '0') {
      return std::unexpected("the " + std::string(what) + " has a number with a leading zero");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Numeric identifiers compare as numbers and come before alphanumeric ones, which compare by
// their bytes. Equal numbers of different spelling (build metadata allows "01") fall back to the
// bytes, so that the order stays total.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = is_digits(a);
  const bool b_num = is_digits(b);
  if (a_num && b_num) {
    // With leading zeros removed, the longer number is the larger one, and equal lengths compare
    // digit by digit. So 2 comes before 10 without a conversion that could overflow. For "0" the
    // search finds nothing, and min() turns that into an empty string instead of an out-of-range
    // substr.
    const auto a_sig = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const auto b_sig = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (a_sig.size() != b_sig.size()) return a_sig.size() <=> b_sig.size();
    if (const auto c = a_sig.compare(b_sig); c != 0) return c <=> 0;
    // The values are equal here, so the spelling decides: "01" comes before "1".
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// The first difference decides. If one list is the start of the other, the shorter comes first:
// alpha is before alpha.1.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (const auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    // Parsed identifiers are never empty, so an empty `out` means that this is the first one and
    // needs no dot.
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

}  // namespace

// Gives 1.0.0-alpha < 1.0.0 < 1.0.0+1 < 1.0.0+2. Two versions compare equal only when their build
// metadata matches as well.
std::strong_ordering Version::operator<=>(const Version& other) const {
  if (const auto c = major <=> other.major; c != 0) return c;
  if (const auto c = minor <=> other.minor; c != 0) return c;
  if (const auto c = patch <=> other.patch; c != 0) return c;
  // A pre-release comes before its release.
  if (pre.empty() != other.pre.empty()) {
    return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto c = compare_identifiers(pre, other.pre); c != 0) return c;
  return compare_identifiers(build, other.build);
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  const auto fail = [&](const std::string& why) {
    return std::unexpected("invalid semantic version `" + std::string(text) + "`: " + why);
  };
  std::string_view rest = text;
  Version v;
  // The plus sign is looked for first because build metadata may contain hyphens: in "1.0.0+a-b"
  // the hyphen must not start a pre-release. The first hyphen left over then begins the
  // pre-release, which may hold more of them, as in "1.0.0-x-y".
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), false, "build metadata");
    if (!build) return fail(build.error());
    v.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(rest.substr(dash + 1), true, "pre-release");
    if (!pre) return fail(pre.error());
    v.pre = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* const fields[] = {&v.major, &v.minor, &v.patch};
  const char* const names[] = {"major version", "minor version", "patch version"};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? rest.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) return fail("expected MAJOR.MINOR.PATCH");
    auto number = parse_number(rest.substr(0, dot), names[i]);
    if (!number) return fail(number.error());
    *fields[i] = *number;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return v;
}

std::string to_string(const Version& v) {
  std::string out =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) out += "-" + join(v.pre);
  if (!v.build.empty()) out += "+" + join(v.build);
  return out;
}

}  // namespace quillmere::tray_base::updater
