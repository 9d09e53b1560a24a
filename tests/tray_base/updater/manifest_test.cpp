/*
 * Feeds release manifests to parse_manifest and picks a package from the result with
 * choose_package. The two steps fail differently: parsing refuses malformed JSON, bad versions,
 * dates and addresses, and incomplete package entries, while a well-formed manifest that lacks the
 * wanted platform parses and fails only when a package is chosen. A manifest may carry one package
 * at the top level or several under "platforms", and the tests fix which of them counts.
 */
#include "tray_base/updater/manifest.hpp"

#include <gtest/gtest.h>

namespace quillmere::tray_base::updater {
namespace {

// In order of preference: the key naming the installer type comes before the general one. The
// error text below lists the keys in this same order.
const std::vector<std::string> kWindowsKeys = {"windows-x86_64-nsis", "windows-x86_64"};
const std::string kFallbackError =
    "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in "
    "the response `platforms` object";

TEST(Manifest, ReadsAFullManifest) {
  const auto m = parse_manifest(R"({
    "version": "v2.0.7",
    "notes": "Fixes",
    "pub_date": "2024-05-01T12:30:00+02:00",
    "platforms": {
      "windows-x86_64-nsis": {"url": "https://r.example/q-setup.exe", "signature": "c2ln"},
      "linux-x86_64": {"url": "https://r.example/q.deb", "signature": "c2lnMg=="}
    },
    "something": "else"
  })");
  ASSERT_TRUE(m) << m.error();
  // The leading "v" is gone from the text as well as from the parsed version.
  EXPECT_EQ(m->version_text, "2.0.7");
  EXPECT_EQ(to_string(m->version), "2.0.7");
  EXPECT_EQ(m->notes, "Fixes");
  EXPECT_EQ(m->pub_date, "2024-05-01T12:30:00+02:00");
  ASSERT_TRUE(m->published);
  // The offset +02:00 is kept as 2 * 60 = 120 minutes, next to the unchanged date text.
  EXPECT_EQ(m->published->offset_minutes, 120);
  ASSERT_TRUE(m->platforms);
  EXPECT_EQ(m->platforms->size(), 2u);
  EXPECT_EQ(choose_package(*m, kWindowsKeys),
            (PackageEntry{"https://r.example/q-setup.exe", "c2ln"}));
}

TEST(Manifest, VersionMayBeCalledNameAndLoseAnyNumberOfLeadingVs) {
  // "version" wins when both names are present, and "name" is then not even checked: "x" would be
  // no version. A null field counts as absent, so null "platforms" leaves the top-level package in
  // use.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"version": "2.0.7", "url": "https://r.example/a", "signature": "s"})", "2.0.7"},
      {R"({"version": "vv2.0.7-rc.1", "url": "https://r.example/a", "signature": "s"})",
       "2.0.7-rc.1"},
      {R"({"name": "v2.0.7", "url": "https://r.example/a", "signature": "s"})", "2.0.7"},
      {R"({"version": "2.0.8", "name": "x", "url": "https://r.example/a", "signature": "s"})",
       "2.0.8"},
      {R"({"version": "2.0.8", "notes": null, "pub_date": null, "platforms": null,
           "url": "https://r.example/a", "signature": "s"})",
       "2.0.8"},
  };
  for (const auto& [body, version] : cases) {
    const auto m = parse_manifest(body);
    ASSERT_TRUE(m) << body << ": " << m.error();
    EXPECT_EQ(m->version_text, version);
    EXPECT_EQ(choose_package(*m, kWindowsKeys), (PackageEntry{"https://r.example/a", "s"}));
  }
}

TEST(Manifest, ChoosesTheBestPlatformKeyPresent) {
  const auto both = parse_manifest(R"({"version": "2.0.7", "url": "https://r.example/top",
    "signature": "top", "platforms": {
      "windows-x86_64": {"url": "https://r.example/plain", "signature": "p"},
      "windows-x86_64-nsis": {"url": "https://r.example/nsis", "signature": "n"}}})");
  ASSERT_TRUE(both) << both.error();
  // The preferred key wins although it stands second in the manifest and a top-level package is
  // there too.
  EXPECT_EQ(choose_package(*both, kWindowsKeys)->url, "https://r.example/nsis");

  const auto plain = parse_manifest(R"({"version": "2.0.7", "platforms": {
      "windows-x86_64": {"url": "https://r.example/plain", "signature": "p"}}})");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(choose_package(*plain, kWindowsKeys)->url, "https://r.example/plain");

  // Platforms without ours fail, top-level "url" notwithstanding.
  const auto others = parse_manifest(R"({"version": "2.0.6", "url": "https://r.example/top",
    "signature": "top", "platforms": {
      "darwin-aarch64": {"url": "https://r.example/mac", "signature": "m"},
      "windows-x86_64-msi": {"url": "https://r.example/msi", "signature": "m"}}})");
  ASSERT_TRUE(others) << others.error();
  EXPECT_EQ(choose_package(*others, kWindowsKeys).error(), kFallbackError);
  // An empty "platforms" object is not the same as a null one: it is present, so no top-level
  // package is looked for and the choice fails with the platform error.
  const auto empty = parse_manifest(R"({"version": "2.0.6", "platforms": {}})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(choose_package(*empty, kWindowsKeys).error(), kFallbackError);
}

TEST(Manifest, RefusesBrokenManifestsWithTheirErrors) {
  // A missing "url" is reported before a missing "signature", as the entry with neither shows.
  // Entries under "platforms" are checked while parsing and give the same texts as the top level.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"version": "2.0.7", "signature": "s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "2.0.7"})", "the `url` field was not set on the updater response"},
      {R"({"version": "2.0.7", "url": "https://r.example/a"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "2.0.7", "platforms": {"windows-x86_64": {"signature": "s"}}})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "2.0.7", "platforms": {"windows-x86_64": {"url": "https://r.example/a"}}})",
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& [body, error] : cases) {
    const auto m = parse_manifest(body);
    ASSERT_FALSE(m) << body;
    EXPECT_EQ(m.error(), error) << body;
  }

  // These need only be refused, whatever the text: broken JSON, a root that is not an object, no
  // version, a version with two parts instead of three, an address that is no URL, and fields of
  // the wrong type.
  for (const char* body : {
           "",
           "not json",
           R"({"version": "2.0.7",)",
           "[]",
           R"("2.0.7")",
           R"({"url": "https://r.example/a", "signature": "s"})",
           R"({"version": 2, "url": "https://r.example/a", "signature": "s"})",
           R"({"version": "2.0", "url": "https://r.example/a", "signature": "s"})",
           R"({"version": "2.0.7", "url": "not a url", "signature": "s"})",
           R"({"version": "2.0.7", "url": "https://r.example/a", "signature": 5})",
           R"({"version": "2.0.7", "notes": 5, "url": "https://r.example/a", "signature": "s"})",
           R"({"version": "2.0.7", "platforms": []})",
           R"({"version": "2.0.7", "platforms": {"windows-x86_64": "https://r.example/a"}})",
       }) {
    const auto m = parse_manifest(body);
    EXPECT_FALSE(m) << body;
  }
  // Only the start is compared, which leaves the parser's own detail after it free to vary.
  EXPECT_TRUE(parse_manifest("not json").error().starts_with("invalid release JSON: parse error"))
      << parse_manifest("not json").error();
}

TEST(Manifest, AnInvalidPubDateMakesTheWholeResponseInvalid) {
  // A date alone, a space in place of the "T", and a day that does not exist (30 February) are all
  // refused, though the last has the right form.
  for (const char* date :
       {"2024-05-01", "2024-05-01 12:00:00Z", "yesterday", "2024-02-30T00:00:00Z"}) {
    // The first raw string ends with the quote that opens the date and the second begins with the
    // one that closes it.
    const std::string body = std::string(R"({"version": "2.0.7", "pub_date": ")") + date +
                             R"(", "url": "https://r.example/a", "signature": "s"})";
    const auto m = parse_manifest(body);
    ASSERT_FALSE(m) << date;
    EXPECT_TRUE(m.error().starts_with("`pub_date`: ")) << m.error();
  }
  // A number is refused too, even one that reads like a date.
  EXPECT_FALSE(parse_manifest(R"({"version": "2.0.7", "pub_date": 20240501,
    "url": "https://r.example/a", "signature": "s"})"));
}

}  // namespace
}  // namespace quillmere::tray_base::updater
