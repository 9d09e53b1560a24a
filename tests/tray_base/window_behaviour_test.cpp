/*
 * Runs the tray library's window handling against a simulated platform, next to plain checks of
 * the functions that place windows and sort links. Program assembles an app whose loop runs on its
 * own thread. A test waits for it to be ready, acts through on_main or simulated events, drains
 * posted work, and then reads a window snapshot or the shared flags; reading before the drain
 * could miss what was only posted. The fixture's temporary data directory outlives the programs
 * that use it.
 */
#include "tray_base/window_behaviour.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "../support/temp_dir.hpp"
#include "tray_base/quit.hpp"
#include "tray_base/state.hpp"
#include "tray_base/window_place.hpp"
#include "window_shell/sim.hpp"

namespace quillmere::tray_base {
namespace {

namespace fs = std::filesystem;
using shell::sim::SimPlatform;
using testing::TempDir;
using testing::write_file;

shell::Context test_context(std::string identifier) {
  shell::Context context;
  context.identifier = std::move(identifier);
  context.window.label = "main";
  context.entry_page = "index.html";
  context.assets = {{"/index.html", "text/html", {}}};
  return context;
}

// A program as the shell assembles it: the tray library's services, and a setup step that
// initialises the library and creates the hidden main window. Its loop runs on its own thread.
class Program {
 public:
  // By default there is no settings file and no preferences are applied, so the window stays
  // hidden until something shows it. The identifier also names the directory under data_root that
  // holds settings.json.
  struct Options {
    fs::path data_root;
    std::vector<std::string> args = {"quillmere"};
    std::string settings_text;  // written before start-up when not empty
    bool native_opacity = true;
    bool apply_preferences = false;  // as the shell's setup does at its end
    std::string identifier = "com.example.window";
  };

  // Settings go to disk before the app is built, so that start-up finds them. The loop thread
  // starts last because its lambda dereferences app.
  explicit Program(Options options) {
    if (!options.settings_text.empty()) {
      fs::create_directories(options.data_root / options.identifier);
      write_file(options.data_root / options.identifier / "settings.json", options.settings_text);
    }
    auto platform = std::make_unique<SimPlatform>(options.data_root);
    // Keeps a plain pointer for the tests, taken before build() receives ownership of the
    // platform.
    sim = platform.get();
    sim->set_native_opacity(options.native_opacity);
    shell::Builder builder;
    install_tray_base_services(builder);
    builder.on_window_event(&handle_window_event);
    // apply is captured by value, so the step does not depend on the constructor's parameter still
    // existing when it runs. The window has to be created before the preferences are applied to
    // it.
    builder.setup([this, apply = options.apply_preferences](shell::App& app) -> shell::Status {
      setup_ran = true;
      app.manage(std::make_shared<WindowFlags>());  // as the program's setup registers it
      if (auto init = tray_base_init(app, TrayBaseConfig{}); !init) return init;
      shell::WebViewWindowOptions window;
      window.label = "main";
      window.url = "index.html";
      window.visible = false;
      window.handlers.new_window = [this](shell::App&, shell::Window&,
                                          const shell::NavigationAction& action) {
        std::lock_guard lock(mutex);
        new_windows.push_back(action.url);
      };
      if (auto created = app.create_webview_window(std::move(window)); !created) {
        return shell::fail(created.error());
      }
      if (apply) apply_window_preferences(app);
      return shell::ok();
    });
    auto built = builder.build(std::move(platform), test_context(options.identifier),
                               std::move(options.args));
    EXPECT_TRUE(built) << built.error();
    app = std::move(*built);
    loop = std::thread([this] { code = app->run({}); });
  }
  // A program that was already joined has nothing left to end. Otherwise the loop is told to exit
  // and waited for, since destroying a joinable std::thread terminates the process and the loop
  // still uses this object's members.
  ~Program() {
    if (!loop.joinable()) return;
    app->request_exit(0);
    loop.join();
  }
  // Waits without asking for an exit, so call it only where the program ends by itself. The loop
  // thread writes code, a plain int, and joining first is what makes reading it here well defined.
  int join() {
    loop.join();
    return code;
  }

  shell::sim::WindowState main() const { return sim->window("main")->snapshot(); }
  WindowFlags& flags() { return window_flags(*app); }
  // Runs fn with the app through the simulated platform and passes its result back. Capturing the
  // local fn by reference, like reading state directly afterwards, relies on invoke returning only
  // once fn has run.
  template <class F>
  auto on_main(F fn) {
    return sim->invoke([&] { return fn(*app); });
  }

  SimPlatform* sim = nullptr;
  std::shared_ptr<shell::App> app;
  std::thread loop;
  int code = -1;
  std::atomic<bool> setup_ran{false};
  // Guards new_windows, which the new-window handler fills and a test reads.
  std::mutex mutex;
  std::vector<std::string> new_windows;
};

class WindowBehaviour : public ::testing::Test {
 protected:
  // A test that starts several programs in a loop gives them the same directory, so files left by
  // one are still there for the next.
  TempDir dir;
  Program::Options options() {
    Program::Options o;
    o.data_root = dir.path();
    return o;
  }
};

TEST_F(WindowBehaviour, ShowBringsTheWindowForwardWithoutLeavingItOnTopAndHideKeepsItShown) {
  Program program(options());
  ASSERT_TRUE(program.sim->wait_ready());
  program.on_main([](shell::App& app) { (void)find_main_window(app)->minimize(); });

  program.on_main(&show_main_window);
  auto s = program.main();
  EXPECT_TRUE(s.visible);
  EXPECT_FALSE(s.minimized);
  EXPECT_TRUE(s.focused);
  EXPECT_FALSE(s.always_on_top);
  EXPECT_EQ(s.opacity, 255);
  EXPECT_TRUE(program.flags().MAIN_WINDOW_FOCUSED.load());
  EXPECT_TRUE(program.flags().MAIN_WINDOW_SHOWN.load());

  program.on_main(&hide_main_window);
  EXPECT_FALSE(program.main().visible);
  EXPECT_FALSE(program.flags().MAIN_WINDOW_FOCUSED.load());
  // The flag keeps its value across a hide: it records that a show has taken place, not that the
  // window is visible now.
  EXPECT_TRUE(program.flags().MAIN_WINDOW_SHOWN.load());

  // From another thread the requests are posted to the main thread.
  request_show_main_window(*program.app);
  program.sim->drain();
  EXPECT_TRUE(program.main().visible);
}

TEST_F(WindowBehaviour, AlwaysOnTopFromTheSettingsSurvivesAShow) {
  auto o = options();
  o.settings_text = R"({"alwaysOnTop": true})";
  o.apply_preferences = true;
  Program program(o);
  ASSERT_TRUE(program.sim->wait_ready());
  program.sim->drain();
  EXPECT_TRUE(program.main().visible);
  EXPECT_TRUE(program.main().always_on_top);
  program.on_main([](shell::App& app) { set_main_window_always_on_top(app, false); });
  EXPECT_FALSE(program.main().always_on_top);
}

TEST_F(WindowBehaviour, OpacityFadesTheWindowWhereItCanAndThePageOtherwise) {
  struct Case {
    bool native;
    double x;
    std::optional<std::uint8_t> alpha;
    std::string script;
  };
  // With native opacity the page's own style is reset, so that the two effects do not multiply.
  const std::string clear = "document.documentElement.style.opacity = '';";
  auto page = [](std::string value) {
    return "document.documentElement.style.opacity = '" + value + "';";
  };
  // 0.5 becomes 0.5 * 255 = 127.5, rounded up to 128. Values outside 0 to 1 are clamped, so 1.5
  // gives 255 and -3.0 gives the page 0.
  const std::vector<Case> cases = {
      {true, 1.0, 255, clear},     {true, 0.5, 128, clear},       {true, 1.5, 255, clear},
      {true, -1.0, 0, clear},      {false, 0.5, {}, page("0.5")}, {false, 0.8, {}, page("0.8")},
      {false, 1.0, {}, page("1")}, {false, 2.0, {}, page("1")},   {false, -3.0, {}, page("0")},
  };
  for (const auto& c : cases) {
    auto o = options();
    o.native_opacity = c.native;
    Program program(o);
    ASSERT_TRUE(program.sim->wait_ready());
    program.on_main([&](shell::App& app) { set_main_window_opacity(app, c.x); });
    const auto s = program.main();
    EXPECT_EQ(s.opacity, c.alpha) << c.native << " " << c.x;
    // Stops here when nothing was evaluated, as back() on an empty vector is undefined.
    ASSERT_FALSE(s.evaluations.empty());
    EXPECT_EQ(s.evaluations.back(), c.script) << c.native << " " << c.x;
  }
}

TEST(WindowPlace, BoundsComeBackOnAMonitorThatExists) {
  using B = shell::WindowBounds;
  // The primary covers x 0 to 1920 and the second 1920 to 3200. Their heights differ, 1050 and
  // 1024, so a shrunk result also tells which monitor was used.
  const std::vector<shell::MonitorArea> two = {{{0, 0, 1920, 1050}, true},
                                               {{1920, 0, 1280, 1024}, false}};
  struct Case {
    const char* what;
    B saved;
    B placed;
  };
  // The third window spans x 1800 to 2600, 120 pixels on the primary and 680 on the second, so its
  // x moves to 1920. The fourth lies past both monitors and ends flush with the right edge: 3200 -
  // 800 = 2400. The one hanging off the bottom moves up to 1050 - 600 = 450.
  const std::vector<Case> cases = {
      {"inside the primary: unchanged", {100, 50, 800, 600}, {100, 50, 800, 600}},
      {"inside the second: unchanged", {2000, 10, 800, 600}, {2000, 10, 800, 600}},
      {"mostly on the second: pulled onto it", {1800, 100, 800, 600}, {1920, 100, 800, 600}},
      {"right of every monitor: the nearest", {5000, 100, 800, 600}, {2400, 100, 800, 600}},
      {"above and left: the primary", {-3000, -2000, 800, 600}, {0, 0, 800, 600}},
      {"larger than its monitor: shrunk", {2000, 0, 3000, 2000}, {1920, 0, 1280, 1024}},
      {"hanging off the bottom: pulled up", {100, 900, 800, 600}, {100, 450, 800, 600}},
  };
  for (const auto& c : cases) EXPECT_EQ(clamp_to_monitors(c.saved, two), c.placed) << c.what;
  EXPECT_EQ(clamp_to_monitors({5, 5, 10, 10}, {}), (B{5, 5, 10, 10})) << "no monitors known";
}

TEST(WindowPlace, OnlyACompletePlaceIsRead) {
  auto parse = [](const char* text) {
    return parse_window_place(nlohmann::ordered_json::parse(text));
  };
  EXPECT_EQ(parse(R"({"x": -5, "y": 7, "width": 800, "height": 600.4, "maximized": true})"),
            (WindowPlace{{-5, 7, 800, 600}, true}));
  EXPECT_EQ(parse(R"({"x": 1, "y": 2, "width": 3, "height": 4})"), (WindowPlace{{1, 2, 3, 4}}));
  // A place is refused as a whole, not repaired: for missing sizes, a zero width, a value of the
  // wrong type, a number far too large for the bounds, or an array instead of an object.
  for (const char* bad : {R"({"x": 10, "y": 20})", R"({"x": 1, "y": 2, "width": 0, "height": 4})",
                          R"({"x": "1", "y": 2, "width": 3, "height": 4})",
                          R"({"x": 1, "y": 2, "width": 3, "height": 4, "maximized": 1})",
                          R"({"x": 1e300, "y": 2, "width": 3, "height": 4})", "[1, 2, 3, 4]"}) {
    EXPECT_EQ(parse(bad), std::nullopt) << bad;
  }
}

TEST_F(WindowBehaviour, TheWindowComesBackWhereItWasClampedToTheMonitorsOfNow) {
  auto o = options();
  o.apply_preferences = true;
  // The saved place starts at x 3000 and is 2500 wide. On a monitor 1920 wide it shrinks to that
  // width, which leaves 0 as the only x that fits; y 40 and height 700 fit already and stay.
  o.settings_text =
      R"({"windowBounds": {"x": 3000, "y": 40, "width": 2500, "height": 700, "maximized": true}})";
  Program program(o);
  ASSERT_TRUE(program.sim->wait_ready());
  program.sim->drain();
  const auto s = program.main();
  EXPECT_EQ(s.bounds, (shell::WindowBounds{0, 40, 1920, 700})) << "the second monitor is gone";
  EXPECT_TRUE(s.maximized);
  EXPECT_TRUE(s.visible);
}

TEST_F(WindowBehaviour, APlaceIsWrittenOnceTheWindowKeepsStillAndAtQuit) {
  auto o = options();
  o.apply_preferences = true;
  Program program(o);
  ASSERT_TRUE(program.sim->wait_ready());
  program.sim->drain();
  const fs::path file = dir.path() / "com.example.window" / "settings.json";
  auto stored = [&] {
    return program.app->state<TrayBaseState>()->settings_snapshot().window_bounds;
  };
  EXPECT_EQ(stored(), std::nullopt) << "showing the window is no move";

  // Two moves in a row: only the second has to end up stored, since writing waits for the window
  // to keep still.
  program.sim->move_window("main", {10, 20, 900, 700});
  program.sim->move_window("main", {30, 40, 1000, 750});
  const auto want = nlohmann::ordered_json::parse(
      R"({"x": 30, "y": 40, "width": 1000, "height": 750, "maximized": false})");
  // Polls for about 200 * 50 ms = 10 s at most and leaves as soon as the place has been stored, so
  // a fast run is not held up.
  for (int i = 0; i < 200 && stored() != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(stored(), want);
  EXPECT_NE(testing::read_file(file).find("\"width\": 1000"), std::string::npos);

  // Maximised: the normal bounds stay what the window returns to. A quit right after the change
  // writes it without waiting.
  program.sim->move_window("main", {30, 40, 1000, 750}, true);
  // No drain or wait follows, so the place must be on disk by the time quit_now returns.
  program.on_main([](shell::App& app) { quit_now(app); });
  EXPECT_EQ((*stored())["maximized"], true);
  EXPECT_NE(testing::read_file(file).find("\"maximized\": true"), std::string::npos);
}

TEST_F(WindowBehaviour, TheFirstShowComesOnceAndNotWhenStartingMinimised) {
  struct Case {
    std::vector<std::string> args;
    std::string settings;
    bool shown;
  };
  // The constructor writes settings.json only for non-empty text, and the cases share one
  // directory. The case with settings therefore has to stay last: one with empty text after it
  // would still find that file and start minimised.
  const std::vector<Case> cases = {
      {{"quillmere"}, "", true},
      {{"quillmere", "--start-minimised"}, "", false},
      {{"quillmere", "--start-minimized"}, "", true},  // only the exact switch counts
      {{"quillmere"}, R"({"startMinimised": true})", false},
  };
  for (const auto& c : cases) {
    auto o = options();
    o.args = c.args;
    o.settings_text = c.settings;
    o.apply_preferences = true;
    Program program(o);
    ASSERT_TRUE(program.sim->wait_ready());
    program.sim->drain();
    EXPECT_EQ(program.main().visible, c.shown) << c.args.back() << c.settings;
    EXPECT_TRUE(program.flags().WINDOW_PREFERENCES_APPLIED.load());

    // Hidden by the user, the window stays hidden: not by a second application of the
    // preferences, nor by a finished page load.
    program.on_main(&hide_main_window);
    program.on_main(&apply_window_preferences);
    program.sim->fire_page_load("main", shell::PageLoadKind::Finished, "https://example.test/");
    program.sim->drain();
    EXPECT_FALSE(program.main().visible);
  }
}

TEST_F(WindowBehaviour, RetriesAskAgainUntilTheFirstShowHasRun) {
  Program program(options());
  ASSERT_TRUE(program.sim->wait_ready());
  // The sleeper is injected and records the pauses instead of waiting. The check after the first
  // pause of 150 ms finds no show and asks for one, the drain in the second pause runs it, and the
  // check after 400 ms ends the retries.
  std::vector<long> slept;
  // Each pause lets the loop run what was posted before it.
  retry_initial_show(*program.app, [&](std::chrono::milliseconds ms) {
    slept.push_back(ms.count());
    program.sim->drain();
  });
  EXPECT_EQ(slept, (std::vector<long>{150, 400}));
  EXPECT_TRUE(program.main().visible);

  // Once shown, or when starting hidden, the retries stop after the first pause.
  slept.clear();
  // Hiding leaves the shown flag set, so the first check ends the retries; the drain afterwards
  // confirms that no show was posted.
  program.on_main(&hide_main_window);
  retry_initial_show(*program.app,
                     [&](std::chrono::milliseconds ms) { slept.push_back(ms.count()); });
  EXPECT_EQ(slept, (std::vector<long>{150}));
  program.sim->drain();
  EXPECT_FALSE(program.main().visible);
}

TEST_F(WindowBehaviour, RetriesGiveUpAfterThreeAsksWhenTheShowNeverLands) {
  auto o = options();
  Program program(o);
  ASSERT_TRUE(program.sim->wait_ready());
  // With the window destroyed no show can succeed, so the retries run through their complete
  // sequence of pauses.
  program.on_main([](shell::App& app) { (void)find_main_window(app)->destroy(); });
  std::vector<long> slept;
  retry_initial_show(*program.app,
                     [&](std::chrono::milliseconds ms) { slept.push_back(ms.count()); });
  EXPECT_EQ(slept, (std::vector<long>{150, 400, 1200}));
}

TEST_F(WindowBehaviour, AFinishedPageLoadOfTheMainWindowShowsItTheFirstTimeOnly) {
  // Preferences are not applied in this program, so the window's becoming visible can be put down
  // to the page load.
  Program program(options());
  ASSERT_TRUE(program.sim->wait_ready());
  program.sim->fire_page_load("main", shell::PageLoadKind::Started, "https://example.test/");
  program.sim->drain();
  EXPECT_FALSE(program.main().visible);
  program.sim->fire_page_load("main", shell::PageLoadKind::Finished, "https://example.test/");
  program.sim->drain();
  EXPECT_TRUE(program.main().visible);
}

TEST_F(WindowBehaviour, ClosingTheMainWindowHidesItUnlessTheProgramIsQuitting) {
  Program program(options());
  ASSERT_TRUE(program.sim->wait_ready());
  program.on_main(&show_main_window);
  program.sim->set_focused("main", false);
  program.sim->drain();
  EXPECT_FALSE(program.flags().MAIN_WINDOW_FOCUSED.load());
  program.sim->set_focused("main", true);
  program.sim->drain();
  EXPECT_TRUE(program.flags().MAIN_WINDOW_FOCUSED.load());

  program.sim->close_window("main");
  program.sim->drain();  // the close request, which posts the hide
  program.sim->drain();
  EXPECT_FALSE(program.main().visible);
  EXPECT_FALSE(program.main().destroyed);
  EXPECT_TRUE(program.sim->running());

  program.app->state<QuitFlag>()->value.store(true);
  program.sim->close_window("main");
  // join() asks for no exit, so its return shows that closing the window ended the loop.
  EXPECT_EQ(program.join(), 0);  // the last window went, and with it the program
  EXPECT_TRUE(program.main().destroyed);
}

TEST(LinkInterception,
     MiddleClicksAndPrimaryClicksOnNewWindowLinksOrWithCtrlOrShiftGoToTheBrowser) {
  struct Case {
    std::string url, target;
    bool link_click;
    int button;
    bool ctrl, shift, alt, meta;
    bool opens;
  };
  // Buttons 1 and 0 both act as the primary one, and 2 is the middle button. A primary click needs
  // the _blank target, Ctrl or Shift; a named target such as pane is not enough. Alt or Meta turns
  // the answer to false, Meta even together with Ctrl. Without link_click nothing opens.
  const std::vector<Case> cases = {
      {"https://example.test/", "_blank", true, 1, false, false, false, false, true},
      {"http://example.test/", "_blank", true, 0, false, false, false, false, true},
      {"https://example.test/", "", true, 1, true, false, false, false, true},
      {"https://example.test/", "", true, 1, false, true, false, false, true},
      {"mailto:someone@example.test", "_blank", true, 1, false, false, false, false, true},
      {"TEL:+123", "_blank", true, 1, false, false, false, false, true},
      {"https://example.test/", "", true, 1, false, false, false, false, false},
      {"https://example.test/", "pane", true, 1, false, false, false, false, false},
      {"https://example.test/", "_blank", false, 0, false, false, false, false, false},
      // A middle click opens any link elsewhere, never in place of the app.
      {"https://example.test/", "_blank", true, 2, false, false, false, false, true},
      {"https://example.test/", "", true, 2, false, false, false, false, true},
      {"https://example.test/", "", false, 2, false, false, false, false, false},
      {"https://example.test/", "_blank", true, 3, false, false, false, false, false},
      {"https://example.test/", "_blank", true, 1, false, false, true, false, false},
      {"https://example.test/", "_blank", true, 1, true, false, false, true, false},
      {"file:///etc/passwd", "_blank", true, 1, false, false, false, false, false},
      {"javascript:alert(1)", "", true, 1, true, false, false, false, false},
      // The scheme as the engine reads the URL: blanks around it and line breaks in it are
      // dropped, and an address it could not load (no host) is no web link.
      {" https://example.test/\n", "_blank", true, 1, false, false, false, false, true},
      {"ht\ntps://example.test/", "_blank", true, 1, false, false, false, false, true},
      {"https://", "_blank", true, 1, false, false, false, false, false},
      {"https://exa mple.test/", "_blank", true, 1, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    shell::NavigationAction action;
    action.url = c.url;
    // Derived from the target, so no row tests new_window and target apart from each other.
    action.new_window = c.target == "_blank";
    action.target = c.target;
    action.link_click = c.link_click;
    action.mouse_button = c.button;
    action.ctrl = c.ctrl;
    action.shift = c.shift;
    action.alt = c.alt;
    action.meta = c.meta;
    EXPECT_EQ(opens_in_default_browser(action), c.opens)
        << c.url << " target=" << c.target << " button " << c.button;
  }
}

TEST(LinkInterception,
     AddressesTheWebViewCannotShowGoToTheDesktopOnlyWhenTheUserAskedAndFilesNever) {
  using enum ForeignUrl;
  struct Case {
    std::string url;
    bool link_click, user_gesture;
    ForeignUrl expected;
  };
  // Schemes are matched without regard to case, and either link_click or user_gesture counts as
  // the user asking. Web, about, data, blob, relative and the app's own addresses yield None even
  // when neither is set. The mail, phone and other foreign schemes need one of the two to reach
  // Desktop, while file is Refused even with both.
  const std::vector<Case> cases = {
      {"https://example.test/", true, true, None},
      {"HTTP://example.test/", false, false, None},
      {"about:blank", false, false, None},
      {"data:text/html,x", false, false, None},
      {"blob:https://example.test/1", false, false, None},
      {"quillmere://localhost/index.html", false, false, None},
      {"relative/path", false, false, None},
      {"mailto:someone@example.test", true, false, Desktop},
      {"MailTo:someone@example.test", false, true, Desktop},
      {"tel:+123", true, false, Desktop},
      {"zoommtg://join?x=1", true, false, Desktop},
      {"mailto:someone@example.test", false, false, Refused},
      {"file:///home/someone/notes.txt", true, true, Refused},
      {"FILE:///etc/passwd", false, false, Refused},
  };
  for (const auto& c : cases) {
    shell::NavigationAction action;
    action.url = c.url;
    action.link_click = c.link_click;
    action.user_gesture = c.user_gesture;
    EXPECT_EQ(classify_foreign_url(action, "quillmere://localhost/index.html"), c.expected)
        << c.url;
  }
}

TEST_F(WindowBehaviour, InterceptedLinksReachTheOpenerAndNeverTheWebViewsHandlers) {
  Program program(options());
  ASSERT_TRUE(program.sim->wait_ready());
  shell::NavigationAction blank;
  blank.url = "https://elsewhere.test/page";
  blank.new_window = true;
  blank.target = "_blank";
  blank.link_click = true;
  blank.mouse_button = 1;
  program.sim->fire_new_window("main", blank);
  // The same address opened in the same window with Ctrl held. The navigation must be refused,
  // because the link goes to the opener instead.
  shell::NavigationAction ctrl = blank;
  ctrl.new_window = false;
  ctrl.target = "";
  ctrl.ctrl = true;
  EXPECT_FALSE(program.sim->fire_navigation("main", ctrl));
  // window.open: not a link, so the web view's own handler decides.
  shell::NavigationAction script = blank;
  script.link_click = false;
  program.sim->fire_new_window("main", script);

  EXPECT_EQ(program.sim->opened_urls(), (std::vector<std::string>{blank.url, ctrl.url}));
  std::lock_guard lock(program.mutex);
  // script.url equals blank.url, so it is the single entry that shows the intercepted link did not
  // reach the handler.
  EXPECT_EQ(program.new_windows, (std::vector<std::string>{script.url}));
}

TEST_F(WindowBehaviour, ASecondStartHandsOverShowsTheFirstWindowAndEndsWithZero) {
  auto o = options();
  o.args = {"quillmere", "--start-minimised"};
  o.apply_preferences = true;
  Program first(o);
  ASSERT_TRUE(first.sim->wait_ready());
  first.sim->drain();
  EXPECT_FALSE(first.main().visible);

  // The second start has its own data root but the same identifier, so it must be recognised as a
  // second instance without sharing a data directory.
  auto again = options();
  again.data_root = dir.path() / "second";
  again.args = {"quillmere", "again"};
  Program second(again);
  // Joined rather than left to the destructor, which would request the exit itself: the second
  // program has to end on its own after handing over.
  EXPECT_EQ(second.join(), 0);
  EXPECT_FALSE(second.setup_ran.load());
  EXPECT_TRUE(second.sim->all_windows().empty());
  first.sim->drain();  // the hand-over, which asks for the show
  first.sim->drain();  // the show
  // The hand-over shows the window even though the first program was started minimised.
  EXPECT_TRUE(first.main().visible);
  EXPECT_TRUE(first.main().focused);
}

}  // namespace
}  // namespace quillmere::tray_base
