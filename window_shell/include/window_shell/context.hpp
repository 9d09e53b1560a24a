// The configuration compiled into the executable: package facts, the embedded pages, the main
// window's entry, icons, plugin settings and the capability set. Built once before the event loop
// starts and read-only afterwards; nothing in it is read from disk at run time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "window_shell/result.hpp"

namespace quillmere::shell {

// Every backend serves the embedded assets from this scheme and origin (Platform::app_url).
inline constexpr const char* kAppScheme = "quillmere";
inline constexpr std::string_view kAppOrigin = "quillmere://localhost/";

struct EmbeddedAsset {
  std::string path;  // "/index.html"
  std::string mime;
  std::span<const std::uint8_t> brotli;  // compressed bytes, in the executable's data
};

struct WindowEntry {
  std::string label;
  std::string url;  // a page of the embedded assets, relative ("index.html")
  std::string title;
  int width = 0;
  int height = 0;
};

// One capability: which commands pages may call, from which windows, from which origins.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;   // window labels it applies to
  bool local_only = true;             // only pages the program serves itself
  std::vector<std::string> commands;  // resolved, as "family:command"
};

struct Context {
  std::string product_name;
  std::string version;
  std::string package_name;
  std::string identifier;
  std::string authors;
  std::string description;
  std::string entry_page;  // "index.html"
  std::vector<EmbeddedAsset> assets;
  WindowEntry window;
  std::vector<std::string> icon_files;
  std::span<const std::uint8_t> default_icon_rgba;  // width * height * 4 bytes
  int default_icon_width = 0;
  int default_icon_height = 0;
  nlohmann::ordered_json plugins;  // only "updater"
  std::string installer_kind;      // three letters, e.g. "NSS"; "UNK" until packaging patches it
  std::vector<Capability> capabilities;
};

// What a request for one of the program's own pages gets.
struct AssetResponse {
  std::string mime;
  std::string body;  // decompressed
};

// Answers any path of the program's own scheme; an unknown path gets the entry page.
std::expected<AssetResponse, std::string> serve_asset(const Context& context,
                                                      std::string_view path);

// A page-callable command is allowed only for a page the program served itself, in a window that a
// capability names, and only when that capability lists the command. Remote pages get nothing.
bool command_allowed(const Context& context, std::string_view window_label, bool served_by_app,
                     std::string_view command);

}  // namespace quillmere::shell
