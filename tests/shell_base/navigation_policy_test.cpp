/*
 * Checks how the shell answers what pages ask of its window: messages from the painted bar,
 * pop-ups, visits to the other region and redirects to a service's root. The first tests run the
 * parsing and classifying functions over tables. The later ones start the whole shell on
 * SimPlatform, fire an event, let posted work settle, and compare the window's snapshot or
 * settings.json. The session restore may add the start URL to the navigation list at any moment,
 * which is why several checks count one address instead of comparing the whole list.
 */
#include "shell_base/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

#include "../support/test_context.hpp"
#include "quillmere/config.hpp"
#include "shell_base/host_preference.hpp"
#include "shell_base/run_shell.hpp"
#include "tray_base/tray.hpp"
#include "window_shell/sim.hpp"
#include "window_shell/sim_cookies.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using shell::sim::SimPlatform;
using testing::LoopThread;
using testing::TempDir;

// The deployment values of this build: the tests hold for any.
const std::string kGlobal(config::kGlobalServiceHost);
const std::string kChina(config::kChinaServiceHost);
// The tests rely on the order of kServiceDomains: entry 0 belongs with the global host, entry 1 is
// the vendor's domain, which is no service host, and entry 2 belongs with the China host.
const std::string kServiceDomain(config::kServiceDomains[0]);
const std::string kVendorDomain(config::kServiceDomains[1]);
const std::string kChinaDomain(config::kServiceDomains[2]);
const WebAppConfig kConfig{"Quillmere", "https://" + kGlobal + "/notes/"};

// A file that cannot be opened reads as an empty string, so a check that some text is absent also
// passes when there is no file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ranges::count gives a signed number; the cast lets it be compared with size() and unsigned
// literals.
std::size_t count(const std::vector<std::string>& list, const std::string& item) {
  return static_cast<std::size_t>(std::ranges::count(list, item));
}

// The whole shell on the sim platform, started minimised so that only the test moves the window.
// The session restore navigates to the start URL at a time of its own; the tests allow for it.
class Shell {
 public:
  explicit Shell(const fs::path& root, std::string settings = {}) {
    // The shell keeps its files in a directory named after the context's identifier, so seeded
    // settings must go there.
    data = root / testing::test_context().identifier;
    if (!settings.empty()) {
      // Has to happen before the loop starts, since the shell reads its settings at start-up. The
      // temporary stream closes at the end of its statement, so the text is on disk by then.
      fs::create_directories(data);
      std::ofstream(data / "settings.json") << settings;
    }
    auto platform = std::make_unique<SimPlatform>(root);
    sim = platform.get();
    loop.emplace([platform = std::move(platform)]() mutable {
      return run_shell(kConfig, testing::test_context(), std::move(platform),
                       {"quillmere", "--start-minimised"});
    });
    // Ready does not mean that the restore has navigated yet; a test that needs that must wait for
    // it itself.
    EXPECT_TRUE(sim->wait_ready());
  }
  ~Shell() {
    // The first exit request is intercepted and the second goes through, so the loop ends whatever
    // state the test left it in.
    sim->raise_exit_request(0);
    sim->raise_exit_request(0);
  }
  // A snapshot does not follow later changes, so the tests call this again after every event they
  // want to see.
  shell::sim::WindowState main() const { return sim->window("main")->snapshot(); }
  // Handlers post their window work and start threads that post navigations: wait for both.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      sim->drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A click on the painted bar, as the page's top-level document (or a frame) sends it.
  void chrome(const std::string& action, bool main_frame = true) {
    // The action is pasted into the JSON without escaping, so it must not contain quotes or
    // backslashes.
    sim->fire_page_message("main", {R"({"chromeAction": ")" + action + "\"}",
                                    "https://" + kGlobal + "/notes/", main_frame});
    settle();
  }
  void refresh() { chrome("refresh"); }

  fs::path data;
  SimPlatform* sim = nullptr;
  std::optional<LoopThread> loop;
};

TEST(ChromeActionTest, TheNameRightAfterThePrefixAnywhereInThePath) {
  // The action is the whole path segment after the prefix: /x/__icloud_win_chrome__/close/extra
  // gives Close and the rest is ignored. The name is case-sensitive, and an unknown or empty one
  // gives nullopt. Only the path counts, so the same text in the host or the query is not an
  // action.
  const std::vector<std::pair<std::string, std::optional<ChromeAction>>> cases = {
      {"https://any.test/__icloud_win_chrome__/minimize", ChromeAction::Minimize},
      {"https://any.test/x/__icloud_win_chrome__/close/extra", ChromeAction::Close},
      {"https://any.test/__icloud_win_chrome__/maximize?q=1#f", ChromeAction::Maximize},
      {"quillmere://localhost/__icloud_win_chrome__/refresh", ChromeAction::Refresh},
      {"https://any.test/__icloud_win_chrome__/Minimize", std::nullopt},
      {"https://any.test/__icloud_win_chrome__/drag", std::nullopt},
      {"https://any.test/__icloud_win_chrome__/", std::nullopt},
      {"https://any.test/__icloud_win_chrome__close", std::nullopt},
      {"https://__icloud_win_chrome__/close", std::nullopt},  // the host is not looked at
      {"https://any.test/?p=/__icloud_win_chrome__/close", std::nullopt},
      {"not a url at all", std::nullopt},
  };
  for (const auto& [url, action] : cases) EXPECT_EQ(parse_chrome_action(url), action) << url;
}

TEST(ChromeActionTest, AMessageNamesItsActionExactly) {
  // Other keys beside chromeAction are ignored, but its value must be a string with the exact
  // lower-case name. A bare JSON string or a reserved path sent as text is no message.
  const std::vector<std::pair<std::string, std::optional<ChromeAction>>> cases = {
      {R"({"chromeAction": "close"})", ChromeAction::Close},
      {R"({"chromeAction": "refresh", "more": 1})", ChromeAction::Refresh},
      {R"({"chromeAction": "Close"})", std::nullopt},
      {R"({"chromeAction": "drag"})", std::nullopt},
      {R"({"chromeAction": 1})", std::nullopt},
      {R"({"cmd": "close"})", std::nullopt},
      {R"("close")", std::nullopt},
      {"/__icloud_win_chrome__/close", std::nullopt},
  };
  for (const auto& [text, action] : cases) EXPECT_EQ(parse_chrome_message(text), action) << text;
}

TEST(RootRedirectTest, RootOfAServiceHostWhileHomeIsDeeper) {
  const std::string home = "https://" + kGlobal + "/notes/";
  struct Case {
    std::string target, home;
    bool redirect;
  };
  // A redirect counts when the target is the bare root of a service host, written as nothing, / or
  // //, and home is a deeper page on a service host. With home at the root itself the answer is
  // false, as going home would lead to the same page.
  const std::vector<Case> cases = {
      {"https://" + kGlobal + "/", home, true},
      {"https://" + kGlobal, home, true},
      {"https://" + kChina + "//", home, true},
      {"https://" + kServiceDomain + "/", home, true},
      {"https://" + kGlobal + "/mail/", home, false},
      {"https://" + kVendorDomain + "/", home, false},
      {"https://elsewhere.test/", home, false},
      {"https://" + kGlobal + "/", "https://" + kGlobal + "/", false},
      {"https://" + kGlobal + "/", "https://elsewhere.test/notes/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_root_redirect(c.target, c.home), c.redirect) << c.target;
}

TEST(HostPreferenceTest, ClassifiesBothServiceHostsInAnySpelling) {
  std::string upper_dotted = ".." + kChina;
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : upper_dotted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Leading dots are dropped, however many, and case is ignored, so the upper-case China host with
  // two dots still gives kChina. A subdomain such as mail. does not match, and a host of dots
  // alone leaves nothing to classify.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {kGlobal, kGlobal},
      {kServiceDomain, kGlobal},
      {"." + kGlobal, kGlobal},
      {kChinaDomain, kChina},
      {upper_dotted, kChina},
      {"mail." + kServiceDomain, std::nullopt},
      {kVendorDomain, std::nullopt},
      {"", std::nullopt},
      {"...", std::nullopt},
      {"elsewhere.test", std::nullopt},
  };
  for (const auto& [host, classified] : cases)
    EXPECT_EQ(classify_service_host(host), classified) << host;
}

TEST(HostPreferenceTest, StartsOnTheStoredRegionAndIgnoresWhatNamesNoServiceHost) {
  struct Case {
    // Raw JSON with its own quotes, so that a case can also store a value that is not a string,
    // such as 7.
    std::string stored;
    std::string home;
  };
  const std::vector<Case> cases = {
      {"\"" + kChina + "\"", "https://" + kChina + "/notes/"},
      {"\"" + kChinaDomain + "\"", "https://" + kChina + "/notes/"},
      {"\"elsewhere.test\"", kConfig.start_url},
      {"7", kConfig.start_url},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Shell shell(dir.path(), R"({"icloudHost": )" + c.stored + "}");
    // Guarantees at least one navigation, whether or not the restore's has come yet.
    shell.refresh();
    const auto navigations = shell.main().navigations;
    EXPECT_GE(count(navigations, c.home), 1u) << c.stored;
    // Equal to the total, so neither the restore nor the refresh went to any other address.
    EXPECT_EQ(count(navigations, c.home), navigations.size()) << c.stored;
  }
}

TEST(HostPreferenceTest, WritesOnlyChangesAndClearingLeavesTheWindowPreferences) {
  TempDir dir;
  Shell shell(dir.path(), R"({"alwaysOnTop": true})");
  auto* app = shell.sim->app();
  const fs::path settings = shell.data / "settings.json";

  save_host_preference(*app, kVendorDomain);  // not a service host: nothing
  EXPECT_EQ(read_file(settings).find("icloudHost"), std::string::npos);
  // The stored value is the classified host, not the text passed in: a dotted China domain is
  // saved as kChina.
  save_host_preference(*app, "." + kChinaDomain);
  EXPECT_NE(read_file(settings).find("\"icloudHost\": \"" + kChina + "\""), std::string::npos);
  // The same host again writes nothing: a mark left in the file stays.
  std::ofstream(settings) << "untouched";
  save_host_preference(*app, kChina);
  EXPECT_EQ(read_file(settings), "untouched");
  // The file no longer holds JSON at this point, yet alwaysOnTop is expected back below. The
  // settings written must therefore come from what the shell holds in memory, not from reading the
  // file again.
  save_host_preference(*app, kGlobal);
  EXPECT_NE(read_file(settings).find("\"icloudHost\": \"" + kGlobal + "\""), std::string::npos);

  clear_host_preference(*app);
  const std::string cleared = read_file(settings);
  EXPECT_EQ(cleared.find("icloudHost"), std::string::npos);
  EXPECT_NE(cleared.find("\"alwaysOnTop\": true"), std::string::npos);
  std::ofstream(settings) << "untouched";
  // Nothing is left to clear, so this second call must not write the file.
  clear_host_preference(*app);
  EXPECT_EQ(read_file(settings), "untouched");
}

TEST(NavigationPolicyTest, OnlyTheTopLevelDocumentsMessagesCarryOutChromeActions) {
  TempDir dir;
  Shell shell(dir.path());
  const std::string prefix = "https://any.test/x" + std::string(kChromeActionPrefix);
  // The shell was started hidden. Showing the window first makes the later check of `visible` able
  // to notice a close.
  shell.sim->invoke([&] { return shell.sim->window("main")->show(); });

  // A frame's message, and a navigation to the reserved path by anyone, move nothing; the
  // navigation stays where it is.
  for (const char* action : {"minimize", "maximize", "close"}) shell.chrome(action, false);
  for (bool main_frame : {true, false}) {
    // False means the navigation was refused. That holds for the main frame and for inner frames
    // alike, and the action is not carried out either.
    EXPECT_FALSE(shell.sim->fire_navigation("main", prefix + "close", main_frame));
    EXPECT_FALSE(shell.sim->fire_navigation("main", prefix + "minimize/extra", main_frame));
  }
  shell.sim->fire_new_window("main", prefix + "maximize");
  shell.settle();
  auto untouched = shell.main();
  EXPECT_TRUE(untouched.visible && !untouched.minimized && !untouched.maximized);
  // Names that are no action leave the address an ordinary one, so the navigation is let through.
  EXPECT_TRUE(shell.sim->fire_navigation("main", prefix + "Minimize"));
  EXPECT_TRUE(shell.sim->fire_navigation("main", prefix + "drag"));

  shell.chrome("minimize");
  EXPECT_TRUE(shell.main().minimized);
  shell.chrome("maximize");
  EXPECT_TRUE(shell.main().maximized);
  // The same action toggles: the second maximize restores the window.
  shell.chrome("maximize");
  EXPECT_FALSE(shell.main().maximized);
  shell.chrome("close");
  // Close hides the window while the tray has a host; the window and the program both live on.
  EXPECT_FALSE(shell.main().visible);
  EXPECT_FALSE(shell.main().destroyed);
  EXPECT_TRUE(shell.sim->running());
}

TEST(NavigationPolicyTest, WithoutATrayHostTheBarOffersTheTrayMenuAndClosingMinimises) {
  TempDir dir;
  Shell shell(dir.path());
  const std::string push = "window.__icloudWinChromeMenu && window.__icloudWinChromeMenu(";
  // Collects the menus sent to the bar, oldest first, each cut down to the script's argument and
  // the closing `);`. No menu therefore shows as `null);`.
  auto pushes = [&] {
    std::vector<std::string> found;
    for (const auto& script : shell.main().evaluations)
      if (script.starts_with(push)) found.push_back(script.substr(push.size()));
    return found;
  };
  auto menu_message = [&](const std::string& item, bool main_frame = true) {
    shell.sim->fire_page_message("main", {R"({"chromeAction": "menu", "item": ")" + item + "\"}",
                                          "https://" + kGlobal + "/notes/", main_frame});
    shell.settle();
  };
  auto show = [&] { shell.sim->invoke([&] { return shell.sim->window("main")->show(); }); };
  shell.sim->fire_page_load("main", shell::PageLoadKind::Finished,
                            "https://" + kGlobal + "/notes/");
  shell.settle();
  // ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(pushes().empty());
  EXPECT_EQ(pushes().back(), "null);") << "no menu on the bar while the tray has a host";
  // The session restore's navigation first, so that every later one is the test's.
  for (int i = 0; i < 200 && count(shell.main().navigations, kConfig.start_url) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Baseline for the rest of the test: the steps up to the last Refresh are expected to add
  // nothing to it.
  const auto navigations = shell.main().navigations.size();
  menu_message("extra:refresh");
  EXPECT_EQ(shell.main().navigations.size(), navigations) << "nothing while the tray has a host";

  // From here the tray has no host, so the bar has to offer the menu in its place.
  shell.sim->set_tray_host(tray_base::kTrayId, false);
  shell.settle();
  EXPECT_TRUE(shell.main().visible && shell.main().minimized) << "started minimised, now shown so";
  ASSERT_FALSE(pushes().empty());
  EXPECT_TRUE(pushes().back().starts_with(R"([{"checked":false,"enabled":true,"id":"show")"))
      << pushes().back();
  // Every new document's bar is given the menu again.
  const auto before = pushes().size();
  shell.sim->fire_page_load("main", shell::PageLoadKind::Started, "https://" + kGlobal + "/mail/");
  shell.settle();
  EXPECT_GT(pushes().size(), before);
  // The entry at before - 1 is the last menu sent before the new document; the ASSERT above
  // ensures that there is one. The same menu is expected again, already when the load starts.
  EXPECT_EQ(pushes().back(), pushes()[before - 1]);

  // The bar's Close and Ctrl+W minimise.
  show();
  // Undoes the minimised state, so that the check below sees the work of Close and not what was
  // left from before.
  shell.sim->invoke([&] { return shell.sim->window("main")->unminimize(); });
  shell.chrome("close");
  // Hiding, as Close does with a tray host, would leave no tray icon to bring the window back.
  EXPECT_TRUE(shell.main().visible && shell.main().minimized);
  shell.sim->invoke([&] { return shell.sim->window("main")->unminimize(); });
  EXPECT_TRUE(shell.sim->fire_key_press("main", {.key = "w", .ctrl = true}));
  shell.settle();
  EXPECT_TRUE(shell.main().visible && shell.main().minimized);

  // A menu item from the top-level document does what the tray's item does: Refresh goes home.
  menu_message("extra:refresh", false);
  EXPECT_EQ(shell.main().navigations.size(), navigations) << "a frame's choice does nothing";
  menu_message("extra:refresh");
  // Exactly one more than the baseline, so the frame's message did not take effect late either.
  ASSERT_EQ(shell.main().navigations.size(), navigations + 1);
  EXPECT_EQ(shell.main().navigations.back(), kConfig.start_url);

  shell.sim->set_tray_host(tray_base::kTrayId, true);
  shell.settle();
  EXPECT_EQ(pushes().back(), "null);") << "a host takes the menu off the bar";
  // The returning host changes the bar but must not move the window.
  EXPECT_TRUE(shell.main().visible && shell.main().minimized);
}

TEST(NavigationPolicyTest, PopUpsStayForTheServiceGoToTheBrowserOrAreDropped) {
  TempDir dir;
  Shell shell(dir.path());
  const std::string sign_in = "https://idmsa." + kVendorDomain + "/auth?x=1";
  // Valid to a browser, though not to RFC 3986.
  const std::string awkward = "https://" + kGlobal + "/notes/?q=a|b{}#[^]%";
  // Three outcomes are mixed here: service and sign-in pages load in the main window, other web
  // and mailto addresses go to the browser, and about:, file: and ftp: addresses are dropped.
  for (const std::string& url :
       {sign_in, awkward, std::string("https://elsewhere.test/page"), std::string("about:blank"),
        std::string("about:blank#blocked"), std::string("file:///etc/passwd"),
        std::string("mailto:someone@elsewhere.test"), std::string("ftp://elsewhere.test/")}) {
    shell.sim->fire_new_window("main", url);
  }
  shell.settle();
  const auto navigations = shell.main().navigations;
  EXPECT_EQ(count(navigations, sign_in), 1u);
  EXPECT_EQ(count(navigations, awkward), 1u);
  // The three counts add up to the whole list, so nothing else was loaded. The start URL may
  // appear or not, depending on when the restore runs.
  EXPECT_EQ(count(navigations, sign_in) + count(navigations, awkward) +
                count(navigations, kConfig.start_url),
            navigations.size());
  EXPECT_EQ(shell.sim->opened_urls(), (std::vector<std::string>{"https://elsewhere.test/page",
                                                                "mailto:someone@elsewhere.test"}));
  // No pop-up gets a window of its own, not even the ones that are kept.
  EXPECT_EQ(shell.sim->all_windows().size(), 1u);
}

TEST(NavigationPolicyTest, VisitingTheOtherRegionMovesHomeAndThePreferenceThere) {
  TempDir dir;
  Shell shell(dir.path());
  const fs::path settings = shell.data / "settings.json";
  // The vendor's sign-in host changes nothing, nor does a frame that goes to the other region.
  EXPECT_TRUE(shell.sim->fire_navigation("main", "https://idmsa." + kVendorDomain + "/"));
  EXPECT_TRUE(shell.sim->fire_navigation("main", "https://" + kChina + "/mail/", false));
  EXPECT_EQ(read_file(settings).find("icloudHost"), std::string::npos);
  shell.refresh();
  EXPECT_EQ(count(shell.main().navigations, "https://" + kChina + "/notes/"), 0u);

  EXPECT_TRUE(shell.sim->fire_navigation("main", "https://" + kChina + "/mail/"));
  // Read without settling first: the preference must be on disk by the time fire_navigation
  // returns.
  EXPECT_NE(read_file(settings).find("\"icloudHost\": \"" + kChina + "\""), std::string::npos);
  shell.refresh();
  // The new home takes the China host but keeps the start URL's /notes/ path, not the /mail/ page
  // that was visited.
  EXPECT_EQ(count(shell.main().navigations, "https://" + kChina + "/notes/"), 1u);

  // A finished page load of the global service counts as a visit too.
  shell.sim->fire_page_load("main", shell::PageLoadKind::Finished, "https://" + kGlobal + "/x");
  shell.refresh();
  EXPECT_EQ(shell.main().navigations.back(), "https://" + kGlobal + "/notes/");
  EXPECT_NE(read_file(settings).find("\"icloudHost\": \"" + kGlobal + "\""), std::string::npos);
}

TEST(NavigationPolicyTest, ARootRedirectOfTheMainFrameReturnsHomeOnlyWithASignInCookie) {
  struct Case {
    bool signed_in, main_frame;
    // How many times the shell itself must send the window home.
    std::size_t returns;
  };
  for (const auto& [signed_in, main_frame, returns] :
       std::vector<Case>{{false, true, 0}, {true, true, 1}, {true, false, 0}}) {
    TempDir dir;
    Shell shell(dir.path());
    // The cookie must be in the jar before the redirect is fired, since the decision depends on
    // it.
    if (signed_in) {
      shell.sim->window("main")->cookie_jar().put(
          {.name = "X-APPLE-WEBAUTH-TOKEN", .value = "t", .domain = "." + kServiceDomain});
    }
    // On the China-region host, so that the return is told from the restore's navigation.
    const std::string home = "https://" + kChina + "/notes/";
    // Makes the China host home. fire_navigation reports a navigation without adding it to the
    // list, so the count below holds just the shell's own returns.
    EXPECT_TRUE(shell.sim->fire_navigation("main", home));
    EXPECT_TRUE(shell.sim->fire_navigation("main", "https://" + kChina + "/", main_frame));
    // settle alone waits about 60 ms. The longer pause gives a return time to arrive, and keeps
    // the cases that expect none from passing too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    shell.settle();
    EXPECT_EQ(count(shell.main().navigations, home), returns) << signed_in << main_frame;
  }
}

}  // namespace
}  // namespace quillmere
