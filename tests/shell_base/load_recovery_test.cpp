/*
 * Drives the whole shell on SimPlatform through failed page loads and checks what follows: the
 * error page, the timed and network-driven retries, and the manual ways back to the failed
 * address. The tests fire engine events from their own thread while the shell's loop runs on a
 * LoopThread, so the answers arrive later. A test therefore notes the length of the window's
 * navigation list, fires an event, and either waits for the list to grow or settles and checks
 * that it did not.
 */
#include "shell_base/load_recovery.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "../support/test_context.hpp"
#include "quillmere/config.hpp"
#include "shell_base/run_shell.hpp"
#include "window_shell/sim.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::LoadFailure;
using shell::LoadFailureKind;
using shell::sim::SimPlatform;
using testing::LoopThread;
using testing::TempDir;

const std::string kHome = "https://" + std::string(config::kGlobalServiceHost) + "/notes/";
const WebAppConfig kConfig{"Quillmere", kHome};
const std::string kErrorPage = "quillmere://localhost/load-error.html";

// The whole shell on the sim platform, once the session restore has sent the window home.
class Shell {
 public:
  explicit Shell(const fs::path& root) {
    auto platform = std::make_unique<SimPlatform>(root);
    // The raw pointer has to be taken before the move below, which leaves the local unique_ptr
    // empty. The lambda is mutable because it moves the platform on into run_shell.
    sim = platform.get();
    loop.emplace([platform = std::move(platform)]() mutable {
      return run_shell(kConfig, testing::test_context(), std::move(platform),
                       {"quillmere", "--start-minimised"});
    });
    EXPECT_TRUE(sim->wait_ready());
    // Without this wait the restore's own navigation could arrive after a test has taken its
    // baseline count and pass for the answer to an event.
    EXPECT_TRUE(wait_until([&] { return !navigations().empty(); }));
  }
  ~Shell() {
    // The first request is intercepted so that the session can be saved, and a second one passes
    // straight through. Raising both ends the loop before the members are destroyed.
    sim->raise_exit_request(0);
    sim->raise_exit_request(0);
  }
  template <class Done>
  static bool wait_until(Done done) {
    // Gives up after 1000 polls of 10 ms, about ten seconds, and returns false instead of hanging.
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::vector<std::string> navigations() const {
    return sim->window("main")->snapshot().navigations;
  }
  std::string last_navigation() const {
    auto all = navigations();
    return all.empty() ? "" : all.back();
  }
  // Waits for the window's next navigation after `before` of them, and answers it.
  std::string next_navigation(std::size_t before) const {
    wait_until([&] { return navigations().size() > before; });
    auto all = navigations();
    // `before` is a count and also the index of the first new entry: with 3 navigations noted, the
    // answer is all[3]. A timeout gives an empty string, which then fails the caller's comparison.
    return all.size() > before ? all[before] : "";
  }
  // The engine gives up on `url`; the error page that the program sends the window to starts.
  std::string fail(const std::string& url, LoadFailureKind kind = LoadFailureKind::Offline) {
    const auto before = navigations().size();
    sim->fire_load_failed("main", {url, kind, "engine's words"});
    std::string page = next_navigation(before);
    // Reports the error page as started, as an engine would, so that the shell knows the window is
    // on it before the caller goes on.
    sim->fire_navigation("main", page);
    sim->drain();
    return page;
  }
  void settle() {
    // Several rounds, because work done in one drain can lead to more posts from other threads.
    // Used before checks that nothing happened, where there is no event to wait for.
    for (int i = 0; i < 3; ++i) {
      sim->drain();
      std::this_thread::sleep_for(20ms);
    }
  }
  void message(const std::string& text, const std::string& frame_url, bool main_frame = true) {
    sim->fire_page_message("main", {text, frame_url, main_frame});
    settle();
  }

  SimPlatform* sim = nullptr;
  // Optional so that the thread starts in the constructor body, after sim is set.
  std::optional<LoopThread> loop;
};

TEST(LoadRecoveryTest, TheErrorPageCarriesTheAddressAndTheReasonIntact) {
  TempDir dir;
  Shell shell(dir.path());
  shell::App& app = *shell.sim->app();
  const std::pair<LoadFailureKind, const char*> kinds[] = {
      {LoadFailureKind::Offline, "offline"},
      {LoadFailureKind::NameNotResolved, "dns"},
      {LoadFailureKind::ConnectionRefused, "refused"},
      {LoadFailureKind::ConnectionDropped, "dropped"},
      {LoadFailureKind::Certificate, "certificate"},
      {LoadFailureKind::Other, "other"}};
  for (auto [kind, reason] : kinds) {
    // Query, fragment, escapes and markup in the address all come back as they were.
    const std::string url = "https://a.test/p?q=a+b%20c&x=1&url=evil&y=%41#<b>frag</b>";
    const std::string page = load_error_page_url(app, {url, kind, ""});
    // The check stops at `url=` because the address after it is escaped; the round trip on the
    // next line covers that part.
    EXPECT_TRUE(page.starts_with(kErrorPage + "?reason=" + reason + "&url=")) << page;
    EXPECT_EQ(failed_address_of(app, page), url) << page;
  }
  // Only the error page stands for an address, and only for a web address.
  for (const std::string& other :
       {kHome, std::string("quillmere://localhost/index.html?url=https://a.test/"),
        kErrorPage + "?url=file:///etc/passwd", kErrorPage + "?url=javascript:alert(1)", kErrorPage,
        kErrorPage + "?reason=dns"}) {
    // The refused cases are a web address that is not the error page, another local page with a
    // url parameter, the error page with a file or script address, and the error page with no
    // address.
    EXPECT_EQ(failed_address_of(app, other), std::nullopt) << other;
  }
}

TEST(LoadRecoveryTest, RetriesWaitLongerEachTimeUpToAMinuteWhileTheErrorPageIsShown) {
  TempDir dir;
  Shell shell(dir.path());
  const std::string page = shell.fail(kHome);
  EXPECT_EQ(failed_address_of(*shell.sim->app(), page), kHome);

  std::vector<std::chrono::milliseconds> armed;
  for (int attempt = 0; attempt < 7; ++attempt) {
    auto pending = shell.sim->pending_timers();
    // Exactly one timer: a new failure must not leave an older one beside it. ASSERT, because
    // pending[0] is read next.
    ASSERT_EQ(pending.size(), 1u) << attempt;
    armed.push_back(pending[0]);
    // The retry loads the address that failed, not the error page's own.
    const auto before = shell.navigations().size();
    // Fires the timer without waiting out its delay, which would soon exceed the ten seconds that
    // next_navigation allows.
    shell.sim->run_timers();
    EXPECT_EQ(shell.next_navigation(before), kHome);
    shell.sim->fire_navigation("main", kHome);
    EXPECT_EQ(shell.fail(kHome), page);
  }
  // The delay doubles from 5 s, and the fifth would be 80 s but is held at 60 s. Seven attempts
  // show that it stays there.
  EXPECT_EQ(armed, (std::vector<std::chrono::milliseconds>{5s, 10s, 20s, 40s, 60s, 60s, 60s}));

  // The load succeeds: nothing more is tried.
  shell.sim->fire_navigation("main", kHome);
  shell.sim->fire_page_load("main", shell::PageLoadKind::Finished, kHome);
  const auto before = shell.navigations().size();
  shell.sim->run_timers();
  shell.sim->fire_network_changed(true);
  shell.settle();
  EXPECT_EQ(shell.navigations().size(), before);
}

TEST(LoadRecoveryTest, TheNetworkComingBackRetriesAtOnceUnlessTheUserWentElsewhere) {
  TempDir dir;
  Shell shell(dir.path());
  shell.fail(kHome);
  auto before = shell.navigations().size();
  shell.sim->fire_network_changed(false);
  shell.settle();
  EXPECT_EQ(shell.navigations().size(), before);
  shell.sim->fire_network_changed(true);
  // The first failure's timer is still unfired here, so this navigation comes from the network
  // change.
  EXPECT_EQ(shell.next_navigation(before), kHome);

  // While that retry loads, neither the network nor the old timer starts another.
  shell.sim->fire_navigation("main", kHome);
  before = shell.navigations().size();
  shell.sim->fire_network_changed(true);
  shell.sim->run_timers();
  shell.settle();
  EXPECT_EQ(shell.navigations().size(), before);

  // It fails again; the user goes elsewhere from the error page: the retrying ends.
  shell.fail(kHome);
  shell.sim->fire_navigation("main", "https://elsewhere.test/");
  before = shell.navigations().size();
  shell.sim->run_timers();
  shell.sim->fire_network_changed(true);
  shell.settle();
  EXPECT_EQ(shell.navigations().size(), before);
}

TEST(LoadRecoveryTest, TryAgainAndRefreshOnTheErrorPageLoadTheFailedAddress) {
  TempDir dir;
  Shell shell(dir.path());
  // Differs from kHome in scheme, path and query, so a retry cannot be mistaken for a plain trip
  // home.
  const std::string failed = "http://" + std::string(config::kGlobalServiceHost) + "/notes/x?a=1";
  const std::string page = shell.fail(failed, LoadFailureKind::ConnectionRefused);
  const std::string retry = R"({"chromeAction": "refresh"})";

  // A frame inside the page does not speak for the window.
  auto before = shell.navigations().size();
  shell.message(retry, page, false);
  EXPECT_EQ(shell.navigations().size(), before);

  shell.message(retry, page);
  EXPECT_EQ(shell.next_navigation(before), failed);

  before = shell.navigations().size();
  EXPECT_TRUE(shell.sim->invoke([&] { return shell.sim->window("main")->navigate(page); }));
  EXPECT_TRUE(shell.sim->fire_key_press("main", {"F5"}));
  // navigate(page) above adds an entry of its own at index `before`, so the answer to F5 is the
  // one after it.
  EXPECT_EQ(shell.next_navigation(before + 1), failed);

  // Anywhere else Refresh goes home, as ever.
  before = shell.navigations().size();
  shell.message(retry, "https://elsewhere.test/");
  EXPECT_EQ(shell.next_navigation(before), kHome);
}

TEST(LoadRecoveryTest, OnlyAWebAddressThatFailedGetsTheErrorPage) {
  TempDir dir;
  Shell shell(dir.path());
  const auto before = shell.navigations().size();
  for (const char* url : {"quillmere://localhost/index.html", "file:///tmp/x", "about:blank"}) {
    shell.sim->fire_load_failed("main", {url, LoadFailureKind::Other, "engine's words"});
  }
  shell.settle();
  EXPECT_EQ(shell.navigations().size(), before);
  // No timer either: an ignored failure must not start the retrying.
  EXPECT_TRUE(shell.sim->pending_timers().empty());
}

}  // namespace
}  // namespace quillmere
