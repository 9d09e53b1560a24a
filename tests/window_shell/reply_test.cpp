#include "window_shell/reply.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "../support/test_context.hpp"

namespace quillmere::shell {
namespace {

using namespace std::chrono_literals;

TEST(ReplyChannelTest, TheWaiterGetsTheAnswerOrLearnsWhyThereIsNone) {
  {
    ReplyChannel<int> channel;
    std::thread answer([reply = channel.sender()] { reply(7); });
    EXPECT_EQ(channel.wait(), 7);
    answer.join();
  }
  {
    ReplyChannel<void> channel;
    auto reply = channel.sender();
    reply(fail("refused"));
    reply(ok());  // only the first answer counts
    EXPECT_EQ(channel.wait().error(), "refused");
  }
  {
    ReplyChannel<int> channel;
    auto reply = channel.sender();
    EXPECT_EQ(channel.receive(20ms).error(), "no answer within 20 ms");
  }
  {
    ReplyChannel<int> channel;
    std::thread drop([reply = channel.sender()] {});
    EXPECT_EQ(channel.receive().error(), "the request was dropped unanswered");
    drop.join();
  }
}

// A request still queued when the loop ends is dropped with the queue; its caller does not wait
// for ever.
TEST(ReplyChannelTest, AQueuedRequestDroppedByAnEndingLoopReleasesItsCaller) {
  testing::TempDir dir;
  auto platform = std::make_unique<sim::SimPlatform>(dir.path());
  auto* sim = platform.get();
  auto app = *Builder().build(std::move(platform), testing::test_context(), {"quillmere"});
  testing::LoopThread loop([&] { return app->run({}); });
  ASSERT_TRUE(sim->wait_ready());
  std::atomic<bool> asked{false};
  // The first task ends the loop once the request sits behind it.
  sim->post([&] {
    while (!asked) std::this_thread::yield();
    sim->quit(0);
  });
  std::thread caller([&] {
    auto answer = ask_main_thread<int>(
        false,
        [&](std::function<void()> task) {
          const bool posted = sim->post(std::move(task));
          asked = true;
          return posted;
        },
        [](ReplyChannel<int>::Sender reply) { reply(1); });
    EXPECT_EQ(answer.error(), "the request was dropped unanswered");
  });
  caller.join();
  EXPECT_EQ(loop.join(), 0);
}

}  // namespace
}  // namespace quillmere::shell
