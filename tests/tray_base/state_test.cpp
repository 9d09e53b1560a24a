#include "tray_base/state.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "../support/temp_dir.hpp"
#include "shell_config.hpp"
#include "window_shell/sim.hpp"

namespace quillmere::tray_base {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::shell_config;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kDefaultText =
    "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}";

// An application on the simulated platform whose loop runs on its own thread; tray_base_init is
// called on that loop, as the shell's setup step does.
class TrayBaseInit : public ::testing::Test {
 protected:
  static constexpr const char* kIdentifier = "com.example.quillmere";
  TempDir dir;
  fs::path data_dir = dir.path() / "data" / kIdentifier;
  fs::path settings_path = data_dir / "settings.json";
  shell::sim::SimPlatform* platform = nullptr;
  std::shared_ptr<shell::App> app;
  std::thread loop;

  void start(fs::path data_root) {
    auto owned = std::make_unique<shell::sim::SimPlatform>(std::move(data_root));
    platform = owned.get();
    shell::Context context;
    context.identifier = kIdentifier;
    context.window.label = "main";
    context.entry_page = "index.html";
    context.assets = {{"/index.html", "text/html", {}}};
    auto built = shell::Builder().build(std::move(owned), std::move(context), {});
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
    loop = std::thread([this] { app->run({}); });
    ASSERT_TRUE(platform->wait_ready());
  }
  void SetUp() override { start(dir.path() / "data"); }
  void TearDown() override {
    if (!loop.joinable()) return;
    app->request_exit(0);
    loop.join();
  }

  shell::Status init(TrayBaseConfig config) {
    return platform->invoke([&] { return tray_base_init(*app, std::move(config)); });
  }
  // Runs init and returns what it wrote to standard error.
  std::string init_logged(TrayBaseConfig config) {
    ::testing::internal::CaptureStderr();
    auto done = init(std::move(config));
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done) << done.error();
    return logged;
  }
  std::shared_ptr<TrayBaseState> state() const { return app->state<TrayBaseState>(); }
};

TEST_F(TrayBaseInit, RegistersStateAndQuitFlag) {
  ASSERT_TRUE(init(shell_config()));

  auto registered = state();
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->app_name, "Quillmere");
  EXPECT_EQ(registered->settings_path, settings_path);
  EXPECT_EQ(registered->main_window_label, "main");
  ASSERT_EQ(registered->extra_menu_items.size(), 2u);
  EXPECT_EQ(registered->extra_menu_items[1].id, "sign-out");
  EXPECT_EQ(registered->extra_menu_items[1].label, "Sign Out");
  EXPECT_FALSE(registered->show_hide_items);
  EXPECT_FALSE(registered->always_on_top_item);
  EXPECT_TRUE(registered->auto_show);
  EXPECT_FALSE(registered->before_quit_hook);
  EXPECT_FALSE(registered->settings_memory_only);
  EXPECT_EQ(registered->settings_snapshot(), PersistedSettings{});
  EXPECT_EQ(read_file(settings_path), kDefaultText);

  auto quitting = app->state<QuitFlag>();
  ASSERT_TRUE(quitting);
  EXPECT_FALSE(quitting->value.load());
}

TEST_F(TrayBaseInit, LibraryDefaultConfiguration) {
  ASSERT_TRUE(init(TrayBaseConfig{}));
  auto registered = state();
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->app_name, "App");
  EXPECT_EQ(registered->settings_path, data_dir / "settings.json");
  EXPECT_EQ(registered->main_window_label, "main");
  EXPECT_TRUE(registered->extra_menu_items.empty());
  EXPECT_TRUE(registered->show_hide_items);
  EXPECT_TRUE(registered->always_on_top_item);
  EXPECT_TRUE(registered->auto_show);
  EXPECT_EQ(read_file(settings_path), kDefaultText);
}

// What start-up does with a file from an earlier run: the opacity is forced back to 1.0 and saved.
TEST_F(TrayBaseInit, StartUpRewriteKeepsEveryOtherKeyInOrder) {
  fs::create_directories(data_dir);
  write_file(settings_path, R"({"zoom": [1, 2.5, {}], "é": 1, "alwaysOnTop": true, "Zeta": 2,)"
                            R"( "icloudHost": "www.icloud.com.cn", "opacity": 0.5,)"
                            R"( "windowBounds": {"y": 2, "x": 1}})");
  ASSERT_TRUE(init(shell_config()));
  auto registered = state();
  ASSERT_TRUE(registered);
  ASSERT_TRUE(registered->update_settings([](PersistedSettings& s) { s.opacity = 1.0; }));

  EXPECT_EQ(read_file(settings_path),
            "{\n"
            "  \"opacity\": 1.0,\n"
            "  \"alwaysOnTop\": true,\n"
            "  \"startMinimised\": false,\n"
            "  \"windowBounds\": {\n"
            "    \"y\": 2,\n"
            "    \"x\": 1\n"
            "  },\n"
            "  \"Zeta\": 2,\n"
            "  \"icloudHost\": \"www.icloud.com.cn\",\n"
            "  \"zoom\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    {}\n"
            "  ],\n"
            "  \"é\": 1\n"
            "}");
}

TEST_F(TrayBaseInit, UnreadableFileGivesInMemoryDefaultsAndIsNeverOverwritten) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directories(p / "keep"); }},
      {"not UTF-8", [](const fs::path& p) { write_file(p, "{\"icloudHost\": \"\xFF\"}"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    fs::remove_all(dir.path() / "data");
    fs::create_directories(data_dir);
    c.make(settings_path);
    const bool is_dir = fs::is_directory(settings_path);
    const std::string before = is_dir ? "" : read_file(settings_path);
    start(dir.path() / "data");

    TrayBaseConfig config = shell_config();
    config.setting_defaults = {{"opacity", 0.5}, {"icloudHost", "www.icloud.com"}};
    const std::string logged = init_logged(config);

    auto loaded = load_settings(settings_path, {});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(logged, "[settings] load: " + loaded.error() + "\n");
    auto registered = state();
    ASSERT_TRUE(registered);
    EXPECT_TRUE(registered->settings_memory_only);
    EXPECT_EQ(registered->settings_snapshot(), default_settings(config.setting_defaults));
    ASSERT_TRUE(app->state<QuitFlag>());

    // A later change stays in memory, and says so once; the user's file is kept as it was.
    for (int change = 0; change < 2; ++change) {
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(registered->update_settings([](PersistedSettings& s) { s.opacity -= 0.1; }));
      const std::string unsaved = ::testing::internal::GetCapturedStderr();
      EXPECT_TRUE(unsaved.starts_with("[settings] save: " + settings_path.string())) << unsaved;
      EXPECT_EQ(std::count(unsaved.begin(), unsaved.end(), '\n'), 1) << unsaved;
    }
    ASSERT_TRUE(registered->update_settings([](PersistedSettings& s) { s.always_on_top = true; }));
    EXPECT_TRUE(registered->settings_snapshot().always_on_top);
    if (is_dir) {
      EXPECT_TRUE(fs::is_directory(settings_path / "keep"));
    } else {
      EXPECT_EQ(read_file(settings_path), before);
    }
    EXPECT_FALSE(fs::exists(data_dir / "settings.json.tmp"));
  }
}

TEST_F(TrayBaseInit, UnwritableDefaultsAreLoggedAndLaterSavesStillTry) {
  // The data directory's place is taken by a file, so nothing can be created inside it.
  fs::create_directories(data_dir.parent_path());
  write_file(data_dir, "");

  const std::string logged = init_logged(shell_config());
  EXPECT_TRUE(logged.starts_with("[settings] save: mkdir: ")) << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);

  auto registered = state();
  ASSERT_TRUE(registered);
  EXPECT_FALSE(registered->settings_memory_only);
  EXPECT_EQ(registered->settings_snapshot(), PersistedSettings{});
  EXPECT_TRUE(app->state<QuitFlag>());

  // Once the folder can be made, the next change is written.
  fs::remove(data_dir);
  ASSERT_TRUE(registered->update_settings([](PersistedSettings& s) { s.start_minimised = true; }));
  EXPECT_TRUE(load_settings(settings_path, {})->start_minimised);
}

TEST_F(TrayBaseInit, WithoutDataDirectoryUsesTheCurrentDirectory) {
  TearDown();
  start({});  // the platform cannot name a data directory
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  auto done = init(shell_config());
  fs::current_path(previous);

  ASSERT_TRUE(done) << done.error();
  auto registered = state();
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->settings_path, dir.path() / "settings.json");
  EXPECT_EQ(read_file(dir.path() / "settings.json"), kDefaultText);
}

// Writers hold the lock across the file write, so concurrent changes never lose one another or
// collide on the temporary file.
TEST_F(TrayBaseInit, ConcurrentWritersAllReachTheFile) {
  ASSERT_TRUE(init(shell_config()));
  auto registered = state();
  ASSERT_TRUE(registered);

  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto saved = registered->update_settings(
            [&](PersistedSettings& s) { s.extra["w" + std::to_string(t)] = i; });
        if (!saved) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();

  EXPECT_EQ(failures.load(), 0);
  auto loaded = load_settings(settings_path, {});
  ASSERT_TRUE(loaded) << loaded.error();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(loaded->extra.at("w" + std::to_string(t)), 19);
  EXPECT_FALSE(fs::exists(data_dir / "settings.json.tmp"));
}

}  // namespace
}  // namespace quillmere::tray_base
