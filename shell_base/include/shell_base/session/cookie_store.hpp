// The cookie file, "cookies.json" in the application's data folder: the service's cookies copied
// out of the web view so that a restart can put them back before the web app loads. A non-empty
// list is written sealed with the user's data-protection facility; a plain file is still read.
//
// Writes are one at a time, through a temporary file, and a save whose cookies were read before a
// sign-out's reset never lands after it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window_shell/app.hpp"
#include "window_shell/protection.hpp"
#include "window_shell/result.hpp"

namespace quillmere {

struct StoredCookie {
  std::string url;  // "https://" + domain without leading dots + path; informational
  std::string name;
  std::string value;
  std::string domain;  // normalised; a leading "." marks a domain cookie
  std::string path;
  bool secure = false;
  bool http_only = false;
  std::int64_t expiration_date = 0;  // whole seconds since 1970 UTC
  std::string same_site;             // "strict", "lax" or "no_restriction"

  bool operator==(const StoredCookie&) const = default;
};

inline constexpr const char* kCookieFileName = "cookies.json";

std::expected<std::filesystem::path, std::string> cookie_store_path(shell::App& app);

// The file's list in file order; nothing when it is missing, unreadable, does not unseal, does not
// parse, or is empty: all of those mean "no persisted cookies". The error is an outage of the data
// protection (a secret store that does not answer): the file may open later and must be kept.
using StoredCookiesRead = std::expected<std::optional<std::vector<StoredCookie>>, std::string>;
StoredCookiesRead read_stored_cookies(const std::filesystem::path& path,
                                      shell::DataProtector& protector);
StoredCookiesRead read_stored_cookies(shell::App& app, const std::filesystem::path& path);
// The same, with an outage read as nothing.
std::optional<std::vector<StoredCookie>> load_stored_cookies(const std::filesystem::path& path,
                                                             shell::DataProtector& protector);
// The same with the application's protector.
std::optional<std::vector<StoredCookie>> load_stored_cookies(shell::App& app,
                                                             const std::filesystem::path& path);

// The written layout: two-space indent, keys in their fixed order, no trailing newline; "[]" for
// no cookies. Fails with the serialiser's text (a string that is not UTF-8).
std::expected<std::string, std::string> cookies_text(const std::vector<StoredCookie>& cookies);
// Strict: every one of the nine keys once with its JSON type; other keys ignored.
std::optional<std::vector<StoredCookie>> parse_cookies_text(std::string_view text);

// name, domain and value of each cookie, sorted, joined by NUL.
std::string cookie_fingerprint(const std::vector<StoredCookie>& cookies);
// The two cookies that prove a completed sign-in, by name in any letter case.
bool is_sign_in_cookie(std::string_view name);
// Trimmed, lower-case, and a leading "." on a bare service domain.
std::string normalize_cookie_domain(std::string_view domain);

// How many resets the file has seen. A save takes this before it reads the web view's cookies
// and hands it to store_cookies, which then drops the save if a reset came in between.
std::uint64_t cookie_file_resets(shell::App& app);

// Writes `cookies` unless the set (name, domain, value) is the one last written or restored, and
// never replaces stored sign-in cookies by a list without them. During an outage of the data
// protection nothing is written (said once in the log) and the next save tries again.
shell::Status store_cookies(shell::App& app, const std::vector<StoredCookie>& cookies,
                            std::optional<std::uint64_t> resets_seen = std::nullopt);
// Sign-out: the file holds "[]" afterwards.
shell::Status reset_stored_cookies(shell::App& app);
// Removes the temporary files of writers that are gone (a crash in a write leaves one behind, a
// sealed copy of a session that must not outlive a sign-out); a running process's file stays.
void remove_stale_temporary_files(shell::App& app);
// The cookies just put into the web view count as written.
void note_restored_cookies(shell::App& app, const std::vector<StoredCookie>& cookies);

// The service's China-region host when the file holds a sign-in cookie of a China-region domain.
std::optional<std::string> china_host_from_stored_cookies(shell::App& app);
// The same for a list already read.
std::optional<std::string> china_host_in(const std::vector<StoredCookie>& cookies);

}  // namespace quillmere
