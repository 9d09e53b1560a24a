/*
 * Exercises the program's entry: the thread that builds the context, the exit code and message
 * when building fails, the title that reaches the window, and the switches answered before any
 * context is built. The tests that call run_entry hand it a context factory and a simulated
 * platform, so that a failure or an orderly exit can be driven from the test itself.
 */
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
    // Linux limits a thread name to 16 bytes including the terminator; "context-create" takes 15.
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    // Far more than the usual 2 to 8 MiB default can be counted on for; well under 8 MiB.
    volatile char deep[6 * 1024 * 1024];
    // Filling all 6 MiB touches the whole array, so a stack too small for it fails here.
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
  // The exact comparison also shows that nothing else was written to standard error, such as a log
  // line from a shell that had started.
  EXPECT_EQ(err, "[app] the generated application context failed during creation: asset table\n");
}

TEST(EntryTest, TheRecordReachesTheShellUnchanged) {
  const WebAppConfig config = web_app_config();
  EXPECT_EQ(config.title, "Quillmere");
  EXPECT_EQ(config.start_url, config::kStartUrl);

  testing::TempDir dir;
  auto platform = std::make_unique<shell::sim::SimPlatform>(dir.path());
  // Taken before the platform moves into run_entry on the loop thread; the pointer is not used
  // again once that thread has been joined.
  auto* sim = platform.get();
  testing::LoopThread loop(
      [&] { return run_entry(testing::test_context, std::move(platform), {"quillmere"}); });
  ASSERT_TRUE(sim->wait_ready());
  EXPECT_EQ(sim->window("main")->snapshot().title, "Quillmere");
  // The exit request is what lets run_entry return, and join then hands back its exit code.
  sim->raise_exit_request(0);
  EXPECT_EQ(loop.join(), 0);
}

TEST(EntryTest, HelpAndVersionAnswerOnStandardOutputWithoutStartingTheShell) {
  const std::string version =
      std::string(config::kProductName) + " " + std::string(config::kVersion) + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // "help" for the help text
  };
  // The second case puts another switch first, so the answer cannot depend on position; the last
  // one gives both switches, and help wins.
  for (const Case& c : {Case{{"quillmere", "--version"}, version},
                        Case{{"quillmere", "--start-minimised", "--version"}, version},
                        Case{{"quillmere", "--help"}, "help"},
                        Case{{"quillmere", "--help", "--version"}, "help"}}) {
    // Were the switch not answered first, the failing factory would end the entry with 101.
    auto platform = std::make_unique<shell::sim::SimPlatform>();
    bool built = false;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int code = run_entry(
        [&]() -> shell::Context {
          built = true;
          throw std::runtime_error("not to be built");
        },
        std::move(platform), c.args);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << c.args.back();
    EXPECT_FALSE(built) << c.args.back();
    EXPECT_EQ(err, "");
    if (c.expected == "help") {
      for (const char* line : {"--start-minimised", "--help", "--version"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " missing from:\n" << out;
    } else {
      EXPECT_EQ(out, c.expected);
    }
  }
  // The expected text in the loop is built from the configuration constants and would follow a
  // change to them, so the literal is pinned here.
  EXPECT_EQ(version, "Quillmere 2.0.6\n");
}

// No answer means the entry goes on to start the shell. A lone "--version" sits in the program
// name's place and so is not read as a switch, and "-v" is not accepted as a short form.
TEST(EntryTest, OtherArgumentsAndTheProgramNameAloneGetNoAnswer) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"quillmere"}, {"quillmere", "--start-minimised"}, {"--version"}, {"quillmere", "-v"}})
    EXPECT_EQ(command_line_answer(args), std::nullopt) << args.back();
}

}  // namespace
}  // namespace quillmere
