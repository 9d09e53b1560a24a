// The contract's own checks, on backends that have none: a refused call never reaches the backend.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "window_shell/platform.hpp"

namespace quillmere::shell {
namespace {

// Which thread the contract thinks it is on, set by the test; posted tasks run at once.
struct Thread {
  // This flag alone decides what counts as the main thread. The tests flip it on a single real
  // thread, so both sides of each rule can be tried without starting another.
  std::atomic<bool> main{true};
  // Supplies the two things a window needs: a way to ask whether this is the main thread, and a
  // way to post to it. The first captures this, so a Thread has to outlive the windows built on
  // it; the tests declare it first.
  MainThreadAccess access() {
    return {[this] { return main.load(); },
            [](std::function<void()> task) {
              // Runs inside the post itself and leaves the flag alone, so a call that waits for
              // the posted work finds its answer already there.
              task();
              return true;
            }};
  }
};

// A backend that accepts whatever it is given: most overrides just record their name and succeed.
// Any refusal a test sees must therefore come from the public methods of Window, and an empty list
// proves that the refused call stopped there.
class BareWindow final : public Window {
 public:
  BareWindow(Thread& thread) : Window("main", thread.access()) {}
  std::vector<std::string> reached;  // every backend call, in order
  // Stands for a window that goes away without destroy() being called: it is marked directly, so
  // destroy_impl is not run and nothing is recorded.
  void toolkit_destroys_it() { mark_destroyed(); }

 private:
  // Common body of the overrides that return a Status: record the name, then succeed.
  Status note(std::string call) {
    reached.push_back(std::move(call));
    return ok();
  }
  // The same for overrides that return a value; T is deduced from the value given.
  template <class T>
  std::expected<T, std::string> answer(std::string call, T value) {
    reached.push_back(std::move(call));
    return value;
  }
  // Title and address record nothing. They may be asked from any thread and are not among the
  // main-thread calls listed below.
  std::string title_impl() const override { return "title"; }
  std::string url_impl() override { return "https://example.com/"; }
  Status show_impl() override { return note("show"); }
  Status hide_impl() override { return note("hide"); }
  Status minimize_impl() override { return note("minimize"); }
  Status unminimize_impl() override { return note("unminimize"); }
  Status maximize_impl() override { return note("maximize"); }
  Status unmaximize_impl() override { return note("unmaximize"); }
  std::expected<bool, std::string> is_maximized_impl() override {
    return answer("is_maximized", true);
  }
  std::expected<bool, std::string> is_minimized_impl() override {
    return answer("is_minimized", true);
  }
  std::expected<bool, std::string> is_visible_impl() override { return answer("is_visible", true); }
  Status set_focus_impl() override { return note("set_focus"); }
  Status set_always_on_top_impl(bool) override { return note("set_always_on_top"); }
  Status set_decorations_impl(bool) override { return note("set_decorations"); }
  Status set_shadow_impl(bool) override { return note("set_shadow"); }
  Status set_background_color_impl(Rgba) override { return note("set_background_color"); }
  Status set_opacity_impl(std::uint8_t) override { return note("set_opacity"); }
  Status destroy_impl() override { return note("destroy"); }
  std::expected<WindowBounds, std::string> normal_bounds_impl() override {
    return answer("normal_bounds", WindowBounds{});
  }
  Status set_normal_bounds_impl(const WindowBounds&) override { return note("set_normal_bounds"); }
  std::expected<std::vector<MonitorArea>, std::string> monitors_impl() override {
    return answer("monitors", std::vector<MonitorArea>{});
  }
  void* native_handle_impl() override {
    // Returns a non-null pointer when reached, so that nullptr in a test can only mean the call
    // was refused.
    reached.push_back("native_handle");
    return this;
  }
  // The callback is dropped without being called; the tests look only at the outcome of starting
  // the script.
  Status eval_impl(const std::string&, std::function<void(Status)>) override {
    return note("eval");
  }
  Status navigate_impl(const std::string&) override { return note("navigate"); }
  Status go_back_impl() override { return note("go_back"); }
  Status show_find_bar_impl() override { return note("show_find_bar"); }
  Status print_page_impl() override { return note("print_page"); }
  Status set_zoom_impl(double) override { return note("set_zoom"); }
  std::expected<double, std::string> zoom_impl() override { return answer("zoom", 1.0); }
  Status set_fullscreen_impl(bool) override { return note("set_fullscreen"); }
  std::expected<bool, std::string> is_fullscreen_impl() override {
    return answer("is_fullscreen", false);
  }
  Status run_edit_command_impl(EditCommand) override { return note("run_edit_command"); }
  // Replies before returning. Together with posts that run at once, this lets the waiting form
  // finish on a single thread.
  void cookies_impl(ReplySender<std::vector<WebViewCookie>> reply) override {
    reached.push_back("cookies");
    reply(std::vector<WebViewCookie>{});
  }
  void delete_cookie_impl(const WebViewCookie&, ReplySender<void> reply) override {
    // One expression does both steps: note() records the call and its success becomes the reply.
    reply(note("delete_cookie"));
  }
  void clear_browsing_data_impl(ReplySender<void> reply) override {
    reply(note("clear_browsing_data"));
  }
  void with_cookie_manager_impl(
      const std::function<void(std::expected<CookieManager*, std::string>)>& closure) override {
    reached.push_back("with_cookie_manager");
    // Hands over a failure, as there is no manager to give. Its text differs from "window
    // destroyed", so a test can tell the backend's answer from the contract's.
    closure(fail("no manager here"));
  }
};

// Every main-thread call of a window, as the outcome's error (empty when it succeeded).
using Call = std::function<std::string(Window&)>;
// Flattens results of different types into one string so they can share a table. Status fits as
// well, being the case where T is void. An empty string stands for success, so a failure with an
// empty message would look like one.
template <class T>
std::string error_of(const std::expected<T, std::string>& outcome) {
  return outcome ? "" : outcome.error();
}
// The name in each row must equal the text that BareWindow records for that call, because one test
// compares the two lists directly. A new row needs a matching override, and has to stand before
// destroy. native_handle() is left out since it signals refusal with nullptr instead of an error;
// the tests check it separately.
const std::vector<std::pair<std::string, Call>>& main_thread_calls() {
  // Built once, on first use, and then shared by the tests as a constant.
  static const std::vector<std::pair<std::string, Call>> calls = {
      {"show", [](Window& w) { return error_of(w.show()); }},
      {"hide", [](Window& w) { return error_of(w.hide()); }},
      {"minimize", [](Window& w) { return error_of(w.minimize()); }},
      {"unminimize", [](Window& w) { return error_of(w.unminimize()); }},
      {"maximize", [](Window& w) { return error_of(w.maximize()); }},
      {"unmaximize", [](Window& w) { return error_of(w.unmaximize()); }},
      {"is_maximized", [](Window& w) { return error_of(w.is_maximized()); }},
      {"is_minimized", [](Window& w) { return error_of(w.is_minimized()); }},
      {"is_visible", [](Window& w) { return error_of(w.is_visible()); }},
      {"set_focus", [](Window& w) { return error_of(w.set_focus()); }},
      {"set_always_on_top", [](Window& w) { return error_of(w.set_always_on_top(true)); }},
      {"set_decorations", [](Window& w) { return error_of(w.set_decorations(false)); }},
      {"set_shadow", [](Window& w) { return error_of(w.set_shadow(true)); }},
      {"set_background_color", [](Window& w) { return error_of(w.set_background_color({})); }},
      {"set_opacity", [](Window& w) { return error_of(w.set_opacity(128)); }},
      {"normal_bounds", [](Window& w) { return error_of(w.normal_bounds()); }},
      {"set_normal_bounds",
       [](Window& w) {
         return error_of(w.set_normal_bounds({0, 0, 8, 8}));
       }},
      {"monitors", [](Window& w) { return error_of(w.monitors()); }},
      {"eval", [](Window& w) { return error_of(w.eval("1")); }},
      {"navigate", [](Window& w) { return error_of(w.navigate("https://example.com/")); }},
      {"go_back", [](Window& w) { return error_of(w.go_back()); }},
      {"show_find_bar", [](Window& w) { return error_of(w.show_find_bar()); }},
      {"print_page", [](Window& w) { return error_of(w.print_page()); }},
      {"set_zoom", [](Window& w) { return error_of(w.set_zoom(1.5)); }},
      {"zoom", [](Window& w) { return error_of(w.zoom()); }},
      {"set_fullscreen", [](Window& w) { return error_of(w.set_fullscreen(true)); }},
      {"is_fullscreen", [](Window& w) { return error_of(w.is_fullscreen()); }},
      {"run_edit_command",
       [](Window& w) { return error_of(w.run_edit_command(EditCommand::Undo)); }},
      {"destroy", [](Window& w) { return error_of(w.destroy()); }},  // last: it ends the window
  };
  return calls;
}

// The calls that wait for the main thread's answer, which it must never ask itself.
const std::vector<std::pair<std::string, Call>>& waiting_calls() {
  static const std::vector<std::pair<std::string, Call>> calls = {
      {"cookies", [](Window& w) { return error_of(w.cookies()); }},
      {"delete_cookie",
       [](Window& w) {
         return error_of(w.delete_cookie({"a", "b", ".x", "/"}));
       }},
      {"clear_browsing_data", [](Window& w) { return error_of(w.clear_browsing_data()); }},
  };
  return calls;
}

TEST(CheckedWindowTest, CallsOffTheMainThreadNeverReachTheBackend) {
  Thread thread;
  // Cleared before the window is built, so every call in this test comes from elsewhere.
  thread.main = false;
  auto window = std::make_shared<BareWindow>(thread);
  for (const auto& [name, call] : main_thread_calls()) {
    EXPECT_EQ(call(*window), "not on the main thread") << name;
  }
  // With no error to return, the refusal shows as a null handle.
  EXPECT_EQ(window->native_handle(), nullptr);
  EXPECT_TRUE(window->reached.empty());
  // What any thread may ask still answers.
  EXPECT_EQ(window->label(), "main");
  EXPECT_EQ(window->title(), "title");
  EXPECT_EQ(window->url(), "https://example.com/");
}

TEST(CheckedWindowTest, ADestroyedWindowRefusesEveryCallAndTheBackendHearsNone) {
  // A window can end in two ways, by its own destroy() or by the toolkit, and both must leave it
  // equally closed to calls.
  for (const bool by_toolkit : {false, true}) {
    Thread thread;
    auto window = std::make_shared<BareWindow>(thread);
    if (by_toolkit) {
      window->toolkit_destroys_it();
    } else {
      ASSERT_EQ(error_of(window->destroy()), "");
    }
    // The first way has just recorded "destroy"; clearing it makes the empty list at the end speak
    // only for the calls that follow.
    window->reached.clear();
    for (const auto& [name, call] : main_thread_calls()) {
      // The flag still says main thread, so the thread rule cannot be the cause of the refusal.
      // The table includes destroy, which means that destroying twice is refused too.
      EXPECT_EQ(call(*window), "window destroyed") << name << (by_toolkit ? " (toolkit)" : "");
    }
    EXPECT_EQ(window->native_handle(), nullptr);
    // The waiting calls are refused on the main thread for another reason, so they are tried from
    // elsewhere to leave destruction as the only cause.
    thread.main = false;
    for (const auto& [name, call] : waiting_calls()) {
      EXPECT_EQ(call(*window), "window destroyed") << name;
    }
    std::string managed;
    // Two results are involved: the call itself succeeds, while the closure receives the error.
    // managed starts empty, so a closure that was not run would fail the check after it.
    ASSERT_EQ(error_of(window->with_cookie_manager(
                  [&](std::expected<CookieManager*, std::string> m) { managed = m.error(); })),
              "");
    EXPECT_EQ(managed, "window destroyed");
    EXPECT_TRUE(window->reached.empty());
  }
}

TEST(CheckedWindowTest, ALiveWindowOnTheMainThreadReachesTheBackend) {
  Thread thread;
  auto window = std::make_shared<BareWindow>(thread);
  std::vector<std::string> expected;
  for (const auto& [name, call] : main_thread_calls()) {
    EXPECT_EQ(call(*window), "") << name;
    expected.push_back(name);
  }
  // Comparing whole lists shows that each call arrives exactly once and in order; a call forwarded
  // twice would make reached longer than expected.
  EXPECT_EQ(window->reached, expected);
}

TEST(CheckedWindowTest, CookieCallsWaitForTheMainThreadAndFailAtOnceOnIt) {
  Thread thread;
  auto window = std::make_shared<BareWindow>(thread);
  for (const auto& [name, call] : waiting_calls()) {
    // Waiting here would deadlock: the thread that has to produce the answer would be the one
    // blocked on it. The call fails at once and the backend hears nothing.
    EXPECT_EQ(call(*window), "called on the main thread, which has to answer it") << name;
  }
  EXPECT_TRUE(window->reached.empty());
  thread.main = false;
  // With the flag cleared the same calls are posted, run on the spot and return their answers.
  for (const auto& [name, call] : waiting_calls()) EXPECT_EQ(call(*window), "") << name;
  EXPECT_EQ(window->reached,
            (std::vector<std::string>{"cookies", "delete_cookie", "clear_browsing_data"}));
}

// The tray counterpart of BareWindow: it refuses nothing itself and records the two calls that
// change the tray.
class BareTray final : public Tray {
 public:
  // A tray is given only the thread question and no way to post. The lambda holds a reference, so
  // the Thread must outlive the tray.
  explicit BareTray(Thread& thread) : Tray("tray", [&thread] { return thread.main.load(); }) {}
  std::vector<std::string> reached;

 private:
  Status set_menu_impl(const Menu&) override {
    reached.push_back("set_menu");
    return ok();
  }
  Status set_visible_impl(bool) override {
    reached.push_back("set_visible");
    return ok();
  }
  // Not recorded, as it may be asked from any thread.
  std::optional<bool> host_present_impl() const override { return true; }
};

TEST(CheckedTrayTest, OnlyTheMainThreadReachesTheBackend) {
  Thread thread;
  BareTray tray(thread);
  thread.main = false;
  EXPECT_EQ(error_of(tray.set_menu({})), "not on the main thread");
  EXPECT_EQ(error_of(tray.set_visible(false)), "not on the main thread");
  EXPECT_EQ(tray.id(), "tray");
  // Compares an optional with true, so an empty one would fail as well.
  EXPECT_EQ(tray.host_present(), true);
  EXPECT_TRUE(tray.reached.empty());
  thread.main = true;
  EXPECT_TRUE(tray.set_menu({}));
  EXPECT_TRUE(tray.set_visible(false));
  EXPECT_EQ(tray.reached, (std::vector<std::string>{"set_menu", "set_visible"}));
}

// A platform whose loop is the test's own function, on the test's thread.
class BarePlatform final : public Platform {
 public:
  explicit BarePlatform(Thread& thread) : thread_(thread) {}
  std::vector<std::string> reached;
  // Must be set before run(): calling an empty std::function throws.
  std::function<void()> loop;

  // Posting is turned down throughout. The calls checked here are answered on the spot, so none of
  // them needs a queue.
  bool post(std::function<void()>) override { return false; }
  bool post_after(std::chrono::milliseconds, std::function<void()>) override { return false; }
  bool is_main_thread() const override { return thread_.main.load(); }
  // From here to the protected section the overrides only complete the interface with fixed
  // answers. They record nothing, which keeps reached down to the calls whose thread rules are
  // tested.
  std::expected<std::filesystem::path, std::string> user_data_root() override {
    return fail("none");
  }
  std::optional<std::filesystem::path> known_downloads_dir() override { return std::nullopt; }
  std::optional<std::filesystem::path> home_dir() override { return std::nullopt; }
  Status set_launch_at_login(bool) override { return ok(); }
  std::expected<bool, std::string> launch_at_login() override { return false; }
  void notify(const Notification&) override {}
  std::shared_ptr<DataProtector> data_protector(const std::filesystem::path&) override {
    return nullptr;
  }
  Status open_url(const std::string&) override { return ok(); }
  std::string app_url(std::string_view) const override { return {}; }
  bool is_app_url(std::string_view) const override { return false; }
  std::shared_ptr<HttpClient> http_client() override { return nullptr; }
  Status open_file(const std::filesystem::path&) override { return ok(); }
  Status start_installer(const InstallerLaunch&) override { return ok(); }
  const FileNameRules& file_name_rules() const override { return kPosixFileNameRules; }

 protected:
  // The loop lasts exactly as long as the test's function, so whatever that function does happens
  // while the platform counts as running.
  int run_impl(PlatformHooks) override {
    loop();
    return 0;
  }
  void quit_impl(int) override { reached.push_back("quit"); }
  void clean_up_impl() override { reached.push_back("clean_up"); }
  Status restart_impl(const std::vector<std::string>&) override {
    reached.push_back("restart");
    return ok();
  }
  std::expected<std::shared_ptr<Tray>, std::string> create_tray_impl(const TrayOptions&) override {
    reached.push_back("create_tray");
    // Failing after recording is enough: the tests care that the call arrived, and no tray has to
    // be made. Window creation below does the same.
    return fail("no tray");
  }
  // The one recorded call with the opposite rule: it is accepted away from the main thread and
  // refused on it.
  PackageInstallResult install_package_impl(const std::filesystem::path&) override {
    reached.push_back("install_package");
    return {PackageInstallOutcome::Installed, ""};
  }
  Status show_message_box_impl(const std::string&, const std::string&) override {
    reached.push_back("show_message_box");
    return ok();
  }
  std::expected<InstanceRole, std::string> claim_single_instance_impl(
      const std::string&, const std::vector<std::string>&,
      std::function<void(SecondStart)>) override {
    reached.push_back("claim_single_instance");
    return InstanceRole::First;
  }
  std::expected<std::shared_ptr<Window>, std::string> create_webview_window_impl(
      const WebViewWindowOptions&) override {
    reached.push_back("create_webview_window");
    return fail("no window");
  }

 private:
  Thread& thread_;
};

// Each main-thread call of the platform, as its error ("" when it went through or returns none).
std::vector<std::string> main_thread_errors(Platform& p) {
  // Returns nothing, so it adds no entry: six calls are made and five errors come back. Whether it
  // got through can be seen only in reached.
  p.quit(0);
  // A braced list is evaluated from left to right, so the calls reach the backend in the order
  // written, and the test can compare that order.
  return {error_of(p.create_tray({})), error_of(p.show_message_box("t", "b")),
          error_of(p.claim_single_instance("id", {}, {})), error_of(p.create_webview_window({})),
          error_of(p.restart({}))};
}

TEST(CheckedPlatformTest, MainThreadCallsFromElsewhereNeverReachTheBackend) {
  Thread thread;
  BarePlatform platform(thread);
  // The checks sit inside the loop because the thread rules asked about here hold while it runs;
  // the part after run() shows the difference.
  platform.loop = [&] {
    thread.main = false;
    EXPECT_EQ(main_thread_errors(platform), std::vector<std::string>(5, "not on the main thread"));
    platform.clean_up();
    // Covers quit() and clean_up() too, whose refusal leaves no other trace.
    EXPECT_TRUE(platform.reached.empty());
    // Goes through from elsewhere, so reached now holds "install_package"; it is cleared before
    // the next comparison.
    EXPECT_EQ(platform.install_package("p.deb").outcome, PackageInstallOutcome::Installed);
    thread.main = true;
    const auto refused = platform.install_package("p.deb");
    EXPECT_EQ(refused.outcome, PackageInstallOutcome::Failed);
    EXPECT_EQ(refused.detail, "called on the main thread");
    platform.reached.clear();
    // The returned errors are ignored because two of them are the backend's own, "no tray" and "no
    // window"; arrival is what counts.
    main_thread_errors(platform);
    EXPECT_EQ(platform.reached, (std::vector<std::string>{"quit", "create_tray", "show_message_box",
                                                          "claim_single_instance",
                                                          "create_webview_window", "restart"}));
  };
  // Runs the function above to its end and passes on the 0 from run_impl.
  EXPECT_EQ(platform.run({}), 0);
  // Once the loop has ended, there is no main thread left to wait for: the clean-up and the
  // restart that follow it go through on the thread that ran it.
  thread.main = false;
  // Drops the six names left from inside the loop, so the last comparison sees only the two calls
  // made after it.
  platform.reached.clear();
  platform.clean_up();
  // The same call was refused with the flag cleared while the loop was running; the ended loop is
  // what makes it succeed now.
  EXPECT_TRUE(platform.restart({}));
  EXPECT_EQ(platform.reached, (std::vector<std::string>{"clean_up", "restart"}));
}

}  // namespace
}  // namespace quillmere::shell
