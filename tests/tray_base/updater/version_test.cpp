/*
 * Checks how semantic versions are parsed, written and ordered. Text goes through parse_version
 * and back through to_string, malformed text must yield an error instead of a value, and the
 * ordering test compares neighbours in an ascending list. The helper v turns literals into
 * versions for those comparisons.
 */
#include "tray_base/updater/version.hpp"

#include <gtest/gtest.h>

namespace quillmere::tray_base::updater {
namespace {

TEST(Version, ReadsAndWritesBackValidVersions) {
  // The last entry puts 18446744073709551615, the largest unsigned 64-bit value, in the major
  // field; the refusing test below uses the next number up.
  for (const char* text :
       {"0.0.0", "2.0.6", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
        "1.0.0-x-y-z.--", "1.0.0-alpha+001", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
        "1.0.0+21AF26D3----117B344092BD", "18446744073709551615.0.0"}) {
    const auto v = parse_version(text);
    // The message is evaluated only when the check fails, so error() is not asked of a successful
    // result.
    ASSERT_TRUE(v) << text << ": " << v.error();
    EXPECT_EQ(to_string(*v), text);
  }
  const auto v = parse_version("1.2.3-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "5"}));
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
  for (const char* text : {"",
                           "2",
                           "2.0",
                           "2.0.6.1",
                           "v2.0.6",
                           " 2.0.6",
                           "2.0.6 ",
                           "02.0.6",
                           "2.00.6",
                           "2.0.06",
                           "2.0.6-",
                           "2.0.6+",
                           "2.0.6-beta..1",
                           "2.0.6-beta.01",
                           "2.0.6-be_ta",
                           "2.0.6+b..1",
                           "2.0.x",
                           "-1.0.0",
                           "18446744073709551616.0.0",
                           "2.0.6-alpha+b+c"}) {
    EXPECT_FALSE(parse_version(text)) << text;
  }
  // Leading zeros are allowed in build metadata, which is not compared numerically by precedence.
  EXPECT_TRUE(parse_version("2.0.6+001"));
  // The error text is compared whole, so rewording it in the parser fails this test.
  EXPECT_EQ(parse_version("2.0").error(),
            "invalid semantic version `2.0`: expected MAJOR.MINOR.PATCH");
}

// ASSERT_TRUE does not compile in a function that returns a value, so a bad literal is reported
// with EXPECT_TRUE and a default Version lets the comparison go on.
Version v(const char* text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Version{});
}

TEST(Version, PrecedenceFollowsTheSemanticVersioningExamples) {
  // Each is lower than the next: the examples of the semantic-versioning rules, then the build
  // metadata tie-break.
  const char* const ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                   "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                   "1.0.0-rc.1",  "1.0.0",         "1.0.0+build",
                                   "2.0.0",       "2.1.0",         "2.1.1",
                                   "2.1.10",      "10.0.0"};
  // Compares neighbours only, in both directions; i + 1 < size makes 2.1.10 and 10.0.0 the last
  // pair.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
  }
  EXPECT_EQ(v("2.0.6"), v("2.0.6"));
  EXPECT_EQ(v("1.0.0-rc.1+a"), v("1.0.0-rc.1+a"));
  // Numeric identifiers sort before alphanumeric ones, and by value, not by text.
  EXPECT_LT(v("1.0.0-2"), v("1.0.0-10"));
  EXPECT_LT(v("1.0.0-99"), v("1.0.0-a"));
  EXPECT_LT(v("1.0.0+2"), v("1.0.0+10"));
}

}  // namespace
}  // namespace quillmere::tray_base::updater
