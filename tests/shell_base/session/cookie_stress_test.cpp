// Many threads saving while the cookies change under them and another thread signs out: the file
// is always one whole write of cookies the web view held together, and once the last sign-out is
// over it holds "[]" however many saves were on their way.
#include <atomic>
#include <thread>

#include "session_fixture.hpp"
#include "shell_base/session/cookie_transfer.hpp"

namespace quillmere::testing {
namespace {

using CookieStressTest = SessionTest;

TEST_F(CookieStressTest, TheFileIsAlwaysOneWholeWriteAndEmptyAfterTheLastSignOut) {
  // Sets of different sizes and values, each with a sign-in.
  std::vector<std::vector<WebViewCookie>> sets;
  std::vector<std::vector<StoredCookie>> writes;
  for (int i = 0; i < 6; ++i) {
    std::vector<WebViewCookie> set = {
        web_cookie(kWebAuth, "token-" + std::to_string(i), "." + kServiceDomain)};
    for (int j = 0; j < i; ++j) {
      set.push_back(web_cookie("c" + std::to_string(j), std::string(100 * i, 'x'), kVendorDomain));
    }
    std::vector<StoredCookie> written;
    for (const auto& c : set) written.push_back(*to_stored_cookie(c));
    sets.push_back(std::move(set));
    writes.push_back(std::move(written));
  }

  std::atomic<bool> stop_saving{false}, stop_changing{false}, stop_checking{false};
  std::atomic<int> bad_reads{0}, reads{0};
  std::string bad_example;
  std::mutex bad_mutex;

  std::thread checker([&] {
    while (!stop_checking) {
      std::ifstream in(file(), std::ios::binary);
      if (!in) continue;  // not written yet
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      ++reads;
      if (bytes == "[]") continue;
      auto plain = sim->protector().unprotect(bytes);
      auto list = plain ? parse_cookies_text(*plain) : std::nullopt;
      // A sign-out deletes cookie by cookie, so a save may catch a set partly deleted.
      auto within = [&](const std::vector<StoredCookie>& whole) {
        auto next = whole.begin();
        for (const auto& c : *list) {
          next = std::find(next, whole.end(), c);
          if (next == whole.end()) return false;
          ++next;
        }
        return true;
      };
      if (!list || std::ranges::none_of(writes, within)) {
        ++bad_reads;
        std::lock_guard lock(bad_mutex);
        bad_example = bytes.substr(0, 80);
      }
    }
  });
  std::vector<std::thread> savers;
  for (int i = 0; i < 4; ++i) {
    savers.emplace_back([&] {
      while (!stop_saving) {
        if (auto saved = save_cookies(*app, *main); !saved) ADD_FAILURE() << saved.error();
      }
    });
  }
  int landed_after_sign_out = 0;
  for (int round = 0; round < 8; ++round) {
    stop_changing = false;
    std::thread changer([&] {
      for (int i = 0; !stop_changing; ++i) jar->replace_all(sets[i % sets.size()]);
    });
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(clear_session(*app, *main));
      std::this_thread::yield();
    }
    stop_changing = true;
    changer.join();
    // The last sign-out, with saves still running that may have read the cookies before it.
    EXPECT_TRUE(clear_session(*app, *main));
    for (int i = 0; i < 50; ++i) {
      std::this_thread::yield();
      if (file_bytes(file()) != "[]") ++landed_after_sign_out;
    }
  }
  stop_saving = true;
  for (auto& saver : savers) saver.join();
  stop_checking = true;
  checker.join();

  EXPECT_EQ(file_bytes(file()), "[]");
  EXPECT_EQ(landed_after_sign_out, 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(bad_reads.load(), 0) << bad_example;
}

}  // namespace
}  // namespace quillmere::testing
