/*
 * Pins the generated application context: package facts, window, icon, updater section, embedded
 * pages and the commands a page may call. Many values are compared both with the compile-time
 * constants and with literals, so neither a mismatch between the two nor a change made to both
 * passes unnoticed. The tests read one shared context, and the small helpers take URLs and base64
 * text apart without relying on the program's own code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "quillmere/config.hpp"

namespace quillmere::config {
namespace {

// Built on first use and then shared by the tests as const, so no test can alter what another one
// sees.
const shell::Context& context() {
  static const shell::Context built = make_context();
  return built;
}

std::string host_of(std::string_view url) {
  url.remove_prefix(url.find("://") + 3);
  return std::string(url.substr(0, url.find_first_of(":/")));
}

bool ends_with_domain(std::string_view host, std::string_view domain) {
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// Each character adds six bits, and a byte is taken out whenever eight or more are waiting. For
// "TQ==", T is 19 and Q is 16, making 12 bits with the value 1232; shifting right by 4 gives 77,
// the letter M, and the four spare bits are dropped at the padding.
std::string base64_decode(std::string_view text) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto value = kAlphabet.find(c);
    // A line break counts as foreign too. The marker text cannot pass the caller's check on how
    // the decoded file begins.
    if (value == std::string_view::npos) return "<not base64>";
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // Bits already written stay in the higher places, so the mask is needed to cut them off. At
      // most 12 bits are waiting at once, so those lost from the top of the unsigned value no
      // longer matter.
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

TEST(ConfigTest, PackageFactsMatchTheCompileTimeValues) {
  const auto& c = context();
  EXPECT_EQ(c.product_name, "Quillmere");
  EXPECT_EQ(c.version, "2.0.6");
  EXPECT_EQ(c.package_name, "quillmere");
  EXPECT_EQ(c.product_name, kProductName);
  EXPECT_EQ(c.version, kVersion);
  EXPECT_EQ(c.package_name, kPackageName);
  EXPECT_EQ(c.identifier, kIdentifier);
  ASSERT_NE(c.identifier.find('.'), std::string::npos);
  const auto after_first = c.identifier.substr(c.identifier.find('.') + 1);
  // The company name must be the second label of the identifier: "com.example.app" would give
  // "example".
  EXPECT_EQ(after_first.substr(0, after_first.find('.')), kCompanyName);
  EXPECT_FALSE(c.authors.empty());
  EXPECT_FALSE(c.description.empty());
}

TEST(ConfigTest, OneMainWindowOnTheEmbeddedPageAndTheBundleIcons) {
  const auto& c = context();
  EXPECT_EQ(c.entry_page, "index.html");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.url, "index.html");
  EXPECT_EQ(c.window.title, "Quillmere");
  EXPECT_EQ(c.window.width, 1280);
  EXPECT_EQ(c.window.height, 800);
  // Comparing whole vectors fixes the order of the icons as well as their names.
  EXPECT_EQ(c.icon_files, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                    "icons/128x128@2x.png", "icons/icon.icns",
                                                    "icons/icon.ico"}));
}

TEST(ConfigTest, DefaultWindowIconIsThirtyTwoSquareRgba) {
  const auto& c = context();
  EXPECT_EQ(c.default_icon_width, 32);
  EXPECT_EQ(c.default_icon_height, 32);
  // 32 by 32 pixels at four bytes each make 4096. The test stops here on another size, because the
  // lines below index into the data.
  ASSERT_EQ(c.default_icon_rgba.size(), 4096u);
  // A rounded tile: the corner is see-through (but for resampling dust), the middle is not.
  EXPECT_LT(c.default_icon_rgba[3], 8);
  // Row 16, column 16 is pixel 528, so its alpha byte is at 528 * 4 + 3 = 2115.
  EXPECT_EQ(c.default_icon_rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(ConfigTest, UpdaterIsTheOnlyPluginSection) {
  const auto& plugins = context().plugins;
  ASSERT_TRUE(plugins.is_object());
  ASSERT_EQ(plugins.size(), 1u);
  const auto& updater = plugins.at("updater");

  ASSERT_TRUE(updater.at("endpoints").is_array());
  // Has to hold before the loop, which indexes both lists with the same counter.
  ASSERT_EQ(updater.at("endpoints").size(), kUpdateEndpoints.size());
  for (std::size_t i = 0; i < kUpdateEndpoints.size(); ++i) {
    const auto endpoint = updater.at("endpoints")[i].get<std::string>();
    EXPECT_EQ(endpoint, kUpdateEndpoints[i]);
    EXPECT_TRUE(endpoint.ends_with("/releases/latest/download/latest.json")) << endpoint;
  }

  EXPECT_EQ(updater.at("windows"), (nlohmann::ordered_json{{"installMode", "passive"}}));

  const auto pubkey = updater.at("pubkey").get<std::string>();
  EXPECT_EQ(pubkey, kUpdatePubkey);
  ASSERT_EQ(pubkey.size(), 152u);
  // The whole minisign .pub file: a comment line, then "Ed" + key id + key in base64 (56 chars).
  const std::string file = base64_decode(pubkey);
  ASSERT_TRUE(file.starts_with("untrusted comment: ")) << file;
  const auto key_line = file.substr(file.find('\n') + 1);
  // Two bytes of "Ed", an 8-byte key id and a 32-byte key are 42 bytes, which base64 turns into 56
  // characters; the line break is the 57th.
  EXPECT_EQ(key_line.size(), 57u);
  // The bytes of "Ed" are 0x45 and 0x64, whose first two groups of six bits are 17 and 22: R and W
  // in base64.
  EXPECT_TRUE(key_line.starts_with("RW")) << key_line;
  EXPECT_TRUE(key_line.ends_with("\n"));
}

TEST(ConfigTest, StartUrlIsOnTheGlobalHostAndHostsAreServiceDomains) {
  EXPECT_EQ(host_of(kStartUrl), kGlobalServiceHost);
  // The positions in kServiceDomains matter: entry 0 must be the parent of the global host and
  // entry 2 that of the China host, so reordering the array breaks this.
  EXPECT_TRUE(ends_with_domain(kGlobalServiceHost, kServiceDomains[0])) << kGlobalServiceHost;
  EXPECT_TRUE(ends_with_domain(kChinaServiceHost, kServiceDomains[2])) << kChinaServiceHost;
  // A set counts a repeated domain once, so a duplicate among four entries would bring the size
  // down to 3.
  EXPECT_EQ(std::set<std::string_view>(kServiceDomains.begin(), kServiceDomains.end()).size(), 4u);
}

TEST(ConfigTest, TheLoadingPageAndTheErrorPageAreTheAssetsStoredCompressed) {
  const auto& c = context();
  // The checks below reach the assets by index, so their order is pinned along with their number.
  ASSERT_EQ(c.assets.size(), 3u);
  EXPECT_EQ(c.assets[1].path, "/load-error.html");
  EXPECT_EQ(c.assets[1].mime, "text/html");
  EXPECT_EQ(c.assets[2].path, "/load-error.js");
  EXPECT_EQ(c.assets[2].mime, "text/javascript");
  // The error page's script is served under the name the page asks for it by.
  auto error_page = shell::serve_asset(c, "/load-error.html");
  auto error_script = shell::serve_asset(c, "/load-error.js");
  ASSERT_TRUE(error_page.has_value() && error_script.has_value());
  EXPECT_NE(error_page->body.find(R"(<script src="load-error.js">)"), std::string::npos);
  EXPECT_EQ(error_script->mime, "text/javascript");
  EXPECT_EQ(c.assets[0].path, "/index.html");
  EXPECT_EQ(c.assets[0].mime, "text/html");
  EXPECT_EQ(c.assets[0].brotli.size(), 221u);

  auto page = shell::serve_asset(c, "/index.html");
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(page->mime, "text/html");
  // The stored form is 221 bytes and the served one 445, so the body must have been decompressed
  // on the way out. An edit to the page changes both numbers.
  EXPECT_EQ(page->body.size(), 445u);
  EXPECT_TRUE(page->body.starts_with("<!DOCTYPE html>"));
  for (std::string_view part :
       {R"(<html lang="en">)", R"(<meta charset="UTF-8"/>)",
        R"(content="width=device-width, initial-scale=1.0")", "<title>Quillmere</title>",
        "background-color: #f5f5f7;", "color: #1d1d1f;", "font-family: system-ui, sans-serif;",
        "display: grid;", "place-items: center;", "<p>Loading Quillmere\u2026</p>"}) {
    EXPECT_NE(page->body.find(part), std::string::npos) << part;
  }
  // The loading page has to stand alone: it runs no script and pulls in nothing through a src
  // attribute.
  EXPECT_EQ(page->body.find("<script"), std::string::npos);
  EXPECT_EQ(page->body.find("src="), std::string::npos);
}

TEST(ConfigTest, EveryOtherPathIsAnsweredWithTheLoadingPage) {
  const auto page = shell::serve_asset(context(), "/index.html");
  ASSERT_TRUE(page.has_value());
  // Some of these resemble the index page through a query, a parent step or other letter case, and
  // others name nothing at all. None may end in an error, and each must give the same body.
  for (std::string_view path : {"/", "", "/notes/", "/missing.js", "/index.html?from=tray",
                                "/../index.html", "/INDEX.HTML"}) {
    auto other = shell::serve_asset(context(), path);
    ASSERT_TRUE(other.has_value()) << path << ": " << other.error();
    EXPECT_EQ(other->body, page->body) << path;
  }
}

TEST(ConfigTest, CapabilityResolvesTo113CommandsInTwelveFamilies) {
  const auto& c = context();
  ASSERT_EQ(c.capabilities.size(), 1u);
  const auto& capability = c.capabilities[0];
  EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(capability.local_only);

  EXPECT_EQ(capability.commands.size(), 113u);
  // A set drops repeats, so equal sizes prove that each command is listed once.
  EXPECT_EQ(std::set<std::string>(capability.commands.begin(), capability.commands.end()).size(),
            capability.commands.size())
      << "a command is listed twice";
  std::map<std::string, int> families;
  for (const auto& command : capability.commands) {
    const auto colon = command.find(':');
    // Without a colon the whole command would be counted as a family name.
    ASSERT_NE(colon, std::string::npos) << command;
    ++families[command.substr(0, colon)];
  }
  // The counts add up to 113. Comparing the whole map also catches a command that moved to another
  // family while the total stayed the same.
  const std::map<std::string, int> expected = {
      {"app", 7},       {"autostart", 3},     {"event", 4},   {"image", 5},
      {"menu", 20},     {"notification", 16}, {"opener", 2},  {"path", 8},
      {"resources", 1}, {"tray", 11},         {"webview", 4}, {"window", 32}};
  EXPECT_EQ(families, expected);
}

TEST(ConfigTest, WindowCommandsAreQueriesAndTheFiveChromeActions) {
  const auto& commands = context().capabilities.at(0).commands;
  for (std::string_view action : {"window:close", "window:hide", "window:show", "window:set_focus",
                                  "window:internal_toggle_maximize"}) {
    // These are required by name because the loop below only forbids commands and would pass if
    // one of them were gone.
    EXPECT_NE(std::ranges::find(commands, action), commands.end()) << action;
  }
  for (const auto& command : commands) {
    if (!command.starts_with("window:")) continue;
    // Moving, resizing or restyling would be set_*, a drag, or a direct window state change.
    EXPECT_FALSE(command.starts_with("window:set_") && command != "window:set_focus") << command;
    // Searched for anywhere in the name, so "window:start_dragging" is caught although it does not
    // begin with set_.
    EXPECT_EQ(command.find("drag"), std::string::npos) << command;
  }
}

TEST(ConfigTest, OnlyTheProgramsOwnPagesInTheMainWindowMayCallGrantedCommands) {
  struct Case {
    std::string_view window;
    bool served_by_app;
    std::string_view command;
    bool allowed;
  };
  // A call needs three things at once: a listed window, a page served by the program and a granted
  // command. Each refused case breaks just one of them, so a failure points at the condition that
  // is not being applied. A bare "window" and an empty command check that a family name or nothing
  // at all does not match.
  const Case cases[] = {
      {"main", true, "window:hide", true},
      {"main", true, "app:version", true},
      {"main", true, "notification:notify", true},
      {"main", true, "path:resolve_directory", true},
      // Not granted: moving, resizing, restyling, and the updater.
      {"main", true, "window:set_position", false},
      {"main", true, "window:set_size", false},
      {"main", true, "window:start_dragging", false},
      {"main", true, "window:set_decorations", false},
      {"main", true, "window:maximize", false},
      {"main", true, "updater:check", false},
      {"main", true, "window", false},
      {"main", true, "", false},
      // A remote page (the web app itself) gets nothing, nor does any other window.
      {"main", false, "window:hide", false},
      {"main", false, "app:version", false},
      {"settings", true, "window:hide", false},
      {"", true, "window:hide", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::command_allowed(context(), c.window, c.served_by_app, c.command), c.allowed)
        << c.window << (c.served_by_app ? " (own page) " : " (remote page) ") << c.command;
  }
}

}  // namespace
}  // namespace quillmere::config
