#include "shell_base/run_shell.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/test_context.hpp"
#include "shell_base/setup.hpp"
#include "tray_base/state.hpp"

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
                 std::function<void(SimPlatform&)> prepare = {}) {
    auto platform = std::make_unique<SimPlatform>(root);
    sim = platform.get();
    if (prepare) prepare(*sim);
    loop.emplace([config, platform = std::move(platform)]() mutable {
      return run_shell(config, testing::test_context(), std::move(platform), {"quillmere"});
    });
  }
  int join() { return loop->join(); }

  SimPlatform* sim = nullptr;
  std::optional<LoopThread> loop;
};

TEST(SetupTest, CreatesTheHiddenFramelessMainWindowOnTheLoadingPage) {
  TempDir dir;
  Shell shell(dir.path());
  ASSERT_TRUE(shell.sim->wait_ready());
  auto main = shell.sim->window("main");
  ASSERT_NE(main, nullptr);
  const auto s = main->snapshot();
  EXPECT_EQ(s.title, "Quillmere");
  EXPECT_EQ(s.url, "quillmere://localhost/index.html");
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
  ASSERT_TRUE(shell.sim->wait_ready());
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

TEST(SetupTest, AFailingWindowCreationStopsStartUp) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  Shell shell(dir.path(), kConfig,
              [](SimPlatform& sim) { sim.fail_window_creation("no display"); });
  EXPECT_EQ(shell.join(), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[shell] setting up the application failed: create main window: no display\n");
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
  ASSERT_TRUE(shell.sim->wait_ready());
  shell.sim->raise_exit_request(0);
  shell.sim->raise_exit_request(0);  // a second one passes straight through
  EXPECT_EQ(shell.join(), 0);
}

TEST(ExitTest, ClosingTheMainWindowEndsTheProgramWithZero) {
  TempDir dir;
  Shell shell(dir.path());
  ASSERT_TRUE(shell.sim->wait_ready());
  shell.sim->close_window("main");
  EXPECT_EQ(shell.join(), 0);
}

TEST(ExitTest, AnInterceptedExitMarksTheProgramQuittingAndAQuittingProgramExitsAtOnce) {
  TempDir dir;
  Shell shell(dir.path());
  ASSERT_TRUE(shell.sim->wait_ready());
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

TEST(TrayActionTest, RefreshNavigatesToTheHomeUrlWhateverItsQuoting) {
  TempDir dir;
  Shell shell(dir.path());
  ASSERT_TRUE(shell.sim->wait_ready());
  auto* app = shell.sim->app();
  // Emitted on the main thread, as the tray's menu callbacks do.
  for (const char* payload : {"\"refresh\"", "refresh", "\"reload\"", "null"}) {
    shell.sim->invoke([&] { app->emit_text("tray:action", payload); });
  }
  EXPECT_EQ(shell.sim->window("main")->snapshot().navigations,
            (std::vector<std::string>{kConfig.start_url, kConfig.start_url}));
  shell.sim->raise_exit_request(0);
  EXPECT_EQ(shell.join(), 0);
}

}  // namespace
}  // namespace quillmere
