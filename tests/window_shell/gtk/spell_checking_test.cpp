/*
 * Checks how the user's locale names are turned into a list of spell checking languages. Each case
 * passes its names and a lookup into its own set of dictionaries, so the result does not depend on
 * what the machine has installed.
 */
#include "spell_checking.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quillmere::shell::gtk {
namespace {

struct Case {
  const char* what;
  std::vector<std::string> locale_names;
  std::set<std::string> dictionaries;
  std::vector<std::string> expected;
};

TEST(SpellCheckingLanguagesTest, TheUsersLanguagesThatHaveADictionaryElseEnglish) {
  // Order comes from the locale names, not the sorted set: fr_FR precedes en_GB. For Brazilian
  // Portuguese, pt_BR has no dictionary but pt does, and the later pt@euro adds no second entry.
  const std::vector<Case> cases = {
      {"a German locale with its dictionary",
       {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"},
       {"de_DE", "en_US"},
       {"de_DE"}},
      {"LANGUAGE lists two, both installed, in the user's order",
       {"fr_FR.UTF-8", "fr_FR", "fr", "en_GB.UTF-8", "en_GB", "en", "C"},
       {"en_GB", "fr_FR", "en_US"},
       {"fr_FR", "en_GB"}},
      {"a language-only dictionary, named once",
       {"pt_BR.UTF-8", "pt_BR", "pt.UTF-8", "pt", "pt@euro", "C"},
       {"pt"},
       {"pt"}},
      {"no dictionary for the locale: English",
       {"sv_SE.UTF-8", "sv_SE", "sv", "C"},
       {"en_US"},
       {"en_US"}},
      {"the C locale: English", {"C.UTF-8", "C", "POSIX"}, {"en_US"}, {"en_US"}},
      {"no dictionary at all", {"sv_SE", "sv", "C"}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto got = spell_checking_languages(
        c.locale_names, [&](const std::string& name) { return c.dictionaries.contains(name); });
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quillmere::shell::gtk
