/*
 * Exercises what closing, starting and the window's own menu do as the desktop's tray host comes
 * and goes, on a simulated platform. The application loop runs beside the test thread, which
 * drives the sim, drains the posted work and only then reads snapshots. Listeners set up in start
 * append to a list that the tests read, so a mutex guards it. A test that starts a second run has
 * to end the first with TearDown and reset the loop in between.
 */
#include "tray_base/tray_host.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "../support/test_context.hpp"
#include "shell_config.hpp"
#include "tray_base/state.hpp"
#include "tray_base/tray.hpp"
#include "tray_base/window_behaviour.hpp"

namespace quillmere::tray_base {
namespace {

namespace fs = std::filesystem;

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa". Text without the part gives 0.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A program as the shell sets it up (tray, then the window preferences and the first show) on a
// desktop whose tray host is there, missing, or not known yet when the tray is created.
class TrayHostTest : public ::testing::Test {
 protected:
  // An unset host means the desktop has not answered yet. Empty settings write no file and remove
  // none, so a file from an earlier start in the same test is still there for the next one.
  void start(std::optional<bool> host, std::vector<std::string> args = {"quillmere"},
             std::string settings = {}) {
    if (!settings.empty()) {
      fs::create_directories(dir.path() / testing::test_context().identifier);
      // The unnamed stream is closed at the end of this statement, so the text is on disk before
      // the application is built.
      std::ofstream(dir.path() / testing::test_context().identifier / "settings.json") << settings;
    }
    auto owned = std::make_unique<shell::sim::SimPlatform>(dir.path());
    // Kept because ownership moves into build below; the tests go on driving the platform through
    // this pointer.
    sim = owned.get();
    // Has to come before the build: setup creates the tray, and the host's state must be in place
    // by then.
    sim->set_initial_tray_host(host);
    shell::Builder builder;
    builder.on_window_event(&handle_window_event);
    builder.setup([this](shell::App& app) -> shell::Status {
      app.listen(kWindowMenuEvent, [this](const std::string& p) { record("menu " + p); });
      app.listen("tray:action", [this](const std::string& p) { record("tray:action " + p); });
      app.manage(std::make_shared<WindowFlags>());  // as the program's setup registers it
      if (auto init = tray_base_init(app, testing::shell_config()); !init) return init;
      shell::WebViewWindowOptions options;
      options.label = "main";
      options.url = "index.html";
      // Created hidden, so that nothing shows before apply_window_preferences, which runs once the
      // tray exists.
      options.visible = false;
      if (auto w = app.create_webview_window(options); !w) return shell::fail(w.error());
      if (auto tray = create_tray(app, "Quillmere"); !tray) return tray;
      apply_window_preferences(app);
      return shell::ok();
    });
    app = *builder.build(std::move(owned), testing::test_context(), std::move(args));
    loop.emplace([this] { return app->run({}); });
    ASSERT_TRUE(sim->wait_ready());
    // Lets the work posted during setup finish first, so its events are cleared below and a test
    // begins with an empty list.
    sim->drain();
    std::lock_guard lock(mutex);
    events.clear();
  }
  // Runs after the test body, but also by hand between two runs. The checks on sim, running and
  // loop let it be called when nothing was started or the run is already over.
  void TearDown() override {
    if (sim && sim->running()) sim->raise_exit_request(0);
    if (loop) loop->join();
  }
  void record(std::string line) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(line));
  }
  // Hands out a copy, so the caller can compare it while listeners go on appending.
  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return events;
  }
  void set_host(bool present) {
    sim->set_tray_host(kTrayId, present);
    sim->drain();
  }
  void close() {
    sim->close_window("main");
    sim->drain();  // the close request, which posts the hide
    // Runs the hide that the first drain posted; without it a snapshot could still show the window
    // as it was before.
    sim->drain();
  }
  shell::sim::WindowState window() { return sim->window("main")->snapshot(); }
  // Takes one snapshot, so both flags belong to the same moment. A minimised window still counts
  // as visible, a hidden one does not.
  bool shown_minimised() {
    auto w = window();
    return w.visible && w.minimized;
  }

  testing::TempDir dir;
  shell::sim::SimPlatform* sim = nullptr;
  std::shared_ptr<shell::App> app;
  std::optional<testing::LoopThread> loop;
  // Destroyed before loop, as members go in reverse order. The listeners use this and events, so
  // TearDown joins the loop while both still exist.
  std::mutex mutex;
  std::vector<std::string> events;
};

TEST_F(TrayHostTest, WithoutAHostCloseMinimisesAndWithItsReturnCloseHidesAgain) {
  start(true);
  EXPECT_TRUE(window().visible);
  EXPECT_EQ(tray_host(*app), TrayHost::Present);

  ::testing::internal::CaptureStderr();
  set_host(false);
  close();
  EXPECT_TRUE(shown_minimised()) << "the close minimises";
  // Brings the window back, so that the next close has a shown window to act on.
  sim->invoke([&] { show_main_window(*app); });
  close();
  EXPECT_TRUE(shown_minimised()) << "and again";
  // The painted bar's Close and Ctrl+W ask for the hide directly.
  sim->invoke([&] { show_main_window(*app); });
  request_hide_main_window(*app);
  sim->drain();
  EXPECT_TRUE(shown_minimised()) << "the requested hide minimises";

  set_host(true);
  EXPECT_TRUE(shown_minimised()) << "a minimised window stays as it is";
  sim->invoke([&] { show_main_window(*app); });
  close();
  EXPECT_FALSE(window().visible) << "the close hides again";
  // Hidden only: the close must leave the window in being for the tray to show again.
  EXPECT_FALSE(window().destroyed);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Three requests ended in minimising during this run, yet the message may appear only once.
  EXPECT_EQ(occurrences(log, "[tray] no tray host: the window minimises instead of hiding\n"), 1u)
      << log;
  EXPECT_EQ(occurrences(log, "[tray] tray host found: "), 1u) << log;
}

TEST_F(TrayHostTest, StartingMinimisedWithoutAHostShowsTheWindowMinimised) {
  struct Case {
    const char* what;
    std::optional<bool> host;
    std::vector<std::string> args;
    std::string settings;
  };
  const std::vector<Case> cases = {
      {"the switch", false, {"quillmere", "--start-minimised"}, ""},
      {"the setting", false, {"quillmere"}, R"({"startMinimised": true})"},
      {"a tray that never says", std::nullopt, {"quillmere", "--start-minimised"}, ""},
  };
  for (const auto& c : cases) {
    start(c.host, c.args, c.settings);
    // The tray that never says is taken as having no host once its grace is over.
    for (int i = 0; i < 200 && !shown_minimised(); ++i) {
      // 200 rounds of 50 ms allow 10 seconds; a case leaves the loop as soon as the window is seen
      // minimised.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown_minimised()) << c.what;
    EXPECT_EQ(tray_host(*app), TrayHost::Absent) << c.what;
    EXPECT_FALSE(window().focused) << c.what;
    // The fixture object is shared by all three cases and gtest tears it down only once, after the
    // body, so each case ends its own run.
    TearDown();
    loop.reset();
  }
}

TEST_F(TrayHostTest, AHostThatGoesAwayBringsAHiddenWindowBackMinimised) {
  // Hidden at the start, and hidden by the user: the window has no way back without the tray.
  start(true, {"quillmere", "--start-minimised"});
  EXPECT_FALSE(window().visible);
  set_host(false);
  EXPECT_TRUE(shown_minimised());

  TearDown();
  loop.reset();
  start(true);
  close();
  EXPECT_FALSE(window().visible);
  // The window was hidden by a close this time, not by the switch; losing the host must bring it
  // back either way.
  set_host(false);
  EXPECT_TRUE(shown_minimised());
}

TEST_F(TrayHostTest, AnOrdinaryStartWithoutAHostShowsTheWindowAsUsual) {
  start(false);
  EXPECT_TRUE(window().visible);
  EXPECT_FALSE(window().minimized);
  EXPECT_TRUE(window().focused);
}

TEST_F(TrayHostTest, TheWindowsMenuIsTheTrayMenuWhileNoHostShowsIt) {
  start(true);
  EXPECT_EQ(window_menu_payload(*app), nullptr);
  handle_window_menu_choice(*app, "extra:sign-out");
  sim->drain();
  EXPECT_TRUE(recorded().empty()) << "nothing while the tray has a host";

  set_host(false);
  const auto menu = window_menu_payload(*app);
  ASSERT_TRUE(menu.is_array());
  const auto tray_menu = sim->tray(kTrayId)->snapshot().menu;
  // Stops the test on a difference, because the loop below uses one index for both lists.
  ASSERT_EQ(menu.size(), tray_menu.size());
  for (std::size_t i = 0; i < menu.size(); ++i) {
    EXPECT_EQ(menu[i]["id"], tray_menu[i].id);
    EXPECT_EQ(menu[i]["label"], tray_menu[i].label);
    EXPECT_EQ(menu[i]["enabled"], tray_menu[i].enabled);
    EXPECT_EQ(menu[i]["checked"], tray_menu[i].checked);
  }
  EXPECT_EQ(menu[1]["kind"], "separator");
  EXPECT_EQ(menu[2], (nlohmann::json{{"id", "start-minimised"},
                                     {"label", "Start Minimised"},
                                     {"kind", "check"},
                                     {"enabled", true},
                                     {"checked", false}}));
  EXPECT_EQ(recorded(), (std::vector<std::string>{"menu " + menu.dump()}));

  // A choice does what the tray's click does; items it does not offer enabled do nothing.
  for (const char* id : {"version", "bogus", "", "extra:sign-out"}) {
    // "version" is in the menu but disabled, and the next two ids match no item, so only
    // "extra:sign-out" gets through. With the menu event from the host's loss that makes two
    // lines.
    handle_window_menu_choice(*app, id);
  }
  sim->drain();
  EXPECT_EQ(recorded().back(), "tray:action \"sign-out\"");
  EXPECT_EQ(recorded().size(), 2u);

  handle_window_menu_choice(*app, "start-minimised");
  sim->drain();
  // Skips the five characters of "menu " to leave the JSON text.
  auto after = nlohmann::json::parse(recorded().back().substr(5));
  EXPECT_EQ(after[2]["checked"], true) << "the window's menu follows a toggle";
  EXPECT_TRUE(sim->tray(kTrayId)->snapshot().menu[2].checked);

  set_host(true);
  EXPECT_EQ(recorded().back(), "menu null") << "a host takes the window's menu away";
}

}  // namespace
}  // namespace quillmere::tray_base
