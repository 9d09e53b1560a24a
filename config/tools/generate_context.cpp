// Build-time generator of the application context: reads the configuration file, the permission
// sets, the front-end directory and the raw window icon, and writes one C++ source file that holds
// the compressed pages, the icon pixels, the resolved capability commands and make_context().
//
//   quillmere_config_gen --config FILE --source-dir DIR --permissions FILE
//                        --window-icon FILE --window-icon-size N --out FILE
//                        [--quality Q] [--lgwin W]
//
// Relative paths in the configuration (frontendDist) are resolved against --source-dir, the folder
// of the configuration file before CMake filled in the deployment values.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

struct Options {
  fs::path config;
  fs::path source_dir;
  fs::path permissions;
  fs::path window_icon;
  int window_icon_size = 0;
  fs::path out;
  int quality = 9;
  int lgwin = 22;
};

std::expected<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  std::map<std::string_view, std::string> values;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return fail(std::string(argv[i]) + ": missing value");
    values[argv[i]] = argv[i + 1];
  }
  const auto take = [&](std::string_view key) -> std::expected<std::string, std::string> {
    auto node = values.extract(key);
    if (node.empty()) return fail(std::string(key) + " is required");
    return std::move(node.mapped());
  };
  const auto number = [](const std::string& text) -> std::expected<int, std::string> {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
      return fail("not a number: " + text);
    }
    return value;
  };
  for (auto [key, target] : {std::pair{"--config", &options.config},
                             {"--source-dir", &options.source_dir},
                             {"--permissions", &options.permissions},
                             {"--window-icon", &options.window_icon},
                             {"--out", &options.out}}) {
    auto value = take(key);
    if (!value) return std::unexpected(value.error());
    *target = *value;
  }
  for (auto [key, target] : {std::pair{"--window-icon-size", &options.window_icon_size},
                             {"--quality", &options.quality},
                             {"--lgwin", &options.lgwin}}) {
    // The icon size is required; quality and window fall back to their defaults.
    if (*target != 0 && !values.contains(key)) continue;
    auto text = take(key);
    if (!text) return std::unexpected(text.error());
    auto value = number(*text);
    if (!value) return std::unexpected(key + (": " + value.error()));
    *target = *value;
  }
  if (!values.empty()) return fail("unknown option " + std::string(values.begin()->first));
  return options;
}

std::expected<Bytes, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path.string());
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail("cannot read " + path.string());
  return bytes;
}

std::expected<Json, std::string> read_json(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  Json json = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (json.is_discarded()) return fail(path.string() + ": not valid JSON");
  return json;
}

std::expected<std::string, std::string> string_at(const Json& json, std::string_view pointer) {
  const Json::json_pointer at{std::string(pointer)};
  if (!json.contains(at) || !json.at(at).is_string()) {
    return fail(std::string(pointer) + " must be a text");
  }
  return json.at(at).get<std::string>();
}

std::expected<int, std::string> int_at(const Json& json, std::string_view pointer) {
  const Json::json_pointer at{std::string(pointer)};
  if (!json.contains(at) || !json.at(at).is_number_integer()) {
    return fail(std::string(pointer) + " must be a whole number");
  }
  return json.at(at).get<int>();
}

std::expected<std::vector<std::string>, std::string> strings_at(const Json& json,
                                                                std::string_view pointer) {
  const Json::json_pointer at{std::string(pointer)};
  if (!json.contains(at) || !json.at(at).is_array()) {
    return fail(std::string(pointer) + " must be a list of texts");
  }
  std::vector<std::string> out;
  for (const auto& item : json.at(at)) {
    if (!item.is_string()) return fail(std::string(pointer) + " must be a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<Bytes, std::string> compress(const Bytes& in, int quality, int lgwin) {
  Bytes out(BrotliEncoderMaxCompressedSize(in.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, lgwin, BROTLI_MODE_GENERIC, in.size(), in.data(), &size,
                             out.data())) {
    return fail("brotli: compression failed");
  }
  out.resize(size);
  return out;
}

// The web files of the front-end folder and their types; anything else there (the entry's C++
// sources share the folder) is not a page and stays out of the executable.
std::string mime_of(const fs::path& path) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html"},      {".css", "text/css"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},       {".ico", "image/x-icon"},      {".woff2", "font/woff2"}};
  auto it = kTypes.find(path.extension().string());
  return it == kTypes.end() ? std::string() : it->second;
}

// A C++ string literal; octal escapes, since a hex escape would swallow a following digit.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::string byte_array(std::string_view name, const Bytes& bytes) {
  std::string out =
      "constexpr std::uint8_t " + std::string(name) + "[" + std::to_string(bytes.size()) + "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += (i % 16 == 0) ? "\n    " : " ";
    char hex[6];
    std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
    out += hex;
  }
  return out + "\n};\n";
}

struct Asset {
  std::string path;  // "/index.html"
  std::string mime;
  Bytes brotli;
};

std::expected<std::vector<Asset>, std::string> collect_assets(const fs::path& dist,
                                                              const Options& options) {
  std::error_code error;
  if (!fs::is_directory(dist, error)) {
    return fail("frontendDist " + dist.string() + " is not a directory");
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist, error)) {
    if (entry.is_regular_file() && !mime_of(entry.path()).empty()) files.push_back(entry.path());
  }
  if (error) return fail("frontendDist: " + error.message());
  std::ranges::sort(files);
  std::vector<Asset> assets;
  for (const auto& file : files) {
    auto raw = read_file(file);
    if (!raw) return std::unexpected(raw.error());
    auto packed = compress(*raw, options.quality, options.lgwin);
    if (!packed) return std::unexpected(packed.error());
    assets.push_back(
        {"/" + file.lexically_relative(dist).generic_string(), mime_of(file), std::move(*packed)});
  }
  return assets;
}

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> commands;
};

// "core:window:default" and "autostart:default" name the set "default" of families "window" and
// "autostart"; the set's commands become "window:hide" and so on.
std::expected<std::vector<std::string>, std::string> resolve_permission(const Json& sets,
                                                                        std::string_view id) {
  std::string_view rest = id;
  if (rest.starts_with("core:")) rest.remove_prefix(5);
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) {
    return fail("permission " + std::string(id) + ": no set named");
  }
  const std::string family(rest.substr(0, colon));
  const std::string set(rest.substr(colon + 1));
  if (!sets.contains(family) || !sets[family].contains(set) || !sets[family][set].is_array()) {
    return fail("permission " + std::string(id) + ": unknown permission set");
  }
  std::vector<std::string> commands;
  for (const auto& command : sets[family][set]) {
    if (!command.is_string()) return fail("permission " + std::string(id) + ": command not a text");
    commands.push_back(family + ":" + command.get<std::string>());
  }
  return commands;
}

std::expected<std::vector<Capability>, std::string> resolve_capabilities(const Json& config,
                                                                         const Json& sets) {
  const Json::json_pointer at{"/app/security/capabilities"};
  if (!config.contains(at) || !config.at(at).is_array()) {
    return fail("/app/security/capabilities must be a list");
  }
  std::vector<Capability> capabilities;
  for (const auto& entry : config.at(at)) {
    Capability capability;
    auto identifier = string_at(entry, "/identifier");
    auto windows = strings_at(entry, "/windows");
    auto permissions = strings_at(entry, "/permissions");
    if (!identifier) return std::unexpected("capability: " + identifier.error());
    if (!windows) return std::unexpected("capability: " + windows.error());
    if (!permissions) return std::unexpected("capability: " + permissions.error());
    capability.identifier = *identifier;
    capability.windows = *windows;
    // The context can only say "pages the program served itself"; a grant to remote pages would
    // silently widen into one for every address, so it is refused here.
    if (entry.contains("remote") || !entry.value("local", true)) {
      return fail("capability " + *identifier + ": only local pages can be granted commands");
    }
    for (const auto& permission : *permissions) {
      auto commands = resolve_permission(sets, permission);
      if (!commands) return std::unexpected(commands.error());
      for (auto& command : *commands) {
        if (std::ranges::find(capability.commands, command) == capability.commands.end()) {
          capability.commands.push_back(std::move(command));
        }
      }
    }
    capabilities.push_back(std::move(capability));
  }
  return capabilities;
}

// Statements that build `value` into the ordered_json `target` one member at a time: nothing is
// parsed when the program runs, so building the context cannot fail.
void emit_json(std::ostringstream& out, const std::string& target, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      out << "  " << target << " = nlohmann::ordered_json::object();\n";
      for (const auto& [key, member] : value.items()) {
        emit_json(out, target + "[" + literal(key) + "]", member);
      }
      break;
    case Json::value_t::array:
      out << "  " << target << " = nlohmann::ordered_json::array();\n";
      for (const auto& item : value) {
        out << "  " << target << ".push_back(nullptr);\n";
        emit_json(out, target + ".back()", item);
      }
      break;
    case Json::value_t::string:
      out << "  " << target << " = std::string_view(" << literal(value.get<std::string>())
          << ");\n";
      break;
    case Json::value_t::null:
      out << "  " << target << " = nullptr;\n";
      break;
    case Json::value_t::boolean:
      out << "  " << target << " = " << (value.get<bool>() ? "true" : "false") << ";\n";
      break;
    case Json::value_t::number_integer:
      out << "  " << target << " = std::int64_t{" << value.get<std::int64_t>() << "};\n";
      break;
    case Json::value_t::number_unsigned:
      out << "  " << target << " = std::uint64_t{" << value.get<std::uint64_t>() << "};\n";
      break;
    default:  // floats and binary: the configuration has none, and text survives a round trip
      out << "  " << target << " = " << value.dump() << ";\n";
      break;
  }
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

std::expected<std::string, std::string> generate(const Options& options) {
  auto config = read_json(options.config);
  if (!config) return std::unexpected(config.error());
  auto sets = read_json(options.permissions);
  if (!sets) return std::unexpected(sets.error());
  if (config->dump().find("@QUILLMERE_") != std::string::npos) {
    return fail("the configuration still holds an unfilled @QUILLMERE_...@ value");
  }

  auto product_name = string_at(*config, "/productName");
  auto version = string_at(*config, "/version");
  auto identifier = string_at(*config, "/identifier");
  auto package_name = string_at(*config, "/package/name");
  auto authors = strings_at(*config, "/package/authors");
  auto description = string_at(*config, "/package/description");
  auto frontend_dist = string_at(*config, "/build/frontendDist");
  auto icons = strings_at(*config, "/bundle/icon");
  for (const auto* value :
       {&product_name, &version, &identifier, &package_name, &description, &frontend_dist}) {
    if (!*value) return std::unexpected(value->error());
  }
  if (!authors) return std::unexpected(authors.error());
  if (!icons) return std::unexpected(icons.error());

  const Json::json_pointer windows_at{"/app/windows"};
  if (!config->contains(windows_at) || !config->at(windows_at).is_array() ||
      config->at(windows_at).size() != 1) {
    return fail("/app/windows must hold exactly one window");
  }
  auto label = string_at(*config, "/app/windows/0/label");
  auto url = string_at(*config, "/app/windows/0/url");
  auto title = string_at(*config, "/app/windows/0/title");
  auto width = int_at(*config, "/app/windows/0/width");
  auto height = int_at(*config, "/app/windows/0/height");
  for (const auto* value : {&label, &url, &title}) {
    if (!*value) return std::unexpected(value->error());
  }
  if (!width) return std::unexpected(width.error());
  if (!height) return std::unexpected(height.error());

  const Json::json_pointer plugins_at{"/plugins"};
  const Json plugins = config->contains(plugins_at) ? config->at(plugins_at) : Json::object();
  if (!plugins.is_object()) return fail("/plugins must be an object");

  auto assets = collect_assets(options.source_dir / *frontend_dist, options);
  if (!assets) return std::unexpected(assets.error());
  if (std::ranges::none_of(*assets, [&](const Asset& a) { return a.path == "/" + *url; })) {
    return fail("the window's page " + *url + " is not in frontendDist");
  }

  auto icon = read_file(options.window_icon);
  if (!icon) return std::unexpected(icon.error());
  const auto side = static_cast<std::size_t>(options.window_icon_size);
  if (icon->size() != side * side * 4) {
    return fail(options.window_icon.string() + ": " + std::to_string(icon->size()) +
                " bytes, not " + std::to_string(side) + " x " + std::to_string(side) + " RGBA");
  }

  auto capabilities = resolve_capabilities(*config, *sets);
  if (!capabilities) return std::unexpected(capabilities.error());

  std::ostringstream out;
  out << "// Generated by quillmere_config_gen from config/ at build time. Do not edit.\n"
         "#include <cstdint>\n"
         "#include <string>\n"
         "#include <string_view>\n"
         "#include <utility>\n\n"
         "#include \"installer_kind.hpp\"\n"
         "#include \"quillmere/config.hpp\"\n\n"
         "namespace quillmere::config {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets->size(); ++i) {
    out << byte_array("kAsset" + std::to_string(i), (*assets)[i].brotli) << "\n";
  }
  out << byte_array("kWindowIcon", *icon) << "\n";
  for (std::size_t i = 0; i < capabilities->size(); ++i) {
    out << "constexpr std::string_view kCapability" << i << "Commands[] = {\n";
    for (const auto& command : (*capabilities)[i].commands) {
      out << "    " << literal(command) << ",\n";
    }
    out << "};\n\n";
  }
  out << "}  // namespace\n\n"
      << "shell::Context make_context() {\n"
      << "  shell::Context context;\n"
      << "  context.product_name = " << literal(*product_name) << ";\n"
      << "  context.version = " << literal(*version) << ";\n"
      << "  context.package_name = " << literal(*package_name) << ";\n"
      << "  context.identifier = " << literal(*identifier) << ";\n"
      << "  context.authors = " << literal(join(*authors, ", ")) << ";\n"
      << "  context.description = " << literal(*description) << ";\n"
      << "  context.entry_page = " << literal(*url) << ";\n";
  for (std::size_t i = 0; i < assets->size(); ++i) {
    out << "  context.assets.push_back({" << literal((*assets)[i].path) << ", "
        << literal((*assets)[i].mime) << ", kAsset" << i << "});\n";
  }
  out << "  context.window = {" << literal(*label) << ", " << literal(*url) << ", "
      << literal(*title) << ", " << *width << ", " << *height << "};\n";
  for (const auto& file : *icons) {
    out << "  context.icon_files.push_back(" << literal(file) << ");\n";
  }
  out << "  context.default_icon_rgba = kWindowIcon;\n"
      << "  context.default_icon_width = " << side << ";\n"
      << "  context.default_icon_height = " << side << ";\n"
      << "  context.installer_kind = installer_kind();\n";
  emit_json(out, "context.plugins", plugins);
  for (std::size_t i = 0; i < capabilities->size(); ++i) {
    const auto& capability = (*capabilities)[i];
    out << "  {\n"
        << "    shell::Capability capability;\n"
        << "    capability.identifier = " << literal(capability.identifier) << ";\n";
    for (const auto& window : capability.windows) {
      out << "    capability.windows.push_back(" << literal(window) << ");\n";
    }
    out << "    capability.local_only = true;\n"
        << "    for (auto command : kCapability" << i << "Commands) "
        << "capability.commands.emplace_back(command);\n"
        << "    context.capabilities.push_back(std::move(capability));\n"
        << "  }\n";
  }
  out << "  return context;\n}\n\n}  // namespace quillmere::config\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "quillmere_config_gen: %s\n", options.error().c_str());
    return 2;
  }
  std::expected<std::string, std::string> source;
  try {
    source = generate(*options);
  } catch (const nlohmann::json::exception& error) {
    // A value of the wrong kind somewhere the checks above do not look.
    source = fail(error.what());
  }
  if (!source) {
    std::fprintf(stderr, "quillmere_config_gen: %s\n", source.error().c_str());
    return 1;
  }
  // Write beside the target and rename, so an interrupted build never leaves half a file.
  const fs::path tmp = options->out.string() + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << *source;
    if (!file.flush()) {
      std::fprintf(stderr, "quillmere_config_gen: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  std::error_code error;
  fs::rename(tmp, options->out, error);
  if (error) {
    std::fprintf(stderr, "quillmere_config_gen: %s: %s\n", options->out.c_str(),
                 error.message().c_str());
    return 1;
  }
  return 0;
}
