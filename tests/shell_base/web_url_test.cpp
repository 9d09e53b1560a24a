#include "tray_base/web_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell_base/navigation_policy.hpp"

namespace quillmere {
namespace {

struct Case {
  std::string url;
  std::optional<std::string> read;  // nothing: refused
};

std::optional<std::string> read_text(const std::string& url) {
  auto read = read_web_url(url);
  if (!read) return std::nullopt;
  return std::string(read->buffer());
}

TEST(WebUrlTest, ReadsWhatABrowserAcceptsInAFormBoostUrlTakes) {
  const std::vector<Case> cases = {
      // Characters RFC 3986 refuses and browsers keep.
      {"http://www.cloud.test/notes/?q=a|b", "http://www.cloud.test/notes/?q=a%7Cb"},
      {"https://h.test/a{b}^c[d]|e`f", "https://h.test/a%7Bb%7D%5Ec%5Bd%5D%7Ce%60f"},
      {"https://h.test/?x={1}&y=[2]^3\"<>#f|{}[]^#x",
       "https://h.test/?x=%7B1%7D&y=%5B2%5D%5E3%22%3C%3E#f%7C%7B%7D%5B%5D%5E%23x"},
      {"https://h.test/100%/x?p=5%&q=%zz#50%", "https://h.test/100%25/x?p=5%25&q=%25zz#50%25"},
      {"https://h.test/a%7cb?c%20d#%41", "https://h.test/a%7cb?c%20d#%41"},
      {"https://h.test/caf\xC3\xA9?\xC3\xA9", "https://h.test/caf%C3%A9?%C3%A9"},
      // Spaces, tabs and line breaks.
      {" \x01https://h.test/a b?c d#e f \n", "https://h.test/a%20b?c%20d#e%20f"},
      {"ht\ttps://h.te\nst/a\r", "https://h.test/a"},
      // Backslashes are slashes in the special schemes' paths only.
      {"https:\\\\h.test\\a\\b?c\\d", "https://h.test/a/b?c%5Cd"},
      {"foo://h.test/a\\b", "foo://h.test/a%5Cb"},
      {"http:h.test/x", "http://h.test/x"},
      // User information, ports, IPv6 addresses and the host's case and escapes.
      {"https://us er:p@ss@h.test/", "https://us%20er:p%40ss@h.test/"},
      {"https://user@h.test/", "https://user@h.test/"},
      {"https://@h.test/", "https://h.test/"},
      {"https://h.test:443/", "https://h.test/"},
      {"http://h.test:0080", "http://h.test/"},
      {"http://h.test:8080/", "http://h.test:8080/"},
      {"http://h.test:/", "http://h.test/"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"http://[FE80::1]/", "http://[fe80::1]/"},
      {"HTTPS://WWW.Cloud.TEST/Notes/", "https://www.cloud.test/Notes/"},
      {"https://www.cl%6Fud.test/", "https://www.cloud.test/"},
      // Dot segments, as a browser resolves them.
      {"https://h.test/a/./b/../c/%2e%2E/d", "https://h.test/a/d"},
      {"https://h.test/a/..", "https://h.test/"},
      // Other schemes.
      {"about:blank#blocked", "about:blank#blocked"},
      {"mailto:someone@h.test?subject=a|b", "mailto:someone@h.test?subject=a%7Cb"},
      {"quillmere://localhost/__icloud_win_chrome__/close",
       "quillmere://localhost/__icloud_win_chrome__/close"},
      {"data:text/html,<p>|</p>", "data:text/html,%3Cp%3E%7C%3C/p%3E"},
      {"file:///tmp/a|b", "file:///tmp/a%7Cb"},
      {"file://localhost/x", "file:///x"},
      // What a browser refuses as well, and hosts outside ASCII.
      {"", std::nullopt},
      {"not a url at all", std::nullopt},
      {"/relative/path", std::nullopt},
      {"//h.test/x", std::nullopt},
      {"1http://h.test/", std::nullopt},
      {"https://", std::nullopt},
      {"https://user@/", std::nullopt},
      {"https://h.test:99999/", std::nullopt},
      {"https://h.test:8o/", std::nullopt},
      {"https://h|t.test/", std::nullopt},
      {"https://h%20t.test/", std::nullopt},
      {"https://h%.test/", std::nullopt},
      {"https://[::1/", std::nullopt},
      {"https://[::g]/", std::nullopt},
      {"foo://:80/", std::nullopt},
      {"https://b\xC3\xBC"
       "cher.test/",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.url), c.read) << c.url;
}

TEST(WebUrlTest, ThePathAsWritten) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://h.test/files/a|b%zz.txt?x#y", "/files/a|b%zz.txt"},
      {"https://h.test\\files\\a.txt", "/files/a.txt"},
      {"https://h.test", ""},
      {"foo:a\\b", "a\\b"},
      {"no scheme", std::nullopt},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(web_url_path(url), path) << url;
}

// The shell's readings of engine URLs, which the strict parser refused.
TEST(WebUrlTest, AwkwardUrlsReachTheShellsDecisions) {
  EXPECT_EQ(url_host("http://WWW.Cloud.test/notes/?q=a|b#{x}"), "www.cloud.test");
  EXPECT_EQ(url_host("https://h.test/100%"), "h.test");
  EXPECT_EQ(url_host("about:blank"), std::nullopt);
  EXPECT_EQ(parse_chrome_action("https://any.test/__icloud_win_chrome__/close?from=a|b"),
            ChromeAction::Close);
  EXPECT_EQ(with_host("https://old.test/notes/?q=a|b", "new.test"),
            "https://new.test/notes/?q=a%7Cb");
}

}  // namespace
}  // namespace quillmere
