#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "../../support/main_call.hpp"
#include "../../support/test_context.hpp"
#include "contract.hpp"

namespace quillmere::contract {
namespace {

using quillmere::testing::TempDir;

// What a window's handlers saw, read from the test's thread.
struct Seen {
  mutable std::mutex mutex;
  std::vector<PageLoad> loads;
  std::vector<std::string> asked;           // navigation handler, every frame
  std::vector<std::string> main_navigated;  // main_frame_navigation
  std::vector<PageMessage> messages;
  std::vector<DownloadFinished> downloads;
  std::vector<PermissionKind> permissions;
  int notification_clicks = 0;

  template <class F>
  auto read(F fn) const {
    std::lock_guard lock(mutex);
    return fn(*this);
  }
  bool finished(const std::string& url) const {
    return read([&](const Seen& s) {
      return std::ranges::any_of(s.loads, [&](const PageLoad& l) {
        return l.kind == PageLoadKind::Finished && l.url == url;
      });
    });
  }
  // For a failure's message: what happened.
  std::string story() const {
    return read([](const Seen& s) {
      std::string text = "\n  navigations asked:";
      for (const auto& url : s.asked) text += " " + url;
      text += "\n  page loads:";
      for (const auto& l : s.loads)
        text += std::string(l.kind == PageLoadKind::Started ? " started " : " finished ") + l.url;
      text += "\n  main frame navigations:";
      for (const auto& url : s.main_navigated) text += " " + url;
      text += "\n  page messages:";
      for (const auto& m : s.messages) text += " [" + m.text + "]";
      return text;
    });
  }
  std::optional<PageMessage> message_starting(std::string_view prefix) const {
    return read([&](const Seen& s) -> std::optional<PageMessage> {
      for (const auto& m : s.messages)
        if (m.text.starts_with(prefix)) return m;
      return std::nullopt;
    });
  }
};

Status status_of(const auto& result) {
  if (result) return ok();
  return fail(result.error());
}

MenuItem item(std::string id, std::string label) {
  MenuItem made;
  made.id = std::move(id);
  made.label = std::move(label);
  return made;
}
MenuItem separator() {
  MenuItem made;
  made.kind = MenuItem::Kind::Separator;
  return made;
}

using Flag = std::expected<bool, std::string>;
using Level = std::expected<double, std::string>;
using Bounds = std::expected<WindowBounds, std::string>;

const std::vector<std::uint8_t>& icon_bytes() {
  static const std::vector<std::uint8_t> bytes(16 * 16 * 4, 0x80);
  return bytes;
}

class Contract : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  void start() {
    auto made = backend().make_platform();
    platform_ = made.get();
    auto built = Builder{}.build(std::move(made), quillmere::testing::test_context(), {"contract"});
    ASSERT_TRUE(built) << built.error();
    app_ = *built;
    ready_ = false;
    ended_ = false;
    on_process_main(
        [this, app = app_] {
          app->run([this](App&, RunEvent& event) {
            if (event.kind == RunEventKind::Ready) ready_ = true;
            // A case ends its loop itself; closing its last window is no reason to.
            if (event.kind == RunEventKind::ExitRequested) event.prevent_exit();
          });
          ended_ = true;
        },
        false);
    ASSERT_TRUE(eventually([&] { return ready_.load() || ended_.load(); }));
    ASSERT_TRUE(ready_) << "the loop ended before it was ready";
  }

  void stop() {
    if (!app_) return;
    if (!ended_) platform_->post([app = app_.get()] { app->exit(0); });
    EXPECT_TRUE(eventually([&] { return ended_.load(); })) << "the loop did not end";
    backend().stop_desktop();
    // The platform goes on the thread that ran it.
    on_process_main([app = std::move(app_)]() mutable { app.reset(); });
    platform_ = nullptr;
  }

  // Runs `fn` on the platform's main thread and waits for its result.
  template <class F>
  auto on_main(F fn) -> decltype(fn()) {
    return quillmere::testing::main_call(*platform_, std::move(fn));
  }

  std::string blank_page() {
    return backend().serve("/blank.html", "<!doctype html><title>blank</title><p>blank");
  }

  // A window on `url` whose handlers note everything into `seen`.
  std::shared_ptr<Window> open_window(const std::string& url, Seen& seen,
                                      std::function<void(WebViewWindowOptions&)> adjust = {}) {
    WebViewWindowOptions options;
    options.label = "contract-" + std::to_string(++windows_made_);
    options.url = url;
    options.title = "Contract";
    options.width = 640;
    options.height = 480;
    options.data_directory = data_.path() / options.label;
    auto& h = options.handlers;
    h.page_load = [&seen](App&, Window&, const PageLoad& load) {
      std::lock_guard lock(seen.mutex);
      seen.loads.push_back(load);
    };
    h.navigation = [&seen](App&, Window&, const NavigationAction& action) {
      std::lock_guard lock(seen.mutex);
      seen.asked.push_back(action.url);
      return true;
    };
    h.main_frame_navigation = [&seen](App&, Window&, const std::string& url) {
      std::lock_guard lock(seen.mutex);
      seen.main_navigated.push_back(url);
    };
    h.page_message = [&seen](App&, Window&, const PageMessage& message) {
      std::lock_guard lock(seen.mutex);
      seen.messages.push_back(message);
    };
    h.download_finished = [&seen](App&, Window&, const DownloadFinished& finished) {
      std::lock_guard lock(seen.mutex);
      seen.downloads.push_back(finished);
    };
    h.notification_clicked = [&seen](App&, Window&) {
      std::lock_guard lock(seen.mutex);
      ++seen.notification_clicks;
    };
    if (adjust) adjust(options);
    auto window = on_main([&] { return platform_->create_webview_window(options); });
    if (!window) ADD_FAILURE() << "create_webview_window: " << window.error();
    return window ? *window : nullptr;
  }

  // A window that has loaded `url` in full, so that what a case loads next is all that happens.
  std::shared_ptr<Window> open_loaded(const std::string& url, Seen& seen,
                                      std::function<void(WebViewWindowOptions&)> adjust = {}) {
    auto window = open_window(url, seen, std::move(adjust));
    if (!window) return nullptr;
    if (!backend().loads_first_page()) backend().load(*platform_, *window, url);
    if (!eventually([&] { return seen.finished(url); })) {
      ADD_FAILURE() << "the first page does not load" << seen.story();
      return nullptr;
    }
    std::lock_guard lock(seen.mutex);
    seen.loads.clear();
    seen.asked.clear();
    seen.main_navigated.clear();
    seen.messages.clear();
    return window;
  }

  std::expected<std::shared_ptr<Tray>, std::string> make_tray(Menu menu,
                                                              std::vector<std::string>* clicked,
                                                              std::vector<bool>* hosts,
                                                              std::mutex* mutex) {
    TrayOptions options;
    options.id = "contract-tray";
    options.icon = {icon_bytes(), 16, 16};
    options.tooltip = "Contract";
    options.menu = std::move(menu);
    options.on_menu_item = [clicked, mutex](App&, const std::string& id) {
      std::lock_guard lock(*mutex);
      clicked->push_back(id);
    };
    options.on_host_changed = [hosts, mutex](App&, bool present) {
      std::lock_guard lock(*mutex);
      hosts->push_back(present);
    };
    return on_main([&] { return platform_->create_tray(options); });
  }

  Platform* platform_ = nullptr;
  std::shared_ptr<App> app_;
  std::atomic<bool> ready_{false}, ended_{false};
  TempDir data_;
  int windows_made_ = 0;
};

// ---- Threads and lifetimes. ----

// Every call that acts on the main thread only, as a case names it.
struct Call {
  const char* name;
  std::function<Status(Window&)> run;
};
const std::vector<Call>& window_calls() {
  static const std::vector<Call> calls = {
      {"show", [](Window& w) { return w.show(); }},
      {"hide", [](Window& w) { return w.hide(); }},
      {"minimize", [](Window& w) { return w.minimize(); }},
      {"unminimize", [](Window& w) { return w.unminimize(); }},
      {"maximize", [](Window& w) { return w.maximize(); }},
      {"unmaximize", [](Window& w) { return w.unmaximize(); }},
      {"is_maximized", [](Window& w) { return status_of(w.is_maximized()); }},
      {"is_minimized", [](Window& w) { return status_of(w.is_minimized()); }},
      {"is_visible", [](Window& w) { return status_of(w.is_visible()); }},
      {"set_focus", [](Window& w) { return w.set_focus(); }},
      {"set_always_on_top", [](Window& w) { return w.set_always_on_top(true); }},
      {"set_decorations", [](Window& w) { return w.set_decorations(false); }},
      {"set_shadow", [](Window& w) { return w.set_shadow(false); }},
      {"set_background_color",
       [](Window& w) {
         return w.set_background_color({1, 2, 3, 255});
       }},
      {"normal_bounds", [](Window& w) { return status_of(w.normal_bounds()); }},
      {"set_normal_bounds",
       [](Window& w) {
         return w.set_normal_bounds({10, 10, 300, 200});
       }},
      {"monitors", [](Window& w) { return status_of(w.monitors()); }},
      {"eval", [](Window& w) { return w.eval("1"); }},
      {"navigate", [](Window& w) { return w.navigate("about:blank"); }},
      {"go_back", [](Window& w) { return w.go_back(); }},
      {"show_find_bar", [](Window& w) { return w.show_find_bar(); }},
      {"print_page", [](Window& w) { return w.print_page(); }},
      {"set_zoom", [](Window& w) { return w.set_zoom(1.25); }},
      {"zoom", [](Window& w) { return status_of(w.zoom()); }},
      {"set_fullscreen", [](Window& w) { return w.set_fullscreen(true); }},
      {"is_fullscreen", [](Window& w) { return status_of(w.is_fullscreen()); }},
      {"run_edit_command", [](Window& w) { return w.run_edit_command(EditCommand::Undo); }},
      {"destroy", [](Window& w) { return w.destroy(); }},
  };
  return calls;
}

TEST_F(Contract, MainThreadCallsAreRefusedFromAnotherThread) {
  Seen seen;
  auto window = open_window(blank_page(), seen);
  ASSERT_TRUE(window);
  ASSERT_FALSE(platform_->is_main_thread());
  for (const auto& call : window_calls()) {
    auto result = call.run(*window);
    ASSERT_FALSE(result) << call.name << " succeeded off the main thread";
    EXPECT_EQ(result.error(), "not on the main thread") << call.name;
  }
  // The refused calls touched nothing: the window is still there and shown.
  EXPECT_EQ(on_main([&] { return window->is_visible(); }), Flag(true));

  std::vector<std::string> clicked;
  std::vector<bool> hosts;
  std::mutex mutex;
  auto tray = make_tray({item("show", "Show")}, &clicked, &hosts, &mutex);
  ASSERT_TRUE(tray) << tray.error();
  WebViewWindowOptions elsewhere_window;
  elsewhere_window.label = "elsewhere";
  elsewhere_window.url = blank_page();
  TrayOptions elsewhere_tray;
  elsewhere_tray.id = "elsewhere";
  const std::vector<std::pair<const char*, Status>> others = {
      {"Tray::set_menu", (*tray)->set_menu({item("quit", "Quit")})},
      {"Tray::set_visible", (*tray)->set_visible(false)},
      {"Platform::create_webview_window",
       status_of(platform_->create_webview_window(elsewhere_window))},
      {"Platform::create_tray", status_of(platform_->create_tray(elsewhere_tray))},
      {"Platform::show_message_box", platform_->show_message_box("Title", "Body")},
  };
  for (const auto& [name, result] : others) {
    ASSERT_FALSE(result) << name << " succeeded off the main thread";
    EXPECT_EQ(result.error(), "not on the main thread") << name;
  }
}

TEST_F(Contract, CallsOnADestroyedWindowFail) {
  Seen seen;
  auto window = open_window(blank_page(), seen);
  ASSERT_TRUE(window);
  ASSERT_TRUE(on_main([&] { return window->destroy(); }));
  for (const auto& call : window_calls()) {
    auto result = on_main([&] { return call.run(*window); });
    ASSERT_FALSE(result) << call.name << " succeeded on a destroyed window";
    EXPECT_EQ(result.error(), "window destroyed") << call.name;
  }
  // The calls that wait for the main thread, made from another one.
  WebViewCookie gone;
  gone.name = "a";
  gone.value = "b";
  gone.domain = "x.test";
  const std::vector<std::pair<const char*, Status>> waiting = {
      {"cookies", status_of(window->cookies())},
      {"delete_cookie", window->delete_cookie(gone)},
      {"clear_browsing_data", window->clear_browsing_data()},
  };
  for (const auto& [name, result] : waiting) {
    ASSERT_FALSE(result) << name << " succeeded on a destroyed window";
    EXPECT_EQ(result.error(), "window destroyed") << name;
  }
  std::promise<std::string> manager;
  ASSERT_TRUE(window->with_cookie_manager([&](std::expected<CookieManager*, std::string> m) {
    manager.set_value(m ? "a manager" : m.error());
  }));
  EXPECT_EQ(manager.get_future().get(), "window destroyed");
}

TEST_F(Contract, PostsAfterQuitAreRefusedOrNeverRun) {
  on_main([&] { platform_->quit(0); });
  ASSERT_TRUE(eventually([&] { return ended_.load(); }));
  auto ran = std::make_shared<std::atomic<bool>>(false);
  const bool posted = platform_->post([ran] { *ran = true; });
  const bool delayed = platform_->post_after(std::chrono::milliseconds(0), [ran] { *ran = true; });
  // Refusing them is the plain answer; a backend that takes them must never run them.
  if (posted || delayed) {
    EXPECT_FALSE(*ran);
  }
  stop();  // the platform goes; whatever it still held must not run on the way
  EXPECT_FALSE(*ran);
}

// A worker waits for a cookie read while the loop ends: the closing queue drops the read's task,
// and the worker learns so instead of waiting for ever. The read is queued before the quit as
// far as the worker's thread can tell; when the quit still came first, the read is refused
// outright, and the case runs again on a fresh loop.
TEST_F(Contract, AWaitingCookieReadDroppedByTheClosingQueueIsAnswered) {
  bool dropped = false;
  for (int attempt = 0; attempt < 5 && !dropped; ++attempt) {
    if (attempt > 0) start();
    Seen seen;
    auto window = open_window(blank_page(), seen);
    ASSERT_TRUE(window);
    std::promise<void> holding;
    std::atomic<bool> reading{false};
    // The main thread is held until the worker is inside its read, then ends the loop.
    ASSERT_TRUE(platform_->post([&] {
      holding.set_value();
      eventually([&] { return reading.load(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // lets the read get queued
      platform_->quit(0);
    }));
    holding.get_future().wait();
    auto read = std::async(std::launch::async, [&] {
      reading = true;
      return window->cookies();
    });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the cookie read still waits after the loop ended";
    auto result = read.get();
    ASSERT_FALSE(result) << "a cookie read was answered by a loop that ended";
    if (result.error() == "the request was dropped unanswered") {
      dropped = true;
    } else {
      EXPECT_EQ(result.error(), "the main thread takes no more tasks");
    }
    window.reset();
    stop();
  }
  EXPECT_TRUE(dropped);
}

// ---- Pages and navigation. ----

std::string order_script(const std::string& name) {
  return "(window.__order = window.__order || []).push('" + name + "');";
}

// A document that reports, as a page message, the scripts that ran in it before its own.
std::string reporting_page(const std::string& tag) {
  return "<!doctype html><title>" + tag + "</title><script>" + order_script("page") +
         "document.dispatchEvent(new CustomEvent('quillmere-message', {detail: '" + tag +
         ":' + window.__order.join(',')}));</script>";
}

TEST_F(Contract, InitScriptsRunInOrderBeforeThePagesOwnAndMainFrameOnlyOnesStayOutOfFrames) {
  if (!backend().runs_page_scripts()) GTEST_SKIP() << "this backend runs no page scripts";
  const std::string inner = backend().serve("/inner.html", reporting_page("inner"));
  const std::string outer = backend().serve(
      "/outer.html", reporting_page("outer") + "<iframe src='/inner.html'></iframe>",
      {"/inner.html"});
  Seen seen;
  auto window = open_loaded(blank_page(), seen, [](WebViewWindowOptions& o) {
    o.init_scripts = {
        {order_script("first")}, {order_script("main-only"), true}, {order_script("second")}};
  });
  ASSERT_TRUE(window);
  backend().load(*platform_, *window, outer);
  ASSERT_TRUE(eventually([&] {
    return seen.message_starting("outer:") && seen.message_starting("inner:");
  })) << seen.story();
  auto top = *seen.message_starting("outer:");
  auto frame = *seen.message_starting("inner:");
  EXPECT_EQ(top.text, "outer:first,main-only,second,page");
  EXPECT_TRUE(top.main_frame);
  EXPECT_EQ(frame.text, "inner:first,second,page");
  EXPECT_FALSE(frame.main_frame);
  EXPECT_EQ(frame.frame_url, inner);
}

TEST_F(Contract, AFramesNavigationIsNeverReportedAsTheMainFrames) {
  if (!backend().has_web_view()) GTEST_SKIP() << "this backend has no web engine";
  const std::string inner =
      backend().serve("/frame-inner.html", "<!doctype html><title>inner</title><p>inner");
  const std::string outer = backend().serve(
      "/frame-outer.html",
      "<!doctype html><title>outer</title><iframe src='/frame-inner.html'></iframe>",
      {"/frame-inner.html"});
  Seen seen;
  auto window = open_loaded(blank_page(), seen);
  ASSERT_TRUE(window);
  backend().load(*platform_, *window, outer);
  ASSERT_TRUE(eventually([&] {
    return seen.finished(outer) &&
           seen.read([&](const Seen& s) { return std::ranges::count(s.asked, inner) > 0; });
  })) << seen.story();
  const std::string story = seen.story();
  seen.read([&](const Seen& s) {
    EXPECT_EQ(std::ranges::count(s.main_navigated, inner), 0) << story;
    EXPECT_GT(std::ranges::count(s.main_navigated, outer), 0) << story;
    for (const auto& load : s.loads) EXPECT_NE(load.url, inner) << "a frame's load as the page's";
    return 0;
  });
  EXPECT_EQ(on_main([&] { return window->url(); }), outer);
}

TEST_F(Contract, ANavigationTheHandlerCancelsLeavesThePage) {
  if (!backend().has_web_view()) GTEST_SKIP() << "this backend has no web engine";
  const std::string start = backend().serve("/start.html", reporting_page("start"));
  const std::string blocked = backend().serve("/blocked.html", reporting_page("blocked"));
  const std::string after = backend().serve("/after.html", reporting_page("after"));
  Seen seen;
  auto window = open_loaded(blank_page(), seen, [&seen](WebViewWindowOptions& o) {
    o.handlers.navigation = [&seen](App&, Window&, const NavigationAction& action) {
      std::lock_guard lock(seen.mutex);
      seen.asked.push_back(action.url);
      return action.url.find("blocked") == std::string::npos;
    };
  });
  ASSERT_TRUE(window);
  backend().load(*platform_, *window, start);
  ASSERT_TRUE(eventually([&] { return seen.finished(start); })) << seen.story();
  backend().load(*platform_, *window, blocked);
  ASSERT_TRUE(eventually([&] {
    return seen.read([&](const Seen& s) { return std::ranges::count(s.asked, blocked) > 0; });
  }));
  EXPECT_TRUE(eventually([&] { return on_main([&] { return window->url(); }) == start; }));
  // A later allowed load goes through, and by then a cancelled one would have shown.
  backend().load(*platform_, *window, after);
  ASSERT_TRUE(eventually([&] { return seen.finished(after); })) << seen.story();
  seen.read([&](const Seen& s) {
    for (const auto& load : s.loads) EXPECT_NE(load.url, blocked);
    EXPECT_EQ(std::ranges::count(s.main_navigated, blocked), 0);
    for (const auto& m : s.messages) EXPECT_FALSE(m.text.starts_with("blocked:"));
    return 0;
  });
}

// ---- Cookies. ----

std::optional<WebViewCookie> named(const std::vector<WebViewCookie>& cookies,
                                   const std::string& name) {
  for (const auto& c : cookies)
    if (c.name == name) return c;
  return std::nullopt;
}

struct NewCookie {
  std::string name, value, domain;
  std::optional<double> expires;
  bool http_only = false, secure = false;
  SameSite same_site = SameSite::Lax;
};

Status add_cookie(Window& window, const NewCookie& c) {
  auto done = std::make_shared<std::promise<Status>>();
  auto answered = done->get_future();
  auto queued = window.with_cookie_manager([c, done](std::expected<CookieManager*, std::string> m) {
    if (!m) return done->set_value(fail(m.error()));
    auto draft = (*m)->create_cookie(c.name, c.value, c.domain, "/");
    if (!draft) return done->set_value(fail(draft.error()));
    for (Status step : {c.expires ? (*draft)->set_expires(*c.expires) : ok(),
                        (*draft)->set_http_only(c.http_only), (*draft)->set_secure(c.secure),
                        (*draft)->set_same_site(c.same_site)}) {
      if (!step) return done->set_value(step);
    }
    (*m)->add_or_update_cookie(std::move(*draft), [done](Status s) { done->set_value(s); });
  });
  if (!queued) return queued;
  return answered.get();
}

TEST_F(Contract, CookiesAreAddedReadDeletedAndCleared) {
  if (!backend().has_web_view()) GTEST_SKIP() << "this backend has no web engine";
  Seen seen;
  auto window = open_window(blank_page(), seen);
  ASSERT_TRUE(window);
  using namespace std::chrono;
  const auto expiry = time_point_cast<seconds>(system_clock::now()) + hours(24 * 30);
  ASSERT_TRUE(add_cookie(
      *window, {"session", "one", ".cookies.test", double(expiry.time_since_epoch().count()), true,
                true, SameSite::Strict}));
  ASSERT_TRUE(
      add_cookie(*window, {"pref", "dark", "www.cookies.test", {}, false, false, SameSite::Lax}));
  // A second add of the same name, domain and path replaces the first.
  ASSERT_TRUE(
      add_cookie(*window, {"pref", "light", "www.cookies.test", {}, false, false, SameSite::None}));

  auto read = window->cookies();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::ranges::count(*read, std::string("pref"), &WebViewCookie::name), 1);
  auto session = named(*read, "session");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->value, "one");
  EXPECT_EQ(session->domain, ".cookies.test");
  EXPECT_EQ(session->expires, expiry);
  EXPECT_EQ(session->http_only, true);
  EXPECT_EQ(session->secure, true);
  EXPECT_EQ(session->same_site, SameSite::Strict);
  auto pref = named(*read, "pref");
  ASSERT_TRUE(pref);
  EXPECT_EQ(pref->value, "light");
  EXPECT_EQ(pref->expires, std::nullopt);
  EXPECT_EQ(pref->http_only, false);
  EXPECT_EQ(pref->same_site, SameSite::None);

  ASSERT_TRUE(window->delete_cookie(*session));
  read = window->cookies();
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(named(*read, "session"));
  EXPECT_TRUE(named(*read, "pref"));

  ASSERT_TRUE(window->clear_browsing_data());
  read = window->cookies();
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->empty());
}

TEST_F(Contract, CookieChangesAreReported) {
  if (!backend().has_web_view()) GTEST_SKIP() << "this backend has no web engine";
  Seen seen;
  auto changes = std::make_shared<std::atomic<int>>(0);
  auto window = open_loaded(blank_page(), seen, [changes](WebViewWindowOptions& o) {
    o.handlers.cookies_changed = [changes](App&, Window&) { ++*changes; };
  });
  ASSERT_TRUE(window);
  ASSERT_TRUE(add_cookie(*window, {"added", "1", ".cookies.test", std::nullopt}));
  EXPECT_TRUE(eventually([&] { return changes->load() > 0; }))
      << "adding a cookie through the cookie manager is not reported";

  changes->store(0);
  backend().page_sets_cookie(*platform_, *window);
  EXPECT_TRUE(eventually([&] { return changes->load() > 0; }))
      << "a page setting a cookie is not reported";
  auto read = window->cookies();
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(named(*read, "from-page"));
}

// ---- Downloads. ----

TEST_F(Contract, ADownloadLandsWhereTheHandlerChoseAndItsEndIsReported) {
  if (!backend().has_web_view()) GTEST_SKIP() << "this backend has no web engine";
  const std::string bytes = "contract download\n\x01\x02\x03";
  const std::string url = backend().serve_download("report.bin", bytes);
  const auto chosen = data_.path() / "chosen" / "kept.bin";
  std::filesystem::create_directories(chosen.parent_path());
  Seen seen;
  std::vector<DownloadRequested> asked;
  auto window = open_loaded(blank_page(), seen, [&](WebViewWindowOptions& o) {
    o.handlers.download_requested = [&, chosen](App&, Window&, DownloadRequested& request) {
      std::lock_guard lock(seen.mutex);
      asked.push_back(request);
      request.destination = chosen;
      return true;
    };
  });
  ASSERT_TRUE(window);
  backend().start_download(*platform_, *window, url);
  ASSERT_TRUE(eventually([&] {
    return seen.read([](const Seen& s) { return !s.downloads.empty(); });
  })) << seen.story();
  seen.read([&](const Seen& s) {
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].url, url);
    EXPECT_EQ(asked[0].destination.filename(), "report.bin");
    ASSERT_EQ(s.downloads.size(), 1u);
    EXPECT_EQ(s.downloads[0].url, url);
    EXPECT_TRUE(s.downloads[0].success);
    EXPECT_EQ(s.downloads[0].path, chosen);
  });
  EXPECT_EQ(quillmere::testing::read_text(chosen), bytes);
}

// ---- Tray. ----

TEST_F(Contract, TheTrayMenuIsRebuiltAndItsClicksArrive) {
  if (!backend().drives_tray()) GTEST_SKIP() << "this backend's tray is driven by its own tests";
  backend().start_desktop(*platform_, true);
  std::vector<std::string> clicked;
  std::vector<bool> hosts;
  std::mutex mutex;
  auto tray = make_tray({item("show", "Show"), separator(), item("quit", "Quit")}, &clicked, &hosts,
                        &mutex);
  ASSERT_TRUE(tray) << tray.error();
  using Labels = std::optional<std::vector<std::string>>;
  EXPECT_TRUE(eventually([&] {
    return backend().menu_labels(*platform_, "contract-tray") == Labels({{"Show", "---", "Quit"}});
  }));
  ASSERT_TRUE(on_main([&] {
    MenuItem check = item("minimised", "Start Minimised");
    check.kind = MenuItem::Kind::Check;
    check.checked = true;
    return (*tray)->set_menu({item("refresh", "Refresh"), check, item("quit", "Quit")});
  }));
  ASSERT_TRUE(eventually([&] {
    return backend().menu_labels(*platform_, "contract-tray") ==
           Labels({{"Refresh", "Start Minimised", "Quit"}});
  }));
  backend().click_menu_item(*platform_, "contract-tray", "refresh", "Refresh");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return !clicked.empty();
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(clicked, std::vector<std::string>{"refresh"});
}

TEST_F(Contract, TheTrayFollowsTheDesktopsTrayHost) {
  if (!backend().drives_tray()) GTEST_SKIP() << "this backend's tray is driven by its own tests";
  for (const bool watcher : {true, false}) {
    SCOPED_TRACE(watcher ? "with a tray watcher" : "without a tray watcher");
    if (!watcher) {
      stop();
      start();
    }
    backend().start_desktop(*platform_, watcher);
    std::vector<std::string> clicked;
    std::vector<bool> hosts;
    std::mutex mutex;
    auto tray = make_tray({item("show", "Show")}, &clicked, &hosts, &mutex);
    ASSERT_TRUE(tray) << tray.error();
    EXPECT_TRUE(eventually([&] {
      return on_main([&] { return (*tray)->host_present(); }) == std::optional<bool>(watcher);
    }));
    if (!watcher) {
      // A panel comes later: the tray learns of it.
      if (!backend().bring_tray_host(*platform_, "contract-tray")) continue;
      EXPECT_TRUE(eventually([&] {
        return on_main([&] { return (*tray)->host_present(); }) == std::optional<bool>(true);
      }));
    }
    // What the handler heard last is what the tray says (a tray that knew from the start may
    // have had nothing to report).
    const bool present = on_main([&] { return *(*tray)->host_present(); });
    std::lock_guard lock(mutex);
    if (!watcher) {
      ASSERT_FALSE(hosts.empty());
    }
    if (!hosts.empty()) {
      EXPECT_EQ(hosts.back(), present);
    }
  }
}

// ---- Single instance. ----

TEST_F(Contract, ALaterStartHandsItsArgumentsAndFolderToTheRunningOne) {
  const std::string identifier = "com.quillmere.contract." + std::to_string(::getpid());
  std::mutex mutex;
  std::vector<SecondStart> starts;
  auto role = on_main([&] {
    return platform_->claim_single_instance(identifier, {"contract"}, [&](SecondStart start) {
      std::lock_guard lock(mutex);
      starts.push_back(std::move(start));
    });
  });
  ASSERT_TRUE(role) << role.error();
  ASSERT_EQ(*role, InstanceRole::First);
  const auto folder = std::filesystem::canonical(data_.path());
  const std::vector<std::string> args = {"contract", "two words", "--start-minimised"};
  auto second = backend().start_again(identifier, args, folder);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, InstanceRole::HandedOver);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return !starts.empty();
  }));
  std::lock_guard lock(mutex);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, args);
  EXPECT_EQ(starts[0].cwd, folder.string());
}

// ---- What the desktop gives a window. ----

TEST_F(Contract, WindowBoundsZoomAndMonitors) {
  Seen seen;
  auto window = open_window(blank_page(), seen);
  ASSERT_TRUE(window);
  const WindowBounds wanted{120, 90, 520, 380};
  ASSERT_TRUE(on_main([&] { return window->set_normal_bounds(wanted); }));
  EXPECT_TRUE(eventually(
      [&] { return on_main([&] { return window->normal_bounds(); }) == Bounds(wanted); }));

  auto monitors = on_main([&] { return window->monitors(); });
  ASSERT_TRUE(monitors) << monitors.error();
  ASSERT_FALSE(monitors->empty());
  for (const auto& m : *monitors) {
    EXPECT_GT(m.area.width, 0);
    EXPECT_GT(m.area.height, 0);
  }

  if (!backend().has_web_view()) return;
  ASSERT_TRUE(on_main([&] { return window->set_zoom(1.5); }));
  EXPECT_EQ(on_main([&] { return window->zoom(); }), Level(1.5));
}

TEST_F(Contract, TheFindBarAndThePrintDialogOpen) {
  if (!backend().has_web_view()) GTEST_SKIP() << "this backend has no web engine";
  const std::string page = backend().serve("/text.html", "<!doctype html><p>some text to find");
  Seen seen;
  auto window = open_loaded(page, seen);
  ASSERT_TRUE(window);
  // An engine that opens its find bar only on its own Ctrl+F leaves this half to the keyboard's
  // tests of the core.
  if (backend().opens_find_bar_on_call()) {
    ASSERT_FALSE(backend().find_bar_open(*platform_, *window));
    ASSERT_TRUE(on_main([&] { return window->show_find_bar(); }));
    EXPECT_TRUE(eventually([&] { return backend().find_bar_open(*platform_, *window); }));
  }

  ASSERT_TRUE(on_main([&] { return window->print_page(); }));
  ASSERT_TRUE(eventually([&] { return backend().print_dialog_open(*platform_); }));
  backend().close_print_dialog(*platform_);
  EXPECT_TRUE(eventually([&] { return !backend().print_dialog_open(*platform_); }));
  // The loop goes on once the dialog is answered.
  EXPECT_TRUE(on_main([&] { return window->is_visible(); }));
}

TEST_F(Contract, APageAskingForNotificationsGetsTheHandlersAnswer) {
  if (!backend().has_web_view()) GTEST_SKIP() << "this backend has no web engine";
  for (const bool grant : {true, false}) {
    SCOPED_TRACE(grant ? "granted" : "refused");
    const std::string page = backend().serve("/ask.html", "<!doctype html><title>ask</title>");
    Seen seen;
    auto window = open_loaded(page, seen, [&](WebViewWindowOptions& o) {
      o.handlers.permission = [&seen, grant](App&, Window&, const PermissionRequest& request) {
        std::lock_guard lock(seen.mutex);
        seen.permissions.push_back(request.kind);
        return grant;
      };
    });
    ASSERT_TRUE(window);
    backend().ask_notification_permission(*platform_, *window);
    ASSERT_TRUE(eventually([&] { return seen.message_starting("permission:").has_value(); }));
    EXPECT_EQ(seen.message_starting("permission:")->text,
              grant ? "permission:granted" : "permission:denied");
    seen.read([](const Seen& s) {
      EXPECT_EQ(s.permissions, std::vector<PermissionKind>{PermissionKind::Notifications});
      return 0;
    });
    ASSERT_TRUE(on_main([&] { return window->destroy(); }));
  }
}

TEST_F(Contract, TheNetworkMonitorsReportsReachTheApp) {
  std::mutex mutex;
  std::vector<std::string> heard;
  app_->listen("network:changed", [&](const std::string& payload) {
    std::lock_guard lock(mutex);
    heard.push_back(payload);
  });
  if (!backend().report_network(*platform_, false)) {
    GTEST_SKIP() << "this backend's network monitor cannot be switched by a test";
  }
  ASSERT_TRUE(backend().report_network(*platform_, true));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return heard.size() == 2;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(heard, (std::vector<std::string>{"false", "true"}));
}

TEST_F(Contract, AClickOnAPagesNotificationReachesItsWindow) {
  if (!backend().has_web_view()) GTEST_SKIP() << "this backend has no web engine";
  backend().start_desktop(*platform_, true);
  const std::string page = backend().serve("/notify.html", "<!doctype html><title>notify</title>");
  Seen seen;
  auto window = open_loaded(page, seen, [&](WebViewWindowOptions& o) {
    o.notification_origins = {backend().url_of("")};
  });
  ASSERT_TRUE(window);
  if (!backend().click_page_notification(*platform_, *window)) {
    GTEST_SKIP() << "this backend cannot show and click a page's notification";
  }
  ASSERT_TRUE(eventually(
      [&] { return seen.read([](const Seen& s) { return s.notification_clicks; }) > 0; }));
}

}  // namespace
}  // namespace quillmere::contract
