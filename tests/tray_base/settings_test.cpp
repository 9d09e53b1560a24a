#include "tray_base/settings.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "../support/temp_dir.hpp"

namespace quillmere::tray_base {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kDefaultText =
    "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}";

std::string five_lines(std::string_view opacity) {
  return "{\n  \"opacity\": " + std::string(opacity) +
         ",\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}";
}

const JsonMap kShellDefaults = {{"opacity", 1.0}};

class SettingsFile : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path path = dir.path() / "settings.json";

  // Backdates the file so that an unwanted rewrite shows in its time as well as its bytes.
  void backdate() { fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1)); }
};

TEST_F(SettingsFile, MissingFileIsCreatedWithTheDefaults) {
  auto loaded = load_settings(path, kShellDefaults);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, PersistedSettings{});
  EXPECT_EQ(read_file(path), kDefaultText);
}

struct ReadCase {
  const char* name;
  std::string content;
  PersistedSettings expected;
  std::optional<std::string> rewritten_to;  // nullopt: the file must be left alone
};

TEST_F(SettingsFile, ReadsUsableFilesAndRewritesOnlyANormalisedOpacity) {
  const ReadCase cases[] = {
      {"empty object", "{}", {}, std::nullopt},
      {"integer opacity", R"({"opacity": 1})", {}, std::nullopt},
      {"opacity below range, null bounds",
       R"({"opacity": 0.2, "windowBounds": null})",
       {.opacity = 0.35},
       five_lines("0.35")},
      {"opacity 0.94", R"({"opacity": 0.94})", {}, five_lines("1.0")},
      {"all known keys, trailing whitespace",
       "{\"opacity\": 0.5, \"alwaysOnTop\": true, \"startMinimised\": true}\r\n\t ",
       {.opacity = 0.5, .always_on_top = true, .start_minimised = true},
       std::nullopt},
      {"null bounds read as absent",
       R"({"opacity": 0.5, "windowBounds": null})",
       {.opacity = 0.5},
       std::nullopt},
      {"repeated unknown key keeps the last",
       R"({"x": 1, "x": 2})",
       {.extra = {{"x", 2}}},
       std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"opacity\": 0.5}", {.opacity = 0.5}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.content);
    backdate();
    const auto before = fs::last_write_time(path);

    auto loaded = load_settings(path, kShellDefaults);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, c.expected);
    if (c.rewritten_to) {
      EXPECT_EQ(read_file(path), *c.rewritten_to);
    } else {
      EXPECT_EQ(read_file(path), c.content);
      EXPECT_EQ(fs::last_write_time(path), before);
    }
  }
}

TEST_F(SettingsFile, UnusableFilesAreReplacedByTheDefaults) {
  const std::pair<const char*, std::string> cases[] = {
      {"opacity as a string", R"({"opacity": "0.5"})"},
      {"alwaysOnTop as a number", R"({"alwaysOnTop": 1, "icloudHost": "www.icloud.com.cn"})"},
      {"startMinimised as null", R"({"startMinimised": null})"},
      {"array", R"([{"opacity": 0.5}])"},
      {"null", "null"},
      {"empty file", ""},
      {"only whitespace", " \n"},
      {"text after the object", R"({"opacity": 0.5} x)"},
      {"second object", R"({"opacity": 0.5}{})"},
      {"form feed after the object", "{\"opacity\": 0.5}\f"},
      {"comment", R"({"opacity": 0.5 /* dim */})"},
      {"trailing comma", R"({"opacity": 0.5,})"},
      {"known key twice", R"({"opacity": 0.5, "opacity": 0.5})"},
      {"windowBounds twice", R"({"windowBounds": {}, "icloudHost": "a", "windowBounds": {}})"},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    write_file(path, content);
    auto loaded = load_settings(path, kShellDefaults);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, PersistedSettings{});
    EXPECT_EQ(read_file(path), kDefaultText);
  }
}

TEST_F(SettingsFile, UnreadableFilesAreAnErrorAndLeftAlone) {
  const std::pair<const char*, std::string> cases[] = {
      {"invalid byte", "{\"icloudHost\": \"\xFF\"}"},
      {"overlong encoding", "{\"a\": \"\xC0\xAF\"}"},
      {"surrogate", "{\"a\": \"\xED\xA0\x80\"}"},
      {"beyond U+10FFFF", "{\"a\": \"\xF4\x90\x80\x80\"}"},
      {"cut-off sequence", "{}\xE2\x82"},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    write_file(path, content);
    auto loaded = load_settings(path, kShellDefaults);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "read: " + path.string() + ": not valid UTF-8");
    EXPECT_EQ(read_file(path), content);
  }

  fs::remove(path);
  fs::create_directory(path);
  auto loaded = load_settings(path, kShellDefaults);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("read: " + path.string() + ": ")) << loaded.error();
  EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(SettingsFile, ValidMultiByteTextIsAccepted) {
  write_file(path, "{\"name\": \"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"}");
  auto loaded = load_settings(path, kShellDefaults);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->extra.at("name"), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
}

TEST_F(SettingsFile, DefaultsMapAppliesTypedKeysAndKeepsTheRest) {
  const std::pair<JsonMap, std::string> cases[] = {
      {{{"opacity", "0.5"},
        {"alwaysOnTop", 1},
        {"startMinimised", true},
        {"windowBounds", nullptr},
        {"icloudHost", "www.icloud.com"}},
       "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": true,\n"
       "  \"windowBounds\": null,\n  \"icloudHost\": \"www.icloud.com\"\n}"},
      {{{"opacity", 0.2}}, five_lines("0.35")},
      {{{"opacity", 7}}, five_lines("1.0")},
  };
  for (const auto& [defaults, text] : cases) {
    SCOPED_TRACE(text);
    fs::remove(path);
    auto loaded = load_settings(path, defaults);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(read_file(path), text);
    EXPECT_FALSE(loaded->extra.contains("opacity"));
  }
}

TEST(NormalizeOpacity, ClampsAndSnapsNearlyOpaqueValues) {
  const std::pair<double, double> cases[] = {
      {std::numeric_limits<double>::infinity(), 1.0},
      {-std::numeric_limits<double>::infinity(), 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 1.0},
      {5.0, 1.0},
      {-3.0, 0.35},
      {0.35, 0.35},
      {0.5, 0.5},
      {0.9400999, 1.0},
      {0.93991, 1.0},
      {0.9402, 0.9402},
      {0.9398, 0.9398},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_opacity(in), out) << in;
}

TEST(SettingsText, NumbersAreShortestAndWholeDoublesKeepAPoint) {
  const std::pair<nlohmann::ordered_json, std::string> cases[] = {
      {0.1 + 0.2, "0.30000000000000004"},
      {2.0, "2.0"},
      {-0.0, "-0.0"},
      {123456.789, "123456.789"},
      {1e20, "1e+20"},
      {4.1752050594835e+78, "4.1752050594835e+78"},  // the JSON writer's own gives 17 digits
      {5e-324, "5e-324"},
      {3, "3"},
      {-2, "-2"},
      {18446744073709551615u, "18446744073709551615"},
  };
  for (const auto& [value, text] : cases) {
    PersistedSettings settings;
    settings.extra["n"] = value;
    EXPECT_EQ(settings_text(settings),
              "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false,\n"
              "  \"n\": " +
                  text + "\n}");
  }
}

TEST_F(SettingsFile, WhatIsSavedReadsBackTheSame) {
  PersistedSettings settings{.opacity = 0.6180339887498949, .always_on_top = true};
  settings.window_bounds = nlohmann::ordered_json::parse(R"({"w": 800, "h": 600.5, "x": -1})");
  settings.extra["nested"] = nlohmann::ordered_json::parse(
      R"({"list": [[], {}, [1, "two", null, true]], "text": "quote \" slash \\ tab \t \u0001 é"})");
  settings.extra["tiny"] = 1e-7;
  ASSERT_TRUE(save_settings(path, settings));
  auto loaded = load_settings(path, kShellDefaults);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, settings);
  EXPECT_EQ(loaded->window_bounds->dump(), R"({"w":800,"h":600.5,"x":-1})");  // order kept
}

TEST_F(SettingsFile, SaveReplacesTheFileWithoutLeavingATemporary) {
  write_file(path, "old");
  ASSERT_TRUE(save_settings(path, PersistedSettings{.start_minimised = true}));
  EXPECT_EQ(read_file(path),
            "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n"
            "  \"startMinimised\": true\n}");
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path());
  EXPECT_EQ(names, std::vector<fs::path>{path});
}

TEST_F(SettingsFile, FailedTemporaryWriteLeavesTheOldFileIntact) {
  write_file(path, kDefaultText);
  // A directory in the temporary's place makes opening it for writing fail.
  const fs::path blocker = dir.path() / "settings.json.tmp";
  fs::create_directories(blocker / "inside");

  auto saved = save_settings(path, PersistedSettings{.opacity = 0.5});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("write tmp: ")) << saved.error();
  EXPECT_EQ(read_file(path), kDefaultText);
  EXPECT_TRUE(fs::is_directory(blocker / "inside"));
}

TEST_F(SettingsFile, SaveCreatesMissingFoldersAndReportsOnesItCannot) {
  const fs::path deep = dir.path() / "a" / "b" / "settings.json";
  ASSERT_TRUE(save_settings(deep, {}));
  EXPECT_EQ(read_file(deep), kDefaultText);

  write_file(dir.path() / "file", "");
  auto saved = save_settings(dir.path() / "file" / "settings.json", {});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("mkdir: ")) << saved.error();
}

TEST_F(SettingsFile, UnserialisableRecordIsWrittenAsEmptyObject) {
  PersistedSettings settings;
  settings.extra["bad"] = std::string("\xFF");
  ASSERT_TRUE(save_settings(path, settings));
  EXPECT_EQ(read_file(path), "{}");
}

TEST(SettingsPayload, ListsAllKeysAlphabetically) {
  PersistedSettings settings{.opacity = 0.5};
  settings.window_bounds = nlohmann::ordered_json::parse(R"({"y": 2, "x": 1})");
  settings.extra["icloudHost"] = "www.icloud.com";
  EXPECT_EQ(settings_payload(settings).dump(),
            R"({"alwaysOnTop":false,"icloudHost":"www.icloud.com","opacity":0.5,)"
            R"("startMinimised":false,"windowBounds":{"x":1,"y":2}})");
  EXPECT_EQ(settings_payload(PersistedSettings{}).dump(),
            R"({"alwaysOnTop":false,"opacity":1.0,"startMinimised":false})");
}

}  // namespace
}  // namespace quillmere::tray_base
