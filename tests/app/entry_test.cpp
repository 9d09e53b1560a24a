#include "quillmere/entry.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <stdexcept>

#include "../support/test_context.hpp"
#include "quillmere/config.hpp"

namespace quillmere {
namespace {

TEST(EntryTest, ContextIsBuiltOnItsOwnThreadWithRoomForMoreThanADefaultStack) {
  const auto caller = std::this_thread::get_id();
  std::thread::id builder;
  std::string name;
  auto context = create_context([&] {
    builder = std::this_thread::get_id();
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    // Far more than the usual 2 to 8 MiB default can be counted on for; well under 8 MiB.
    volatile char deep[6 * 1024 * 1024];
    std::memset(const_cast<char*>(deep), 1, sizeof deep);
    EXPECT_EQ(deep[sizeof deep - 1], 1);
    return testing::test_context();
  });
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_NE(builder, caller);
  EXPECT_EQ(name, "context-create");
  EXPECT_EQ(context->identifier, "com.example.test");
}

TEST(EntryTest, AFailedContextEndsWith101AndOneLineWithoutStartingTheShell) {
  auto platform = std::make_unique<shell::sim::SimPlatform>();
  ::testing::internal::CaptureStderr();
  const int code = run_entry([]() -> shell::Context { throw std::runtime_error("asset table"); },
                             std::move(platform), {"quillmere"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, kContextFailedExitCode);
  EXPECT_EQ(err, "[app] the generated application context failed during creation: asset table\n");
}

TEST(EntryTest, TheRecordReachesTheShellUnchanged) {
  const WebAppConfig config = web_app_config();
  EXPECT_EQ(config.title, "Quillmere");
  EXPECT_EQ(config.start_url, config::kStartUrl);

  testing::TempDir dir;
  auto platform = std::make_unique<shell::sim::SimPlatform>(dir.path());
  auto* sim = platform.get();
  testing::LoopThread loop(
      [&] { return run_entry(testing::test_context, std::move(platform), {"quillmere"}); });
  ASSERT_TRUE(sim->wait_ready());
  EXPECT_EQ(sim->window("main")->snapshot().title, "Quillmere");
  sim->raise_exit_request(0);
  EXPECT_EQ(loop.join(), 0);
}

}  // namespace
}  // namespace quillmere
