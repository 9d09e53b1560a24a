#include "tray_base/settings.hpp"

#include "window_shell/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string_view>

#include "window_shell/files.hpp"
#include "window_shell/private_files.hpp"

namespace quillmere::tray_base {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr const char* kOpacity = "opacity";
constexpr const char* kAlwaysOnTop = "alwaysOnTop";
constexpr const char* kStartMinimised = "startMinimised";
constexpr const char* kWindowBounds = "windowBounds";

bool is_known_key(std::string_view key) {
  return key == kOpacity || key == kAlwaysOnTop || key == kStartMinimised || key == kWindowBounds;
}

// The record as read, with the opacity not yet normalised. A leading byte-order mark is accepted
// (the JSON reader skips it); the next write drops it.
std::expected<PersistedSettings, std::string> parse_settings(const std::string& text) {
  std::set<std::string, std::less<>> seen;
  bool duplicate = false;
  // Depth 1 is the top-level object; the reader keeps only the last of a repeated key, so a
  // repeated known key must be caught while parsing.
  const ordered_json::parser_callback_t watch_keys =
      [&](int depth, ordered_json::parse_event_t event, ordered_json& parsed) {
        if (event == ordered_json::parse_event_t::key && depth == 1) {
          const auto& key = parsed.get_ref<const std::string&>();
          if (is_known_key(key) && !seen.insert(key).second) duplicate = true;
        }
        return true;
      };
  ordered_json doc;
  try {
    doc = ordered_json::parse(text, watch_keys, /*allow_exceptions=*/false);
  } catch (const std::exception& e) {
    return shell::fail(std::string("parse: ") + e.what());
  }
  if (doc.is_discarded()) return shell::fail("parse: not valid JSON");
  if (!doc.is_object()) return shell::fail("parse: not a JSON object");
  if (duplicate) return shell::fail("parse: a key is given twice");

  PersistedSettings settings;
  for (auto& [key, value] : doc.items()) {
    if (key == kOpacity) {
      if (!value.is_number()) return shell::fail("parse: \"opacity\" is not a number");
      settings.opacity = value.get<double>();
    } else if (key == kAlwaysOnTop || key == kStartMinimised) {
      if (!value.is_boolean()) return shell::fail("parse: \"" + key + "\" is not a boolean");
      (key == kAlwaysOnTop ? settings.always_on_top : settings.start_minimised) = value.get<bool>();
    } else if (key == kWindowBounds) {
      if (!value.is_null()) settings.window_bounds = std::move(value);
    } else {
      settings.extra.insert_or_assign(key, std::move(value));
    }
  }
  return settings;
}

// Shortest text that reads back to the same double; a whole number keeps a decimal point.
void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";  // as the JSON writer does; JSON has no infinities
    return;
  }
  std::array<char, 32> buffer;
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  const std::string_view digits(buffer.data(), end - buffer.data());
  out += digits;
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_indent(std::string& out, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Pretty-printed like the JSON writer's dump(2), except for the number format above.
void append_value(std::string& out, const ordered_json& value, int depth) {
  switch (value.type()) {
    case ordered_json::value_t::object:
    case ordered_json::value_t::array: {
      const bool object = value.is_object();
      if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
      }
      out += object ? "{\n" : "[\n";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, depth + 1);
        if (object) {
          out += ordered_json(it.key()).dump();
          out += ": ";
        }
        append_value(out, *it, depth + 1);
      }
      out += '\n';
      append_indent(out, depth);
      out += object ? '}' : ']';
      return;
    }
    case ordered_json::value_t::number_float:
      append_double(out, value.get<double>());
      return;
    default:
      out += value.dump();  // throws on a string that is not UTF-8
      return;
  }
}

// The top-level object in file order. An `extra` entry named like a known key is left out: the
// file would otherwise hold that key twice and be thrown away on the next start.
template <class Json>
Json settings_object(const PersistedSettings& settings) {
  Json doc = Json::object();
  doc[kOpacity] = settings.opacity;
  doc[kAlwaysOnTop] = settings.always_on_top;
  doc[kStartMinimised] = settings.start_minimised;
  if (settings.window_bounds) doc[kWindowBounds] = Json(*settings.window_bounds);
  for (const auto& [key, value] : settings.extra) {
    if (!is_known_key(key)) doc[key] = Json(value);
  }
  return doc;
}

}  // namespace

double normalize_opacity(double x) {
  if (!std::isfinite(x)) return 1.0;
  const double y = std::min(std::max(0.35, x), 1.0);
  return std::abs(y - 0.94) < 0.0001 ? 1.0 : y;
}

PersistedSettings default_settings(const JsonMap& defaults) {
  PersistedSettings settings;
  for (const auto& [key, value] : defaults) {
    if (key == kOpacity) {
      if (value.is_number()) settings.opacity = normalize_opacity(value.get<double>());
    } else if (key == kAlwaysOnTop) {
      settings.always_on_top = value.is_boolean() && value.get<bool>();
    } else if (key == kStartMinimised) {
      settings.start_minimised = value.is_boolean() && value.get<bool>();
    } else if (key == kWindowBounds) {
      settings.window_bounds = value;  // a null stays a present null here
    } else {
      settings.extra.insert_or_assign(key, value);
    }
  }
  return settings;
}

std::string settings_text(const PersistedSettings& settings) {
  try {
    std::string out;
    append_value(out, settings_object<ordered_json>(settings), 0);
    return out;
  } catch (const std::exception&) {
    return "{}";
  }
}

std::expected<PersistedSettings, SettingsLoadError> load_settings_detailed(
    const fs::path& path, const JsonMap& defaults) {
  using Kind = SettingsLoadError::Kind;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!ec && fs::exists(status)) {
    auto text = shell::read_file(path);
    if (!text) return std::unexpected(SettingsLoadError{Kind::Unreadable, text.error()});
    if (!shell::is_valid_utf8(*text)) {
      return std::unexpected(
          SettingsLoadError{Kind::Unreadable, "read: " + path.string() + ": not valid UTF-8"});
    }
    if (auto parsed = parse_settings(*text)) {
      const double stored = parsed->opacity;
      parsed->opacity = normalize_opacity(stored);
      if (std::abs(stored - parsed->opacity) > std::numeric_limits<double>::epsilon()) {
        (void)save_settings(path, *parsed);  // the normalised value is used either way
      }
      return std::move(*parsed);
    }
    // Not usable as settings: replaced by the defaults below.
  }
  PersistedSettings settings = default_settings(defaults);
  if (auto saved = save_settings(path, settings); !saved) {
    return std::unexpected(SettingsLoadError{Kind::DefaultsNotSaved, saved.error()});
  }
  return settings;
}

std::expected<PersistedSettings, std::string> load_settings(const fs::path& path,
                                                            const JsonMap& defaults) {
  auto loaded = load_settings_detailed(path, defaults);
  if (!loaded) return shell::fail(std::move(loaded.error().text));
  return std::move(*loaded);
}

shell::Status save_settings(const fs::path& path, const PersistedSettings& settings) {
  if (const fs::path parent = path.parent_path(); !parent.empty()) {
    if (auto made = shell::make_private_dir_if_missing(parent); !made) return made;
  }
  if (auto done = shell::replace_file(path, settings_text(settings)); !done) {
    std::error_code ignored;
    if (done.error().step == "rename") fs::remove(fs::path(path) += ".tmp", ignored);
    return shell::fail(done.error().text());
  }
  return shell::ok();
}

nlohmann::json settings_payload(const PersistedSettings& settings) {
  try {
    return settings_object<nlohmann::json>(settings);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace quillmere::tray_base
