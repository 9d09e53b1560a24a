/*
 * Keeps the session's cookies in one file and decides when that file may be read, replaced or
 * emptied. A save turns the list into JSON, seals it and puts it over the old file through a
 * temporary one; a read goes the other way. Saves and resets take turns under write_mutex, while
 * the fingerprint of the last saved list has its own mutex and lets a repeated save stop early. A
 * caller takes cookie_file_resets before it reads the web view and hands the number to
 * store_cookies, which then drops cookies read before a sign-out.
 */
#include "shell_base/session/cookie_store.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "quillmere/config.hpp"
#include "shell_base/service_domain.hpp"
#include "states.hpp"
#include "window_shell/files.hpp"
#include "window_shell/log.hpp"
#include "window_shell/private_files.hpp"
#include "window_shell/text.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// Marks a seal that the secret store's outage kept from being made.
const std::string kOutage = "outage: ";

// cookies_text writes these same names and cookie_from_json demands all nine, so a name changed in
// one place only would make saved files unreadable.
constexpr std::array<const char*, 9> kKeys = {
    "url", "name", "value", "domain", "path", "secure", "httpOnly", "expirationDate", "sameSite"};

// ---- Files ----

constexpr auto kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;

// The reason for a failed read is dropped here: callers learn only that there are no bytes.
std::optional<std::string> read_bytes(const fs::path& path) {
  auto bytes = shell::read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Overwrites the file where it is: the last resort when no replacement can be made.
bool write_in_place(const fs::path& path, std::string_view bytes) {
  std::FILE* file = shell::open_private_file(path);  // the user's alone, whatever the umask
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose runs first so that the file is closed even after a short write. Its result counts too,
  // because buffered bytes may fail only when they are flushed here.
  return std::fclose(file) == 0 && written;
}

// cookies.json -> cookies.tmp.<pid>
fs::path temporary_path(const fs::path& path) {
  fs::path tmp = path;
  // The process id keeps two running processes off each other's temporary file, and
  // remove_stale_temporary_files reads it back from the name.
  tmp.replace_extension("tmp." + std::to_string(shell::current_process_id()));
  return tmp;
}

// ---- Text ----

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Cuts whole code points, so a no-break space loses both of its UTF-8 bytes (C2 A0) at once. The
// result is a view into the caller's text and must not outlive it.
std::string_view trim_unicode_space(std::string_view text) {
  while (auto c = shell::first_code_point(text)) {
    if (!is_unicode_space(c->value)) break;
    text.remove_prefix(c->length);
  }
  while (auto c = shell::last_code_point(text)) {
    if (!is_unicode_space(c->value)) break;
    text.remove_suffix(c->length);
  }
  return text;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](char x, char y) { return shell::ascii_lower(x) == shell::ascii_lower(y); });
}

// Each value must have its exact JSON type: a null or a number in quotes refuses the element. Keys
// outside kKeys are ignored.
std::optional<StoredCookie> cookie_from_json(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  for (const char* key : kKeys) {
    if (!element.contains(key)) return std::nullopt;
  }
  auto text = [&](const char* key) -> const std::string* {
    const auto& value = element.at(key);
    return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
  };
  const auto& secure = element.at("secure");
  const auto& http_only = element.at("httpOnly");
  const auto& expiry = element.at("expirationDate");
  // is_number_integer is also true for unsigned numbers, but not for 1.7e9, which nlohmann reads
  // as a float and which is refused here.
  if (!secure.is_boolean() || !http_only.is_boolean() || !expiry.is_number_integer()) {
    return std::nullopt;
  }
  // nlohmann holds a non-negative integer as unsigned 64-bit, so 9223372036854775808, one above
  // the signed maximum, would turn negative in the conversion below.
  if (expiry.is_number_unsigned() &&
      expiry.get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  StoredCookie cookie;
  for (auto [key, field] : {std::pair{"url", &cookie.url},
                            {"name", &cookie.name},
                            {"value", &cookie.value},
                            {"domain", &cookie.domain},
                            {"path", &cookie.path},
                            {"sameSite", &cookie.same_site}}) {
    const std::string* value = text(key);
    if (!value) return std::nullopt;
    *field = *value;
  }
  cookie.secure = secure.get<bool>();
  cookie.http_only = http_only.get<bool>();
  cookie.expiration_date = expiry.get<std::int64_t>();
  return cookie;
}

std::shared_ptr<shell::DataProtector> protector_of(shell::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return nullptr;
  return app.platform().data_protector(*dir);
}

}  // namespace

std::expected<fs::path, std::string> cookie_store_path(shell::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return shell::fail("app_data_dir: " + dir.error());
  return *dir / kCookieFileName;
}

std::expected<std::string, std::string> cookies_text(const std::vector<StoredCookie>& cookies) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& c : cookies) {
    list.push_back({{"url", c.url},
                    {"name", c.name},
                    {"value", c.value},
                    {"domain", c.domain},
                    {"path", c.path},
                    {"secure", c.secure},
                    {"httpOnly", c.http_only},
                    {"expirationDate", c.expiration_date},
                    {"sameSite", c.same_site}});
  }
  try {
    // The strict handler throws on a string that is not valid UTF-8, and one such string fails the
    // whole list. to_stored_cookie leaves those cookies out beforehand.
    return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return shell::fail(e.what());
  }
}

// One bad element refuses the whole text. An empty array is accepted and gives an empty list, not
// nullopt.
std::optional<std::vector<StoredCookie>> parse_cookies_text(std::string_view text) {
  // nlohmann keeps the last of two equal keys; a repeated cookie key makes the file unusable here.
  std::vector<bool> is_array;
  // is_array has an entry for each open container and keys a set for each open object, so the last
  // of each belongs to the innermost one.
  std::vector<std::set<std::string>> keys;
  bool repeated = false;
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::array_start:
        is_array.push_back(true);
        break;
      case Event::object_start:
        is_array.push_back(false);
        keys.emplace_back();
        break;
      case Event::array_end:
      case Event::object_end:
        // The last entry of is_array tells whether an object is closing, so keys has to be popped
        // before it.
        if (!is_array.empty() && !is_array.back()) keys.pop_back();
        if (!is_array.empty()) is_array.pop_back();
        break;
      case Event::key:
        // Depth two inside an array is the cookie object itself. In [{"name": "a", "name": "b"}]
        // the second insert fails and the text is refused; a repeat in a deeper object, or of a
        // key outside kKeys, does not count.
        if (is_array.size() == 2 && is_array[0] &&
            !keys.back().insert(parsed.get<std::string>()).second &&
            std::ranges::find(kKeys, parsed.get<std::string>()) != kKeys.end()) {
          repeated = true;
        }
        break;
      case Event::value:
        break;
    }
    return true;
  };
  // The last argument turns exceptions off, so broken JSON comes back as a discarded value.
  const auto json = nlohmann::json::parse(text.begin(), text.end(), watch, false);
  if (json.is_discarded() || repeated || !json.is_array()) return std::nullopt;
  std::vector<StoredCookie> cookies;
  for (const auto& element : json) {
    auto cookie = cookie_from_json(element);
    if (!cookie) return std::nullopt;
    cookies.push_back(std::move(*cookie));
  }
  return cookies;
}

// An error means an outage of the secret store and nothing else; nullopt means no usable session;
// a returned list is never empty. Callers that write must keep the first two apart, since the file
// may be replaced after nullopt but not after an error.
StoredCookiesRead read_stored_cookies(const fs::path& path, shell::DataProtector& protector) {
  auto bytes = read_bytes(path);
  if (!bytes) return std::nullopt;
  // Bytes the protector does not recognise as its own are parsed as they are, which is how the
  // "[]" of a reset is read.
  if (protector.is_protected(*bytes)) {
    auto plain = protector.unprotect(*bytes);
    if (!plain && plain.error().kind == shell::ProtectionError::Kind::Outage) {
      return std::unexpected(plain.error().text);
    }
    // A seal that fails for another reason than an outage counts as no session, so a later save
    // may replace the file.
    if (!plain) return std::nullopt;
    bytes = std::move(*plain);
  }
  auto cookies = parse_cookies_text(*bytes);
  if (!cookies || cookies->empty()) return std::nullopt;
  return cookies;
}

StoredCookiesRead read_stored_cookies(shell::App& app, const fs::path& path) {
  auto protector = protector_of(app);
  if (!protector) return std::nullopt;
  return read_stored_cookies(path, *protector);
}

// Folds an outage into nullopt, so the answer is no ground for writing over the file.
std::optional<std::vector<StoredCookie>> load_stored_cookies(const fs::path& path,
                                                             shell::DataProtector& protector) {
  return read_stored_cookies(path, protector).value_or(std::nullopt);
}

std::optional<std::vector<StoredCookie>> load_stored_cookies(shell::App& app,
                                                             const fs::path& path) {
  return read_stored_cookies(app, path).value_or(std::nullopt);
}

// Sorting makes the order of the list irrelevant. Path, expiry and flags are left out, so a change
// in those alone counts as nothing new to save.
std::string cookie_fingerprint(const std::vector<StoredCookie>& cookies) {
  std::vector<std::string> parts;
  parts.reserve(cookies.size());
  for (const auto& c : cookies) parts.push_back(c.name + "\n" + c.domain + "\n" + c.value);
  std::ranges::sort(parts);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('\0');
    out += parts[i];
  }
  return out;
}

bool is_sign_in_cookie(std::string_view name) {
  return equals_ignoring_ascii_case(name, "X-APPLE-DS-WEB-SESSION-TOKEN") ||
         equals_ignoring_ascii_case(name, "X-APPLE-WEBAUTH-TOKEN");
}

// Only an exact entry of kServiceDomains gains a leading dot; a host below one stays as it is. A
// second pass changes nothing, so domains read from the file can go through it again.
std::string normalize_cookie_domain(std::string_view domain) {
  std::string out = shell::ascii_lower(trim_unicode_space(domain));
  if (out.empty() || out.starts_with('.')) return out;
  if (std::ranges::find(config::kServiceDomains, out) != config::kServiceDomains.end()) {
    return "." + out;
  }
  return out;
}

std::uint64_t cookie_file_resets(shell::App& app) {
  return registered_state<CookieStoreState>(app)->resets.load();
}

// Success does not prove that these cookies are on disk. It is also returned when a reset came in
// between, when the list is unchanged, during an outage, and when the file has a sign-in that the
// list lacks.
shell::Status store_cookies(shell::App& app, const std::vector<StoredCookie>& cookies,
                            std::optional<std::uint64_t> resets_seen) {
  auto path = cookie_store_path(app);
  if (!path) return std::unexpected(path.error());
  auto state = registered_state<CookieStoreState>(app);
  // Held to the end, so that no other save or reset comes between the reset test, the read of the
  // old file and its replacement.
  std::lock_guard writing(state->write_mutex);
  // Read before a sign-out wiped the session: writing it now would sign the user back in.
  if (resets_seen && *resets_seen != state->resets.load()) return shell::ok();

  // The periodic save mostly finds nothing new: it need not open and unseal the file to know.
  const std::string fingerprint = cookie_fingerprint(cookies);
  {
    std::lock_guard lock(state->fingerprint_mutex);
    if (state->last_saved_fingerprint == fingerprint) return shell::ok();
  }

  // A file the secret store cannot open now may hold a sign-in it opens later: nothing is written
  // over it, nor sealed under another key, until the store answers again.
  auto kept_for_outage = [&](const std::string& error) {
    // exchange returns the old value, so an outage is logged once and not at each periodic save. A
    // successful write clears the flag.
    if (!state->outage_reported.exchange(true)) {
      log_error("cookies", "save", "cookies.json is kept until the secret store answers: " + error);
    }
    return shell::ok();
  };
  const auto read = read_stored_cookies(app, *path);
  if (!read) return kept_for_outage(read.error());
  const auto& stored = *read;
  auto has_sign_in = [](const std::vector<StoredCookie>& list) {
    return std::ranges::any_of(list,
                               [](const StoredCookie& c) { return is_sign_in_cookie(c.name); });
  };
  // Without this, a save from a web view that does not hold its cookies yet would erase the stored
  // sign-in. A real sign-out goes through reset_stored_cookies, which makes no such test.
  if (stored && has_sign_in(*stored) && !has_sign_in(cookies)) return shell::ok();

  std::string previous;
  {
    // Tested again because note_restored_cookies sets the fingerprint without taking write_mutex
    // and may have done so during the read above.
    std::lock_guard lock(state->fingerprint_mutex);
    if (state->last_saved_fingerprint == fingerprint) return shell::ok();
    previous = std::exchange(state->last_saved_fingerprint, fingerprint);
  }
  // A failed write must not count as written, or the next save would skip these cookies.
  auto written = [&]() -> shell::Status {
    if (auto made = shell::make_private_dir_if_missing(path->parent_path()); !made) return made;
    const fs::path tmp = temporary_path(*path);
    auto text = cookies_text(cookies);
    if (!text) return std::unexpected(text.error());
    // An empty list is written unsealed as "[]", so it needs no protector.
    if (!cookies.empty()) {
      auto protector = protector_of(app);
      if (!protector) return shell::fail("write tmp: no data protection");
      auto sealed = protector->protect(*text);
      // The status carries only text, so the prefix is what lets the code after this lambda tell
      // an outage from a failed write.
      if (!sealed && sealed.error().kind == shell::ProtectionError::Kind::Outage) {
        return std::unexpected(kOutage + sealed.error().text);
      }
      if (!sealed) return shell::fail("write tmp: " + sealed.error().text);
      text = std::move(*sealed);
    }
    // The bytes reach the disk before the rename: otherwise a power cut soon after can leave an
    // empty cookies.json on some file systems, and the user signed out.
    if (auto done = shell::replace_file(*path, *text, kPrivateFile, tmp); !done) {
      return shell::fail(done.error().step + ": " + done.error().reason);
    }
    return shell::ok();
  }();
  if (!written) {
    std::lock_guard lock(state->fingerprint_mutex);
    // The old value goes back only if ours is still there: one set meanwhile by
    // note_restored_cookies has to stand.
    if (state->last_saved_fingerprint == fingerprint) state->last_saved_fingerprint = previous;
  }
  if (!written && written.error().starts_with(kOutage)) {
    // Sealing comes before the replacement, so the old file is still untouched here and an outage
    // can be answered as in the read above.
    return kept_for_outage(written.error().substr(kOutage.size()));
  }
  if (written) state->outage_reported.store(false);
  return written;
}

shell::Status reset_stored_cookies(shell::App& app) {
  auto path = cookie_store_path(app);
  if (!path) return std::unexpected(path.error());
  auto state = registered_state<CookieStoreState>(app);
  std::lock_guard writing(state->write_mutex);
  // Raised before the file is touched: a save waiting for write_mutex with the older number drops
  // its cookies, even if the write below fails.
  state->resets.fetch_add(1);
  std::error_code ec;
  if (auto made = shell::make_private_dir_if_missing(path->parent_path()); !made) return made;
  // Through a temporary file like a save, so a reader never finds the file empty.
  const fs::path tmp = temporary_path(*path);
  if (auto done = shell::replace_file(*path, "[]", kPrivateFile, tmp); !done) {
    fs::remove(tmp, ec);
    // Left in place, the old file would sign the user back in at the next start. In place, "[]"
    // or whatever part of it is written reads as no saved session; no file at all does too.
    if (!write_in_place(*path, "[]")) {
      // fs::remove reports no error for a missing file, so the reset fails only if the file could
      // not be removed. The reason given is that of the first attempt.
      fs::remove(*path, ec);
      if (ec) return shell::fail("write cookies.json: " + done.error().reason);
    }
  }
  std::lock_guard lock(state->fingerprint_mutex);
  // Otherwise signing in again with the same cookies would look already saved and leave the file
  // empty of them.
  state->last_saved_fingerprint.clear();
  return shell::ok();
}

void remove_stale_temporary_files(shell::App& app) {
  auto path = cookie_store_path(app);
  if (!path) return;
  // "cookies.tmp.<pid>", as temporary_path names them.
  const std::string prefix = path->stem().string() + ".tmp.";
  std::error_code ec;
  fs::directory_iterator it(path->parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // For "cookies.tmp.4711" this is "4711". The minimum keeps substr from throwing on a name
    // shorter than the prefix, and the result means something only once starts_with has passed.
    const std::string_view digits =
        std::string_view(name).substr(std::min(name.size(), prefix.size()));
    // Nine digits at most keep std::stol in range even where long has 32 bits: 999999999 is below
    // 2147483647.
    if (!name.starts_with(prefix) || digits.empty() || digits.size() > 9 ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    std::error_code removed;
    // The file of a process that still runs may belong to a save in progress, so it stays.
    if (it->is_directory(removed) || !shell::process_gone(std::stol(std::string(digits)))) continue;
    // A false result without an error means the file was already gone, which needs no message.
    if (!fs::remove(it->path(), removed) && removed) {
      log_error("cookies", "remove " + name, removed.message());
    }
  }
}

// Records restored cookies as already saved, so that the next periodic save does not write the
// same list again.
void note_restored_cookies(shell::App& app, const std::vector<StoredCookie>& cookies) {
  auto state = registered_state<CookieStoreState>(app);
  const std::string fingerprint = cookie_fingerprint(cookies);
  std::lock_guard lock(state->fingerprint_mutex);
  state->last_saved_fingerprint = fingerprint;
}

std::optional<std::string> china_host_from_stored_cookies(shell::App& app) {
  auto path = cookie_store_path(app);
  if (!path) return std::nullopt;
  auto cookies = load_stored_cookies(app, *path);
  if (!cookies) return std::nullopt;
  return china_host_in(*cookies);
}

std::optional<std::string> china_host_in(const std::vector<StoredCookie>& cookies) {
  auto in_china_region = [](const std::string& domain) {
    const std::string bare = bare_host(domain);
    // The regions are picked by position, so reordering kServiceDomains would change the answer.
    for (std::string_view region : {config::kServiceDomains[2], config::kServiceDomains[3]}) {
      if (bare == region || (bare.size() > region.size() && bare.ends_with(region) &&
                             bare[bare.size() - region.size() - 1] == '.')) {
        return true;
      }
    }
    return false;
  };
  for (const auto& c : cookies) {
    // Both must hold for the same cookie: a visit to the region without a sign-in there does not
    // move the host.
    if (in_china_region(c.domain) && is_sign_in_cookie(c.name)) {
      return std::string(config::kChinaServiceHost);
    }
  }
  return std::nullopt;
}

}  // namespace quillmere
