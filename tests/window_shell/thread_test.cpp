/*
 * Checks from inside the started threads that the requested name and stack size took effect, by
 * asking pthreads about the running thread.
 */
#include "window_shell/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

namespace quillmere::shell {
namespace {

TEST(ThreadTest, DetachedThreadCarriesItsName) {
  // The thread is detached and cannot be joined, so the future is what makes the test wait for the
  // name.
  std::promise<std::string> name;
  ASSERT_TRUE(spawn_detached("exit-persist", [&] {
                char buffer[16] = {};
                pthread_getname_np(pthread_self(), buffer, sizeof buffer);
                name.set_value(buffer);
              }).has_value());
  EXPECT_EQ(name.get_future().get(), "exit-persist");
}

TEST(ThreadTest, StackOfTheRequestedSize) {
  std::size_t size = 0;
  // size is read without further waiting, so the call must return only after the body has run.
  ASSERT_TRUE(run_with_stack("big-stack", 8 * 1024 * 1024, [&] {
                pthread_attr_t attr;
                pthread_getattr_np(pthread_self(), &attr);
                pthread_attr_getstacksize(&attr, &size);
                pthread_attr_destroy(&attr);
              }).has_value());
  EXPECT_EQ(size, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace quillmere::shell
