#include "shell_base/run_shell.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/test_context.hpp"
#include "quillmere/config.hpp"
#include "shell_base/session/cookie_store.hpp"
#include "shell_base/session/session.hpp"
#include "shell_base/setup.hpp"
#include "tray_base/state.hpp"
#include "tray_base/window_behaviour.hpp"

namespace quillmere {
namespace {

using shell::sim::SimPlatform;
using testing::LoopThread;
using testing::TempDir;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const WebAppConfig kConfig{"Quillmere", "https://www.icloud.com/notes/"};

// The shell running on the sim platform, its loop on a thread of its own.
class Shell {
 public:
  explicit Shell(const std::filesystem::path& root, WebAppConfig config = kConfig,
                 std::function<void(SimPlatform&)> prepare = {},
                 std::vector<std::string> args = {"quillmere"}) {
    auto platform = std::make_unique<SimPlatform>(root);
    sim = platform.get();
    if (prepare) prepare(*sim);
    loop.emplace([config, platform = std::move(platform), args = std::move(args)]() mutable {
      return run_shell(config, testing::test_context(), std::move(platform), std::move(args));
    });
  }
  int join() { return loop->join(); }
  // Ready, and the session restore has loaded the home URL: it has nothing left to say.
  bool wait_started() {
    if (!sim->wait_ready()) return false;
    for (int i = 0; i < 2000; ++i) {
      if (auto main = sim->window("main"); main && !main->snapshot().navigations.empty()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  SimPlatform* sim = nullptr;
  std::optional<LoopThread> loop;
};

TEST(SetupTest, CreatesTheHiddenFramelessMainWindowOnTheLoadingPage) {
  TempDir dir;
  // Started minimised, nothing shows the window afterwards.
  Shell shell(dir.path(), kConfig, {}, {"quillmere", "--start-minimised"});
  ASSERT_TRUE(shell.wait_started());
  auto main = shell.sim->window("main");
  ASSERT_NE(main, nullptr);
  const auto s = main->snapshot();
  EXPECT_EQ(s.title, "Quillmere");
  EXPECT_EQ(s.first_url, "quillmere://localhost/index.html");
  // The web app comes only after the session restore.
  EXPECT_EQ(s.navigations, std::vector{kConfig.start_url});
  EXPECT_EQ(s.width, 1280);
  EXPECT_EQ(s.height, 800);
  EXPECT_TRUE(s.resizable);
  EXPECT_FALSE(s.visible);
  EXPECT_FALSE(s.decorations);
  EXPECT_TRUE(s.shadow);
  ASSERT_TRUE(s.background.has_value());
  EXPECT_EQ(s.background->r + s.background->g + s.background->b + s.background->a, 4 * 255);
  EXPECT_EQ(s.user_agent, kUserAgent);
  const auto data = dir.path() / "com.example.test";
  EXPECT_EQ(s.data_directory, data / "webview");
  EXPECT_TRUE(std::filesystem::is_directory(data / "webview"));
  EXPECT_EQ(read_file(data / "settings.json"),
            "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}");
  shell.sim->raise_exit_request(0);
  EXPECT_EQ(shell.join(), 0);
}

TEST(SetupTest, OpacityOfAnEarlierRunIsResetAndEverythingElseKept) {
  TempDir dir;
  const auto data = dir.path() / "com.example.test";
  std::filesystem::create_directories(data);
  std::ofstream(data / "settings.json")
      << R"({"zz": true, "opacity": 0.5, "windowBounds": {"w": 3}, "icloudHost": "www.icloud.com"})";
  Shell shell(dir.path());
  ASSERT_TRUE(shell.wait_started());
  EXPECT_EQ(read_file(data / "settings.json"), R"({
  "opacity": 1.0,
  "alwaysOnTop": false,
  "startMinimised": false,
  "windowBounds": {
    "w": 3
  },
  "icloudHost": "www.icloud.com",
  "zz": true
})");
  shell.sim->raise_exit_request(0);
  EXPECT_EQ(shell.join(), 0);
}

TEST(SetupTest, ASignOutTheLastRunDidNotFinishIsFinishedBeforeAnythingIsRestored) {
  TempDir dir;
  const auto data = dir.path() / "com.example.test";
  std::filesystem::create_directories(data / "webview");
  std::ofstream(data / "webview" / "cookies.sqlite") << "the engine's copy of the session";
  std::ofstream(data / "signing-out");
  std::ofstream(data / "settings.json")
      << R"({"icloudHost": ")" << config::kChinaServiceHost << R"("})";
  const std::string domain = "." + std::string(config::kServiceDomains[0]);
  const std::vector<StoredCookie> signed_in = {{"https://" + domain.substr(1) + "/",
                                                "X-APPLE-WEBAUTH-TOKEN", "token", domain, "/", true,
                                                true, 4102444800, "lax"}};
  Shell shell(dir.path(), kConfig, [&](SimPlatform& sim) {
    std::ofstream(data / "cookies.json") << *sim.protector().protect(*cookies_text(signed_in));
  });
  ASSERT_TRUE(shell.wait_started());
  auto main = shell.sim->window("main");
  EXPECT_EQ(main->snapshot().navigations, std::vector{kConfig.start_url})
      << "the region preference went with the session";
  EXPECT_TRUE(main->cookie_jar().all().empty());
  EXPECT_EQ(read_file(data / "cookies.json"), "[]");
  EXPECT_FALSE(std::filesystem::exists(data / "webview" / "cookies.sqlite"));
  EXPECT_TRUE(std::filesystem::is_directory(data / "webview"));
  EXPECT_FALSE(std::filesystem::exists(data / "signing-out"));
  shell.sim->raise_exit_request(0);
  EXPECT_EQ(shell.join(), 0);
}

TEST(SetupTest, AFailingWindowCreationStopsStartUp) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  Shell shell(dir.path(), kConfig,
              [](SimPlatform& sim) { sim.fail_window_creation("no display"); });
  EXPECT_EQ(shell.join(), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[shell] setting up the application failed: create main window: no display\n");
}

// The state shared across threads is registered in one list at setup; a module asked for its
// state before that fails, naming the state, instead of quietly making one of its own.
TEST(SetupTest, SharedStateComesFromTheOneListAndAMissingOneIsNamed) {
  TempDir dir;
  auto app = shell::Builder().build(std::make_unique<SimPlatform>(dir.path()),
                                    testing::test_context(), {"quillmere"});
  ASSERT_TRUE(app.has_value());
  struct Case {
    std::string state;
    std::function<void(shell::App&)> ask;
  };
  const std::vector<Case> cases = {
      {"WindowFlags", [](shell::App& a) { (void)tray_base::window_flags(a); }},
      {"SessionState", [](shell::App& a) { (void)cookie_busy(a); }},
      {"CookieStoreState", [](shell::App& a) { (void)cookie_file_resets(a); }},
  };
  for (const auto& c : cases) {
    try {
      c.ask(**app);
      ADD_FAILURE() << c.state << " was found without being registered";
    } catch (const std::logic_error& error) {
      EXPECT_EQ(std::string(error.what()), "registered state missing: " + c.state);
    }
  }
  register_states(**app);
  for (const auto& c : cases) EXPECT_NO_THROW(c.ask(**app)) << c.state;
}

TEST(HomeUrlTest, StartUrlElseTheGlobalHostElseAnError) {
  struct Case {
    std::string start, host;
    std::optional<std::string> home;
  };
  const std::vector<Case> cases = {
      {"https://www.icloud.com/notes/", "www.icloud.com", "https://www.icloud.com/notes/"},
      {"not a url", "www.icloud.com", "https://www.icloud.com"},
      {"", "www.icloud.com", "https://www.icloud.com"},
      {"not a url", "bad host", std::nullopt},
  };
  for (const auto& c : cases) {
    auto home = base_home_url(c.start, c.host);
    EXPECT_EQ(home.has_value(), c.home.has_value()) << c.start;
    if (home && c.home) {
      EXPECT_EQ(*home, *c.home);
    }
  }
}

// The exit interception: the first ordinary exit request is cancelled while "exit-persist" marks
// the program as quitting, and the exit it then raises goes through with code 0.
TEST(ExitTest, FirstExitRequestIsInterceptedOnceThenTheProgramEndsWithZero) {
  TempDir dir;
  Shell shell(dir.path());
  ASSERT_TRUE(shell.wait_started());
  shell.sim->raise_exit_request(0);
  shell.sim->raise_exit_request(0);  // a second one passes straight through
  EXPECT_EQ(shell.join(), 0);
}

// Closing the main window only hides it; once the program is quitting the close goes through,
// and with the last window gone the program ends with 0.
TEST(ExitTest, ClosingTheMainWindowHidesItUntilTheProgramQuits) {
  TempDir dir;
  Shell shell(dir.path());
  ASSERT_TRUE(shell.wait_started());
  // Shown as the tray would show it, which also ends the start-up's show retries.
  shell.sim->invoke([&] { tray_base::show_main_window(*shell.sim->app()); });
  shell.sim->close_window("main");
  shell.sim->drain();  // the close request, which posts the hide
  shell.sim->drain();  // the hide
  EXPECT_TRUE(shell.sim->running());
  EXPECT_FALSE(shell.sim->window("main")->snapshot().visible);
  EXPECT_FALSE(shell.sim->window("main")->snapshot().destroyed);
  shell.sim->app()->state<tray_base::QuitFlag>()->value.store(true);
  shell.sim->close_window("main");
  EXPECT_EQ(shell.join(), 0);
  EXPECT_TRUE(shell.sim->window("main")->snapshot().destroyed);
}

TEST(ExitTest, AnInterceptedExitMarksTheProgramQuittingAndAQuittingProgramExitsAtOnce) {
  TempDir dir;
  Shell shell(dir.path());
  ASSERT_TRUE(shell.wait_started());
  auto quitting = shell.sim->app()->state<tray_base::QuitFlag>();
  ASSERT_NE(quitting, nullptr);
  EXPECT_FALSE(quitting->value.load());
  // With the queue refusing posts, "exit-persist" cannot raise its exit: the loop stays up.
  shell.sim->refuse_posts(true);
  shell.sim->raise_exit_request(0);
  for (int i = 0; i < 1000 && !quitting->value.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(quitting->value.load());
  EXPECT_TRUE(shell.sim->running());
  shell.sim->raise_exit_request(5);  // quitting: this one goes through as it is
  EXPECT_EQ(shell.join(), 5);
}

TEST(TrayActionTest, RefreshNavigatesToTheHomeUrlAsAJsonStringOrBareText) {
  TempDir dir;
  Shell shell(dir.path());
  ASSERT_TRUE(shell.wait_started());
  auto* app = shell.sim->app();
  // Emitted on the main thread, as the tray's menu callbacks do. A JSON string is read as JSON
  // (escapes included); anything else that is not JSON is taken as it is, quotes and all.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"\"refresh\"", true},      {"refresh", true},    {"\"re\\u0066resh\"", true},
      {"\"\"refresh\"\"", false}, {"refresh\"", false}, {"[\"refresh\"]", false},
      {"\"reload\"", false},      {"null", false},
  };
  std::size_t expected = 1;  // the start-up restore's load of the home URL
  for (const auto& [payload, navigates] : cases) {
    shell.sim->invoke([&] { app->emit_text("tray:action", payload); });
    if (navigates) ++expected;
    EXPECT_EQ(shell.sim->window("main")->snapshot().navigations.size(), expected) << payload;
  }
  EXPECT_EQ(shell.sim->window("main")->snapshot().navigations,
            (std::vector<std::string>(expected, kConfig.start_url)));
  shell.sim->raise_exit_request(0);
  EXPECT_EQ(shell.join(), 0);
}

// The session's threads as the shell starts them: the restore at start-up, the save after a
// service page loads, the save on the way out, and the tray's sign-out.
class SessionWiringTest : public ::testing::Test {
 protected:
  static shell::WebViewCookie sign_in(std::string value) {
    shell::WebViewCookie c{"X-APPLE-WEBAUTH-TOKEN", std::move(value),
                           "." + std::string(config::kServiceDomains[0]), "/"};
    c.expires = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                std::chrono::hours(1);
    return c;
  }
  std::filesystem::path file() const { return dir.path() / "com.example.test" / "cookies.json"; }
  std::optional<std::vector<StoredCookie>> on_disk(SimPlatform& sim) const {
    return load_stored_cookies(file(), sim.protector());
  }
  template <class F>
  static bool eventually(F done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  TempDir dir;
};

TEST_F(SessionWiringTest, CookiesSavedOnTheWayOutAreBackAtTheNextStart) {
  {
    Shell shell(dir.path());
    ASSERT_TRUE(shell.wait_started());
    shell.sim->window("main")->cookie_jar().put(sign_in("restored"));
    shell.sim->raise_exit_request(0);  // saved on the way out
    EXPECT_EQ(shell.join(), 0);
    ASSERT_TRUE(on_disk(*shell.sim));
  }
  Shell again(dir.path());
  ASSERT_TRUE(again.wait_started());
  auto jar = again.sim->window("main")->cookie_jar().all();
  ASSERT_EQ(jar.size(), 1u);
  EXPECT_EQ(jar[0].value, "restored");
  again.sim->raise_exit_request(0);
  EXPECT_EQ(again.join(), 0);
}

// The secret store can take seconds to answer: the window must not wait for the region check.
TEST_F(SessionWiringTest, AChinaRegionSignInOnDiskIsFollowedOffTheMainThread) {
  const std::string china = "https://" + std::string(config::kChinaServiceHost) + "/notes/";
  Shell shell(dir.path(), kConfig, [&](SimPlatform& sim) {
    StoredCookie cookie{"",   "X-APPLE-WEBAUTH-TOKEN",
                        "t",  "." + std::string(config::kServiceDomains[2]),
                        "/",  false,
                        true, 4102444800,
                        "lax"};
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << *sim.protector().protect(*cookies_text({cookie}));
  });
  ASSERT_TRUE(shell.wait_started());
  auto window = shell.sim->window("main");
  EXPECT_EQ(window->snapshot().navigations, std::vector{china});
  EXPECT_EQ(shell.sim->protector().calls_on_main_thread(), 0);
  shell.sim->invoke([&] { shell.sim->app()->emit_text("tray:action", "refresh"); });
  EXPECT_EQ(window->snapshot().navigations.back(), china);
  EXPECT_NE(read_file(dir.path() / "com.example.test" / "settings.json")
                .find("\"icloudHost\": \"" + std::string(config::kChinaServiceHost) + "\""),
            std::string::npos);
  shell.sim->raise_exit_request(0);
  EXPECT_EQ(shell.join(), 0);
}

TEST_F(SessionWiringTest, AServicePageLoadSavesTheSignIn) {
  Shell shell(dir.path());
  ASSERT_TRUE(shell.wait_started());
  shell.sim->window("main")->cookie_jar().put(sign_in("fresh"));
  const std::string page = "https://" + std::string(config::kServiceHosts[0]) + "/notes/";
  shell.sim->fire_page_load("main", shell::PageLoadKind::Finished, page);
  EXPECT_TRUE(eventually([&] { return on_disk(*shell.sim).has_value(); }));
  shell.sim->raise_exit_request(0);
  EXPECT_EQ(shell.join(), 0);
}

TEST_F(SessionWiringTest, SignOutFromTheTrayWipesTheSessionAndLoadsTheHomeUrl) {
  const auto data = dir.path() / "com.example.test";
  std::filesystem::create_directories(data);
  std::ofstream(data / "settings.json")
      << R"({"icloudHost": ")" << config::kServiceHosts[0] << R"("})";
  Shell shell(dir.path());
  ASSERT_TRUE(shell.wait_started());
  auto window = shell.sim->window("main");
  window->cookie_jar().put(sign_in("bye"));
  shell.sim->invoke([&] { shell.sim->app()->emit_text("tray:action", "\"sign-out\""); });
  EXPECT_TRUE(eventually([&] { return window->snapshot().navigations.size() == 2; }));
  EXPECT_EQ(read_file(file()), "[]");
  EXPECT_TRUE(window->cookie_jar().all().empty());
  const auto navigations = window->snapshot().navigations;
  EXPECT_EQ(navigations.back(), navigations.front()) << "the home URL again";
  EXPECT_EQ(read_file(data / "settings.json").find("icloudHost"), std::string::npos);
  shell.sim->raise_exit_request(0);
  EXPECT_EQ(shell.join(), 0);
}

}  // namespace
}  // namespace quillmere
