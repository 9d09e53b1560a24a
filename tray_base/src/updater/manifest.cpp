/*
 * Reads the release JSON an update endpoint returns and picks the package that fits this machine.
 * parse_manifest turns the text into a ReleaseManifest, either with a table of platforms or with
 * one package described at the top level. choose_package then looks up that table with a list of
 * keys, or hands back the single package. Faults in the data come back as error texts, and JSON
 * exceptions are caught in parse_manifest.
 */
#include "tray_base/updater/manifest.hpp"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

namespace quillmere::tray_base::updater {

namespace {

using nlohmann::json;

// The value under `key`, or null when absent or null.
const json* field(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Has three outcomes: an error for a value of the wrong type, an empty optional for an absent or
// null key, and the string itself. Callers therefore test the result twice, first for the error
// and then for the value.
std::expected<std::optional<std::string>, std::string> optional_string(const json& object,
                                                                       const char* key,
                                                                       std::string_view where) {
  const json* value = field(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    return std::unexpected(std::string(where) + "`" + key + "` must be a string");
  }
  return value->get<std::string>();
}

// An entry with "url" and "signature"; `where` names it in errors.
std::expected<PackageEntry, std::string> package_entry(const json& object, std::string_view where) {
  auto url = optional_string(object, "url", where);
  if (!url) return std::unexpected(url.error());
  if (!*url) return std::unexpected("the `url` field was not set on the updater response");
  auto signature = optional_string(object, "signature", where);
  if (!signature) return std::unexpected(signature.error());
  if (!*signature) {
    return std::unexpected("the `signature` field was not set on the updater response");
  }
  // Only the form of the URL is checked here. A relative path such as "/app.msi" is refused
  // because it has no scheme.
  if (const auto parsed = boost::urls::parse_absolute_uri(**url); !parsed) {
    return std::unexpected(std::string(where) + "`url` is not a valid URL: `" + **url + "`");
  }
  return PackageEntry{std::move(**url), std::move(**signature)};
}

// nlohmann's texts begin with "[json.exception.parse_error.101] "; the rest is what a person needs.
std::string without_exception_tag(std::string text) {
  if (text.starts_with("[json.exception.")) {
    if (const auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

std::expected<ReleaseManifest, std::string> read_manifest(const json& doc) {
  if (!doc.is_object()) return std::unexpected("the release JSON is not an object");
  ReleaseManifest m;

  const json* version = field(doc, "version");
  // "name" is a fallback for when "version" is absent or null. A "version" of the wrong type does
  // not fall back; it is an error.
  if (!version) version = field(doc, "name");
  if (!version) return std::unexpected("the `version` field was not set on the updater response");
  if (!version->is_string()) return std::unexpected("`version` must be a string");
  std::string_view text = version->get_ref<const std::string&>();
  while (text.starts_with('v')) text.remove_prefix(1);
  // Leading "v" letters are gone by now, so "v1.2.3" is parsed as "1.2.3", and version_text keeps
  // that shorter form as well.
  auto parsed = parse_version(text);
  if (!parsed) return std::unexpected(parsed.error());
  m.version = std::move(*parsed);
  m.version_text = std::string(text);

  auto notes = optional_string(doc, "notes", "");
  if (!notes) return std::unexpected(notes.error());
  m.notes = std::move(*notes);

  auto pub_date = optional_string(doc, "pub_date", "");
  if (!pub_date) return std::unexpected(pub_date.error());
  // The date may be missing, but one that is present must parse, or the whole manifest is refused.
  // Both the original text and the parsed time are kept.
  if (*pub_date) {
    auto published = parse_rfc3339(**pub_date);
    if (!published) return std::unexpected("`pub_date`: " + published.error());
    m.pub_date = std::move(*pub_date);
    m.published = *published;
  }

  if (const json* platforms = field(doc, "platforms")) {
    if (!platforms->is_object()) return std::unexpected("`platforms` must be an object");
    // The table is created before the loop so that an empty "platforms" object still counts as
    // present. choose_package then reports that no platform matched instead of looking for a
    // single package.
    m.platforms.emplace();
    for (const auto& [key, value] : platforms->items()) {
      const std::string where = "`platforms`.`" + key + "`: ";
      if (!value.is_object()) return std::unexpected(where + "must be an object");
      // Each entry is checked, not just the one for this machine, so a broken entry for another
      // platform fails the whole manifest.
      auto entry = package_entry(value, where);
      if (!entry) return std::unexpected(entry.error());
      m.platforms->emplace(key, std::move(*entry));
    }
  } else {
    // Reached when "platforms" is absent or null. When there is a table, a top-level "url" and
    // "signature" are not read.
    auto entry = package_entry(doc, "");
    if (!entry) return std::unexpected(entry.error());
    m.package = std::move(*entry);
  }
  return m;
}

}  // namespace

std::expected<ReleaseManifest, std::string> parse_manifest(std::string_view body) {
  // The reader throws on malformed text; nothing may leave this component as an exception.
  try {
    return read_manifest(json::parse(body));
  } catch (const json::exception& e) {
    return std::unexpected("invalid release JSON: " + without_exception_tag(e.what()));
  }
}

std::expected<PackageEntry, std::string> choose_package(const ReleaseManifest& manifest,
                                                        const std::vector<std::string>& keys) {
  if (!manifest.platforms) {
    if (manifest.package) return *manifest.package;
    return std::unexpected("the `url` field was not set on the updater response");
  }
  // The order of the keys is the order of preference: the first one found wins, whatever the order
  // in the manifest.
  for (const auto& key : keys) {
    if (const auto it = manifest.platforms->find(key); it != manifest.platforms->end()) {
      return it->second;
    }
  }
  std::string list;
  for (const auto& key : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
  return std::unexpected("None of the fallback platforms `[" + list +
                         "]` were found in the response `platforms` object");
}

}  // namespace quillmere::tray_base::updater
