// The persisted window preferences: one small JSON file ("settings.json") read once at start-up and
// rewritten whenever a preference changes. Keys the record does not know are kept and written back
// untouched, so the embedding shell can store its own values there.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "window_shell/result.hpp"

namespace quillmere::tray_base {

// Keys in ascending byte order (std::char_traits<char> compares as unsigned char).
using JsonMap = std::map<std::string, nlohmann::ordered_json>;

struct PersistedSettings {
  double opacity = 1.0;
  bool always_on_top = false;
  bool start_minimised = false;
  std::optional<nlohmann::ordered_json> window_bounds{};  // read by window_place only
  JsonMap extra{};                                        // every key the record does not know

  bool operator==(const PersistedSettings&) const = default;
};

// Opacity kept between 0.35 and 1.0; anything near 0.94 (and anything not finite) becomes 1.0.
double normalize_opacity(double x);

// The record built from the library defaults with `defaults` applied on top.
PersistedSettings default_settings(const JsonMap& defaults);

// The file's text: two-space indent, known keys first, no trailing newline; "{}" if the record
// cannot be serialised (a string that is not UTF-8).
std::string settings_text(const PersistedSettings& settings);

// Why load_settings failed: a file that exists but cannot be read, or defaults that could not be
// written. The two call for different handling at start-up.
struct SettingsLoadError {
  enum class Kind { Unreadable, DefaultsNotSaved } kind;
  std::string text;
};
std::expected<PersistedSettings, SettingsLoadError> load_settings_detailed(
    const std::filesystem::path& path, const JsonMap& defaults);

// Reads the file. A missing or unusable file is replaced by the defaults (and written); a file
// that cannot be read is an error. An opacity normalised on reading is written back.
std::expected<PersistedSettings, std::string> load_settings(const std::filesystem::path& path,
                                                            const JsonMap& defaults);

// Writes through a temporary file in the same folder and renames it over `path`, so the file is
// always either the old or the new text.
shell::Status save_settings(const std::filesystem::path& path, const PersistedSettings& settings);

// The settings as one JSON object with its keys in ascending order; null if conversion fails.
nlohmann::json settings_payload(const PersistedSettings& settings);

}  // namespace quillmere::tray_base
