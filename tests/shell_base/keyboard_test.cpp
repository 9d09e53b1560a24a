#include "shell_base/keyboard.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "../support/test_context.hpp"
#include "quillmere/config.hpp"
#include "shell_base/run_shell.hpp"
#include "window_shell/sim.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using shell::KeyPress;
using shell::sim::SimPlatform;
using testing::LoopThread;
using testing::TempDir;

const std::string kHome = "https://" + std::string(config::kGlobalServiceHost) + "/notes/";
const WebAppConfig kConfig{"Quillmere", kHome};

KeyPress ctrl(std::string key, bool shift = false) {
  return {.key = std::move(key), .ctrl = true, .shift = shift};
}

TEST(KeyCommandTest, EachShortcutAndWhatIsLeftAlone) {
  const std::vector<std::pair<KeyPress, std::optional<KeyCommand>>> cases = {
      {ctrl("r"), KeyCommand::Refresh},
      {{.key = "F5"}, KeyCommand::Refresh},
      {ctrl("f"), KeyCommand::Find},
      {ctrl("p"), KeyCommand::Print},
      {ctrl("="), KeyCommand::ZoomIn},
      {ctrl("+", true), KeyCommand::ZoomIn},  // Shift+= on a US layout
      {{.key = "+", .ctrl = true, .keypad = true}, KeyCommand::ZoomIn},
      {ctrl("-"), KeyCommand::ZoomOut},
      {{.key = "-", .ctrl = true, .keypad = true}, KeyCommand::ZoomOut},
      {ctrl("0"), KeyCommand::ZoomReset},
      {{.key = "F11"}, KeyCommand::FullScreen},
      {ctrl("w"), KeyCommand::Close},
      {ctrl("q"), KeyCommand::Quit},
      {{.key = "Left", .alt = true}, KeyCommand::Back},
      {{.key = "BrowserBack"}, KeyCommand::Back},
      {ctrl("z"), KeyCommand::Undo},
      {ctrl("z", true), KeyCommand::Redo},
      // Left to the page and the engine.
      {{.key = "r"}, std::nullopt},
      {{.key = "Left"}, std::nullopt},
      {{.key = "Left", .ctrl = true, .alt = true}, std::nullopt},
      {ctrl("w", true), std::nullopt},
      {ctrl("q", true), std::nullopt},
      {{.key = "r", .ctrl = true, .alt = true}, std::nullopt},  // AltGr on some layouts
      {{.key = "r", .ctrl = true, .meta = true}, std::nullopt},
      {{.key = "F5", .shift = true}, std::nullopt},
      {ctrl("a"), std::nullopt},
      {ctrl("c"), std::nullopt},
  };
  for (const auto& [key, command] : cases) {
    EXPECT_EQ(key_command(key), command)
        << key.key << " ctrl " << key.ctrl << " shift " << key.shift << " alt " << key.alt;
  }
}

TEST(ZoomTest, StepsLikeABrowserWithinHalfToThreeTimes) {
  struct Case {
    double current;
    int direction;
    double next;
  };
  const std::vector<Case> cases = {
      {1.0, 1, 1.1}, {1.0, -1, 0.9},  {1.1, 1, 1.25},          {0.5, -1, 0.5}, {3.0, 1, 3.0},
      {1.3, 1, 1.5}, {1.3, -1, 1.25}, {1.1000000001, 1, 1.25}, {9.0, -1, 3.0}, {0.1, 1, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(next_zoom(c.current, c.direction), c.next) << c.current << " " << c.direction;
  }

  const std::vector<std::pair<nlohmann::ordered_json, double>> stored = {
      {1.25, 1.25}, {2, 2.0}, {"1.5", 1.0}, {nullptr, 1.0}, {true, 1.0}, {100.0, 3.0}, {-1.0, 0.5},
  };
  for (const auto& [value, level] : stored) {
    tray_base::PersistedSettings settings;
    settings.extra["zoom"] = value;
    EXPECT_DOUBLE_EQ(stored_zoom(settings), level) << value.dump();
  }
  EXPECT_DOUBLE_EQ(stored_zoom(tray_base::PersistedSettings{}), 1.0);
}

// The whole shell on the sim platform, started minimised.
class Shell {
 public:
  explicit Shell(const fs::path& root) {
    data = root / testing::test_context().identifier;
    auto platform = std::make_unique<SimPlatform>(root);
    sim = platform.get();
    loop.emplace([platform = std::move(platform)]() mutable {
      return run_shell(kConfig, testing::test_context(), std::move(platform),
                       {"quillmere", "--start-minimised"});
    });
    EXPECT_TRUE(sim->wait_ready());
  }
  ~Shell() {
    sim->raise_exit_request(0);
    sim->raise_exit_request(0);
  }
  shell::sim::WindowState main() const { return sim->window("main")->snapshot(); }
  void press(const KeyPress& key) {
    sim->fire_key_press("main", key);
    for (int i = 0; i < 3; ++i) {
      sim->drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  nlohmann::json settings() const {
    std::ifstream in(data / "settings.json");
    return nlohmann::json::parse(in, nullptr, false);
  }

  fs::path data;
  SimPlatform* sim = nullptr;
  std::optional<LoopThread> loop;
};

TEST(KeyboardTest, ZoomIsKeptInTheSettingsAndAppliedAtTheNextStart) {
  TempDir root;
  {
    Shell shell(root.path());
    shell.press(ctrl("="));
    shell.press(ctrl("+", true));
    EXPECT_DOUBLE_EQ(shell.main().zoom, 1.25);
    EXPECT_DOUBLE_EQ(shell.settings().value("zoom", 0.0), 1.25);
  }
  {
    Shell shell(root.path());
    EXPECT_DOUBLE_EQ(shell.main().zoom, 1.25);
    shell.press(ctrl("-"));
    EXPECT_DOUBLE_EQ(shell.main().zoom, 1.1);
    shell.press(ctrl("0"));
    EXPECT_DOUBLE_EQ(shell.main().zoom, 1.0);
    EXPECT_DOUBLE_EQ(shell.settings().value("zoom", 0.0), 1.0);
    // The window preferences are untouched beside it.
    EXPECT_EQ(shell.settings().value("startMinimised", true), false);
  }
}

TEST(KeyboardTest, ShortcutsReachTheirWindowOperations) {
  TempDir root;
  Shell shell(root.path());
  shell.press({.key = "F11"});
  EXPECT_TRUE(shell.main().fullscreen);
  shell.press({.key = "F11"});
  EXPECT_FALSE(shell.main().fullscreen);
  shell.press(ctrl("f"));
  EXPECT_TRUE(shell.main().find_bar_open);
  shell.press(ctrl("p"));
  EXPECT_EQ(shell.main().print_dialogs, 1);
  shell.press({.key = "Left", .alt = true});
  shell.press({.key = "BrowserBack"});
  EXPECT_EQ(shell.main().back_steps, 2);
  shell.press(ctrl("z"));
  shell.press(ctrl("z", true));
  EXPECT_EQ(shell.main().edit_commands,
            (std::vector{shell::EditCommand::Undo, shell::EditCommand::Redo}));
  // Refresh goes home as the bar's Refresh does, once the session restore has gone there.
  auto home_visits = [&] { return std::ranges::count(shell.main().navigations, kHome); };
  for (int i = 0; i < 500 && home_visits() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto before = home_visits();
  shell.press(ctrl("r"));
  shell.press({.key = "F5"});
  for (int i = 0; i < 500 && home_visits() < before + 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(home_visits(), before + 2);
}

}  // namespace
}  // namespace quillmere
