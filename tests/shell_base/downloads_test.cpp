#include "shell_base/downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../support/test_context.hpp"
#include "shell_base/run_shell.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void touch(const fs::path& path) {
  std::ofstream(path) << "x";
}

TEST(DownloadDestinationTest, NeverOverwritesAndKeepsTheLastDotAsTheExtension) {
  struct Case {
    std::string proposed, url;
    std::vector<std::string> expected;  // successive downloads of the same file
  };
  const std::vector<Case> cases = {
      {"Report.pdf", "https://x.test/a", {"Report.pdf", "Report (1).pdf", "Report (2).pdf"}},
      {"Notes", "https://x.test/a", {"Notes", "Notes (1)"}},
      {"a.b.c", "https://x.test/a", {"a.b.c", "a.b (1).c"}},
      {"", "https://x.test/files/", {"download", "download (1)"}},
      {"", "https://x.test/files/My%20File.txt?x=1", {"My%20File.txt", "My%20File (1).txt"}},
      {"",
       "https://x.test/files/Q3[final]{v2}^%.txt?a|b",
       {"Q3[final]{v2}^%.txt", "Q3[final]{v2}^% (1).txt"}},
      {".profile", "https://x.test/a", {".profile", ".profile (1)"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& want : c.expected) {
      const fs::path got = download_destination(fs::path("/suggested") / c.proposed, c.url,
                                                dir.path(), shell::kPosixFileNameRules)
                               .path;
      EXPECT_EQ(got, dir.path() / want) << c.proposed << " " << c.url;
      touch(got);
    }
  }
}

TEST(DownloadDestinationTest, AnExistingDirectoryCountsAsTakenAndTheFolderIsCreated) {
  TempDir dir;
  const fs::path folder = dir.path() / "new" / "Downloads";
  EXPECT_EQ(download_destination("/x/Report.pdf", "", folder, shell::kPosixFileNameRules).path,
            folder / "Report.pdf");
  EXPECT_TRUE(fs::is_directory(folder));
  fs::remove(folder / "Report.pdf");
  fs::create_directory(folder / "Report.pdf");
  EXPECT_EQ(download_destination("/x/Report.pdf", "", folder, shell::kPosixFileNameRules).path,
            folder / "Report (1).pdf");
}

// Downloads that start together, before any has written a byte, still get a file each: the name
// is taken when it is chosen. Where no file can be made the engine is left to fail the download.
TEST(DownloadDestinationTest, EachNameIsReservedWhenItIsChosen) {
  TempDir dir;
  std::vector<fs::path> chosen;
  for (int i = 0; i < 3; ++i) {
    const auto got =
        download_destination("/x/Report.pdf", "", dir.path(), shell::kPosixFileNameRules);
    EXPECT_TRUE(got.reserved) << got.path;
    EXPECT_TRUE(fs::is_regular_file(got.path) && fs::file_size(got.path) == 0) << got.path;
    chosen.push_back(got.path);
  }
  EXPECT_EQ(chosen, (std::vector<fs::path>{dir.path() / "Report.pdf", dir.path() / "Report (1).pdf",
                                           dir.path() / "Report (2).pdf"}));

  // A dangling link is taken too: the reservation must not follow it.
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "Linked.txt");
  EXPECT_EQ(download_destination("/x/Linked.txt", "", dir.path(), shell::kPosixFileNameRules).path,
            dir.path() / "Linked (1).txt");
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));

  touch(dir.path() / "file");
  const auto nowhere = download_destination("/x/Report.pdf", "", dir.path() / "file" / "sub",
                                            shell::kPosixFileNameRules);
  EXPECT_FALSE(nowhere.reserved);
  EXPECT_EQ(nowhere.path, dir.path() / "file" / "sub" / "Report.pdf");
}

TEST(SafeFileNameTest, NamesNeverLeaveTheFolderOrNameSomethingElse) {
  struct Case {
    std::string name;
    std::string linux_name, windows_name;
  };
  const std::vector<Case> cases = {
      {"..", "download", "download"},
      {".", "download", "download"},
      {"../../etc/passwd", ".._.._etc_passwd", ".._.._etc_passwd"},
      {"a\\b.txt", "a\\b.txt", "a_b.txt"},
      {std::string("bell\x07\nname\x7f.txt"), "bell__name_.txt", "bell__name_.txt"},
      {"CON", "CON", "_CON"},
      {"lpt1.txt", "lpt1.txt", "_lpt1.txt"},
      {"COM10.txt", "COM10.txt", "COM10.txt"},
      {"notes. . ", "notes. . ", "notes"},
      {"file.txt:stream", "file.txt:stream", "file.txt_stream"},
      {"...", "...", "download"},
      {"50%25 off.pdf", "50%25 off.pdf", "50%25 off.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_file_name(c.name, shell::kPosixFileNameRules), c.linux_name) << c.name;
    EXPECT_EQ(safe_file_name(c.name, shell::kWindowsFileNameRules), c.windows_name) << c.name;
  }
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// 237 bytes: 255 a name, less " (9999)" and the web engine's ".wkdownload" while it downloads.
TEST(SafeFileNameTest, ALongNameLosesTheEndOfItsStemButNeverHalfACharacter) {
  struct Case {
    std::string what, name, expected;
  };
  const std::vector<Case> cases = {
      {"just short enough", repeat("a", 233) + ".pdf", repeat("a", 233) + ".pdf"},
      {"a short extension is kept", repeat("a", 300) + ".pdf", repeat("a", 233) + ".pdf"},
      {"no extension", repeat("a", 300), repeat("a", 237)},
      {"a long extension is part of the name", repeat("a", 10) + "." + repeat("b", 300),
       repeat("a", 10) + "." + repeat("b", 226)},
      {"a leading dot is no extension", "." + repeat("a", 300), "." + repeat("a", 236)},
      {"two-byte characters", repeat("é", 200) + ".txt", repeat("é", 116) + ".txt"},
      {"three-byte characters", repeat("日", 100) + ".pdf", repeat("日", 77) + ".pdf"},
      {"four-byte characters", "x" + repeat("😀", 70), "x" + repeat("😀", 59)},
      {"four-byte characters, cut short", "xy" + repeat("😀", 70), "xy" + repeat("😀", 58)},
      {"a multibyte extension", repeat("a", 300) + ".résumé", repeat("a", 228) + ".résumé"},
      {"separators first", repeat("../", 100), repeat(".._", 79)},
      {"not UTF-8", repeat("\x80", 300), repeat("\x80", 237)},
  };
  for (const auto& c : cases) {
    for (bool windows : {false, true}) {
      const std::string got = safe_file_name(
          c.name, windows ? shell::kWindowsFileNameRules : shell::kPosixFileNameRules);
      EXPECT_EQ(got, c.expected) << c.what << (windows ? " (Windows)" : "");
    }
  }
  // Where Windows has rules of its own, the cut comes after them.
  struct RuleCase {
    std::string what, name, linux_name, windows_name;
  };
  const std::vector<RuleCase> rule_cases = {
      {"a device name", "CON." + repeat("x", 300), "CON." + repeat("x", 233),
       "_CON." + repeat("x", 232)},
      {"a dot left at the end", repeat("a", 236) + "." + repeat("b", 100), repeat("a", 236) + ".",
       repeat("a", 236)},
  };
  for (const auto& c : rule_cases) {
    EXPECT_EQ(safe_file_name(c.name, shell::kPosixFileNameRules), c.linux_name) << c.what;
    EXPECT_EQ(safe_file_name(c.name, shell::kWindowsFileNameRules), c.windows_name) << c.what;
  }
}

// Each name of a run of downloads is one the file system takes, with the engine's suffix too.
TEST(DownloadDestinationTest, ALongNameDownloadsAgainAndAgain) {
  TempDir dir;
  const std::string name = repeat("Quarterly report ", 10) + repeat("日本語", 20) + ".numbers";
  std::vector<fs::path> made;
  for (int i = 0; i < 3; ++i) {
    const fs::path got =
        download_destination("/x/" + name, "", dir.path(), shell::kPosixFileNameRules).path;
    EXPECT_EQ(got.parent_path(), dir.path());
    touch(got.string() + ".wkdownload");
    EXPECT_TRUE(fs::is_regular_file(got.string() + ".wkdownload")) << got;
    touch(got);
    EXPECT_TRUE(fs::is_regular_file(got)) << got;
    made.push_back(got);
  }
  EXPECT_TRUE(made[1].filename().string().ends_with(" (1).numbers")) << made[1];
  EXPECT_TRUE(made[2].filename().string().ends_with(" (2).numbers")) << made[2];
  // The longest suffix the rule can add still fits.
  const fs::path last = dir.path() / (made[0].stem().string() + " (9999).numbers.wkdownload");
  touch(last);
  EXPECT_TRUE(fs::is_regular_file(last));
}

TEST(DownloadsFolderTest, DesktopFolderElseHomeElseCurrentDirectory) {
  shell::sim::SimPlatform sim;
  EXPECT_EQ(downloads_folder(sim), fs::current_path() / "Downloads");
  sim.set_user_folders(std::nullopt, "/home/ada");
  EXPECT_EQ(downloads_folder(sim), fs::path("/home/ada/Downloads"));
  sim.set_user_folders("/home/ada/Téléchargements", "/home/ada");
  EXPECT_EQ(downloads_folder(sim), fs::path("/home/ada/Téléchargements"));
}

// The handlers on the main window: the destination comes from the rules above and each finished
// download is announced.
TEST(DownloadHandlersTest, AllowAndAnnounceEveryDownload) {
  TempDir dir;
  auto platform = std::make_unique<shell::sim::SimPlatform>(dir.path() / "data");
  auto* sim = platform.get();
  sim->set_user_folders(dir.path() / "Downloads", std::nullopt);
  testing::LoopThread loop([&] {
    return run_shell({"Quillmere", "https://www.icloud.com/notes/"}, testing::test_context(),
                     std::move(platform), {});
  });
  ASSERT_TRUE(sim->wait_ready());
  auto first = sim->fire_download_requested("main", "https://x.test/Report.pdf", "/tmp/Report.pdf");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->destination, dir.path() / "Downloads" / "Report.pdf");
  touch(first->destination);
  sim->fire_download_finished("main", {first->url, first->destination, true});
  EXPECT_EQ(sim->fire_download_requested("main", "https://x.test/Report.pdf", "/tmp/Report.pdf")
                ->destination,
            dir.path() / "Downloads" / "Report (1).pdf");

  sim->fire_download_finished("main", {"https://x.test/Report.pdf", first->destination, false});
  sim->fire_download_finished("main", {"https://x.test/x", std::nullopt, false});
  sim->fire_download_finished("main", {"https://x.test/x", fs::path("/tmp/bad\xff.txt"), true});
  const auto shown = sim->notifications();
  ASSERT_EQ(shown.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Quillmere download complete", "Report.pdf saved to Downloads"},
      {"Quillmere download failed", "Could not download Report.pdf"},
      {"Quillmere download failed", "Could not download file"},
      {"Quillmere download complete", "file saved to Downloads"},
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].title, expected[i].first);
    EXPECT_EQ(shown[i].body, expected[i].second);
    EXPECT_EQ(shown[i].app_name, "Quillmere");
  }
  sim->raise_exit_request(0);
  EXPECT_EQ(loop.join(), 0);
}

// Downloads of the same file started together get a file each, and the engine may write over
// those files; one that fails gives its empty file, and with it the name, back.
TEST(DownloadHandlersTest, DownloadsStartedTogetherGetAFileEach) {
  TempDir dir;
  auto platform = std::make_unique<shell::sim::SimPlatform>(dir.path() / "data");
  auto* sim = platform.get();
  const fs::path downloads = dir.path() / "Downloads";
  sim->set_user_folders(downloads, std::nullopt);
  testing::LoopThread loop([&] {
    return run_shell({"Quillmere", "https://www.icloud.com/notes/"}, testing::test_context(),
                     std::move(platform), {});
  });
  ASSERT_TRUE(sim->wait_ready());
  auto start = [&] {
    auto request =
        sim->fire_download_requested("main", "https://x.test/Report.pdf", "/tmp/Report.pdf");
    EXPECT_TRUE(request && request->destination_reserved);
    return request.value_or(shell::DownloadRequested{});
  };
  const auto first = start(), second = start();
  EXPECT_EQ(first.destination, downloads / "Report.pdf");
  EXPECT_EQ(second.destination, downloads / "Report (1).pdf");

  touch(first.destination);
  sim->fire_download_finished("main", {first.url, first.destination, true});
  sim->fire_download_finished("main", {second.url, second.destination, false});
  EXPECT_TRUE(fs::is_regular_file(first.destination));
  EXPECT_FALSE(fs::exists(second.destination));
  EXPECT_EQ(start().destination, downloads / "Report (1).pdf");

  // A failure leaves alone what the engine wrote, and any file that was not a reservation.
  const auto third = start();
  touch(third.destination);
  sim->fire_download_finished("main", {third.url, third.destination, false});
  EXPECT_TRUE(fs::is_regular_file(third.destination));
  std::ofstream(downloads / "Empty.txt").close();
  sim->fire_download_finished("main", {"https://x.test/Empty.txt", downloads / "Empty.txt", false});
  EXPECT_TRUE(fs::is_regular_file(downloads / "Empty.txt"));

  sim->raise_exit_request(0);
  EXPECT_EQ(loop.join(), 0);
}

}  // namespace
}  // namespace quillmere
