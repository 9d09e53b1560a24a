/*
 * Checks UTF-8 decoding at both ends of a text and validation of the whole, with one table of
 * well-formed and malformed byte sequences run through all three functions.
 */
#include "window_shell/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere::shell {
namespace {

TEST(Utf8Test, CodePointsAtEitherEndAndWholeTexts) {
  struct Case {
    std::string what, text;
    std::optional<char32_t> first, last;
    bool valid;
  };
  // The ends are judged separately: "cut short" still yields U'a' at the front while its
  // unfinished tail yields nothing. The empty text also yields nothing at either end yet is valid,
  // so an absent code point alone does not mean malformed input.
  const std::vector<Case> cases = {
      {"ASCII", "ab", U'a', U'b', true},
      {"two, three and four bytes", "\xC3\xA9 \xE3\x80\x80\xF0\x9F\x98\x80", U'\u00E9',
       U'\U0001F600', true},
      {"a lone continuation byte", "\x80", std::nullopt, std::nullopt, false},
      {"overlong", "\xC0\xA0 \xE0\x80\xA0", std::nullopt, std::nullopt, false},
      {"a surrogate", "\xED\xA0\x80", std::nullopt, std::nullopt, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, std::nullopt, false},
      {"cut short", "a\xE3\x80", U'a', std::nullopt, false},
      {"empty", "", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto first = first_code_point(c.text);
    const auto last = last_code_point(c.text);
    EXPECT_EQ(first ? std::optional(first->value) : std::nullopt, c.first);
    EXPECT_EQ(last ? std::optional(last->value) : std::nullopt, c.last);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

}  // namespace
}  // namespace quillmere::shell
