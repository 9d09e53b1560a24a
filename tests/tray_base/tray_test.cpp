/*
 * Drives the tray's menu, its icon events and the quit sequence on a simulated platform. A test
 * starts a program, clicks items or fires icon events through the sim, then compares menu
 * snapshots, window state, the settings file or the recorded events. The listeners are added once
 * the loop is ready, so what happens during setup is not recorded. They and the quit hook write to
 * one list away from the test thread, which is why a mutex guards it.
 */
#include "tray_base/tray.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../support/test_context.hpp"
#include "shell_config.hpp"
#include "tray_base/quit.hpp"
#include "tray_base/state.hpp"
#include "tray_base/window_behaviour.hpp"

namespace quillmere::tray_base {
namespace {

namespace fs = std::filesystem;
using shell::MenuItem;
using Kind = shell::MenuItem::Kind;

// An application on the sim with the tray library initialised, a hidden main window and the tray.
class TrayTest : public ::testing::Test {
 protected:
  // The window is created hidden and nothing here shows it, so a visible window in a test is the
  // result of what the test did. Without with_tray the test creates the tray itself and can make
  // that fail first.
  void start(TrayBaseConfig config = testing::shell_config(), bool with_tray = true) {
    auto owned = std::make_unique<shell::sim::SimPlatform>(dir.path());
    sim = owned.get();
    shell::Builder builder;
    // Captures copies, so the setup does not depend on start's parameters still being there when
    // it runs.
    builder.setup([config, with_tray](shell::App& app) -> shell::Status {
      app.manage(std::make_shared<WindowFlags>());  // as the program's setup registers it
      if (auto init = tray_base_init(app, config); !init) return init;
      shell::WebViewWindowOptions options;
      options.label = "main";
      options.url = "index.html";
      options.visible = false;
      if (auto w = app.create_webview_window(options); !w) return shell::fail(w.error());
      return with_tray ? create_tray(app, "Quillmere") : shell::ok();
    });
    app = *builder.build(std::move(owned), testing::test_context(), {});
    loop.emplace([this] { return app->run({}); });
    ASSERT_TRUE(sim->wait_ready());
    app->listen("tray:action", [this](const std::string& p) { record("tray:action " + p); });
    app->listen("tray:check-updates", [this](const std::string& p) { record("check " + p); });
    app->listen("settings:changed", [this](const std::string& p) { record("settings " + p); });
  }
  // After a quit the sim is no longer running, so no second exit is requested; a loop that the
  // test has reset is not joined again.
  void TearDown() override {
    if (sim && sim->running()) sim->raise_exit_request(0);
    if (loop) loop->join();
  }
  void record(std::string line) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(line));
  }
  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return events;
  }
  shell::Menu menu() { return sim->tray(kTrayId)->snapshot().menu; }
  shell::sim::WindowState window() { return sim->window("main")->snapshot(); }

  testing::TempDir dir;
  shell::sim::SimPlatform* sim = nullptr;
  std::shared_ptr<shell::App> app;
  std::optional<testing::LoopThread> loop;
  std::mutex mutex;
  std::vector<std::string> events;
};

// Turns a menu into one line an item, so that a whole menu compares at once and a failure prints
// readably. The check mark comes before the disabled note: a ticked item that is disabled would
// end in "|[x]|disabled".
std::vector<std::string> describe(const shell::Menu& menu) {
  std::vector<std::string> lines;
  for (const auto& item : menu) {
    if (item.kind == Kind::Separator) {
      lines.push_back("---");
      continue;
    }
    std::string line = item.id + "|" + item.label;
    if (item.kind == Kind::Check) line += item.checked ? "|[x]" : "|[ ]";
    if (!item.enabled) line += "|disabled";
    lines.push_back(line);
  }
  return lines;
}

TEST_F(TrayTest, ThisProgramsMenuHasTenEntries) {
  start();
  const auto tray = sim->tray(kTrayId)->snapshot();
  EXPECT_EQ(tray.tooltip, "Quillmere");
  // A left click must not open the menu, since its release is what shows the window.
  EXPECT_FALSE(tray.menu_on_left_click);
  EXPECT_EQ(tray.icon_width, 2);
  EXPECT_EQ(describe(tray.menu),
            (std::vector<std::string>{
                "show|Show Quillmere", "---", "start-minimised|Start Minimised|[ ]", "---",
                "extra:refresh|Refresh", "extra:sign-out|Sign Out", "---",
                "check-updates|Check for Updates", "version|Version 1.2.3|disabled", "quit|Quit"}));
}

TEST_F(TrayTest, LibraryDefaultsOfferHideAndAlwaysOnTopAndNoExtras) {
  start(TrayBaseConfig{});
  // Without extra items their separator goes as well, leaving nine entries. The label says "App"
  // although start passes "Quillmere" to create_tray, so the name in the labels comes from the
  // configuration and not from that argument.
  EXPECT_EQ(describe(menu()),
            (std::vector<std::string>{
                "show|Show App", "hide|Hide App", "---", "always-on-top|Always on Top|[ ]",
                "start-minimised|Start Minimised|[ ]", "---", "check-updates|Check for Updates",
                "version|Version 1.2.3|disabled", "quit|Quit"}));
}

TEST_F(TrayTest, ExtraItemsAndUpdateChecksAreHandedOnAsEvents) {
  start();
  sim->click_menu_item(kTrayId, "extra:sign-out");
  sim->click_menu_item(kTrayId, "check-updates");
  sim->click_menu_item(kTrayId, "version");  // disabled: the desktop delivers nothing
  // The prefix is taken off as often as it occurs, so this still arrives as "refresh".
  sim->invoke([&] { handle_menu_event(*app, "extra:extra:refresh"); });
  sim->invoke([&] { handle_menu_event(*app, "unknown"); });
  // Five ids went in and three events came out: the disabled and the unknown one leave no trace.
  // An extra item's id arrives as a JSON string, quotes included, and the update check carries
  // null.
  EXPECT_EQ(recorded(), (std::vector<std::string>{"tray:action \"sign-out\"", "check null",
                                                  "tray:action \"refresh\""}));
  EXPECT_FALSE(window().visible);
}

TEST_F(TrayTest, StartMinimisedFollowsLaunchAtLoginAndUntickingShowsTheWindow) {
  start();
  const fs::path settings = dir.path() / "com.example.test" / "settings.json";
  // The first click ticks the item: it turns launch at login on and saves the setting, but leaves
  // the hidden window alone.
  sim->click_menu_item(kTrayId, "start-minimised");
  EXPECT_TRUE(app->platform().launch_at_login().value());
  EXPECT_NE(testing::read_text(settings).find("\"startMinimised\": true"), std::string::npos);
  EXPECT_EQ(describe(menu())[2], "start-minimised|Start Minimised|[x]");
  EXPECT_FALSE(window().visible);

  sim->click_menu_item(kTrayId, "start-minimised");
  // Lets the work posted by the click finish before the window is read.
  sim->drain();
  EXPECT_FALSE(app->platform().launch_at_login().value());
  EXPECT_EQ(describe(menu())[2], "start-minimised|Start Minimised|[ ]");
  EXPECT_TRUE(window().visible);
  EXPECT_TRUE(window().focused);
  // One event for each click, and each carries the whole settings, not just the value that
  // changed.
  EXPECT_EQ(recorded(),
            (std::vector<std::string>{
                R"(settings {"alwaysOnTop":false,"opacity":1.0,"startMinimised":true})",
                R"(settings {"alwaysOnTop":false,"opacity":1.0,"startMinimised":false})"}));
}

TEST_F(TrayTest, AToggleWithAnUnwritableSettingsFileStillChangesTheRun) {
  // Uses the library defaults because this program's own menu has no "always-on-top" item.
  start(TrayBaseConfig{});
  const fs::path settings = dir.path() / "com.example.test" / "settings.json";
  // Read after the start, so the comparison at the end shows that the failed save left the file as
  // it was.
  const std::string before = testing::read_text(settings);
  // A directory where the file's temporary would go makes every save fail.
  fs::create_directory(settings.string() + ".tmp");
  sim->click_menu_item(kTrayId, "always-on-top");
  // Index 3 is the item's place in the default menu, after show, hide and a separator.
  EXPECT_EQ(describe(menu())[3], "always-on-top|Always on Top|[x]");
  EXPECT_TRUE(window().always_on_top);
  EXPECT_EQ(testing::read_text(settings), before);
}

TEST_F(TrayTest, AFailingMenuRebuildKeepsTheOldMenu) {
  start();
  // Set after the tray exists, so that creating it succeeds and only the rebuild after the click
  // fails.
  sim->tray(kTrayId)->fail_set_menu("menu service gone");
  sim->click_menu_item(kTrayId, "start-minimised");
  EXPECT_EQ(describe(menu())[2], "start-minimised|Start Minimised|[ ]");
}

TEST_F(TrayTest, ALeftReleaseOrDoubleClickShowsTheWindowOtherEventsDoNot) {
  start();
  using E = shell::TrayIconEvent;
  // Each of the first three differs from a left release in button or state. The fourth has the
  // right button and state but is no click, so the kind has to be checked too.
  for (E event : {E{E::Kind::Click, E::Button::Right, E::State::Up},
                  E{E::Kind::Click, E::Button::Left, E::State::Down},
                  E{E::Kind::Click, E::Button::Middle, E::State::Up},
                  E{E::Kind::Enter, E::Button::Left, E::State::Up}}) {
    sim->fire_tray_icon_event(kTrayId, event);
  }
  sim->drain();
  EXPECT_FALSE(window().visible);
  // Sent with the state Down: a double click counts without waiting for a release.
  sim->fire_tray_icon_event(kTrayId, {E::Kind::DoubleClick, E::Button::Left, E::State::Down});
  sim->drain();
  EXPECT_TRUE(window().visible);
  // Hides the window again, so that the last check can only pass through the left release.
  sim->invoke([&] { return sim->window("main")->hide(); });
  sim->fire_tray_icon_event(kTrayId, {E::Kind::Click, E::Button::Left, E::State::Up});
  sim->drain();
  EXPECT_TRUE(window().visible);
}

TEST_F(TrayTest, TrayCreationErrorsReachTheCaller) {
  start(testing::shell_config(), false);
  // Has to be set before create_tray runs; its text must come back to the caller unchanged.
  sim->fail_tray_creation("no status notifier host");
  EXPECT_EQ(sim->invoke([&] { return create_tray(*app); }).error(), "no status notifier host");
}

// Quit: the hook runs once on its own thread, then the window and the icon go and the program
// ends with 0. A hook that hangs holds the quit back only for the bound.
TEST_F(TrayTest, QuitRunsTheHookOnceThenRemovesWindowAndIconAndExitsWithZero) {
  for (const char* hook_kind : {"finishes", "hangs", "none"}) {
    SCOPED_TRACE(hook_kind);
    // The round before has joined its loop, so the list is cleared without the lock.
    events.clear();
    start();
    // Shared with the hook, which holds its own copy: a hook that hangs may still be waiting on
    // the promise after the loop has ended.
    auto release = std::make_shared<std::promise<void>>();
    if (std::string(hook_kind) == "finishes") {
      sim->invoke([&] { set_before_quit_hook(*app, [this] { record("hook"); }); });
    } else if (std::string(hook_kind) == "hangs") {
      sim->invoke([&] { set_before_quit_hook(*app, [release] { release->get_future().wait(); }); });
    }
    // Fetched before the click, while the program is surely still running.
    auto quit_flag = app->state<QuitFlag>();
    sim->click_menu_item(kTrayId, "quit");
    EXPECT_TRUE(quit_flag->value.load());
    // The hang is cut short by the 5-second bound: release it once the loop has ended.
    EXPECT_EQ(loop->join(), 0);
    loop.reset();
    // Lets the hanging hook return, so its thread is not left waiting; in the other rounds nobody
    // waits on it.
    release->set_value();
    EXPECT_TRUE(window().destroyed);
    EXPECT_FALSE(sim->tray(kTrayId)->snapshot().visible);
    EXPECT_EQ(recorded(), std::string(hook_kind) == "finishes" ? std::vector<std::string>{"hook"}
                                                               : std::vector<std::string>{});
    EXPECT_EQ(app->state<TrayBaseState>()->before_quit_hook, nullptr);  // taken
  }
}

TEST_F(TrayTest, AnUpdateRunsTheHookButLeavesItRegistered) {
  start();
  // Atomic because the hook runs on another thread. The counts are read straight after the calls,
  // so each call must return only when the hook is done.
  std::atomic<int> runs = 0;
  sim->invoke([&] { set_before_quit_hook(*app, [&] { ++runs; }); });
  // With false the hook stays registered, so two calls make 2. The first call with true runs it
  // and takes it away, making 3, and the second finds none and adds nothing.
  run_before_quit_hook(*app, false);
  run_before_quit_hook(*app, false);
  EXPECT_EQ(runs, 2);
  run_before_quit_hook(*app, true);
  run_before_quit_hook(*app, true);
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace quillmere::tray_base
