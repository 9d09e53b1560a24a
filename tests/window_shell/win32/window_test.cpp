// The Win32 platform and window with real windows (under wine and an X server in the tests' runs):
// the loop and its queue, the window's states, opacity, frame, keys and close, and restart's
// command line.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "../../support/main_call.hpp"
#include "desktop_platform.hpp"
#include "sys_strings.hpp"
#include "webview2_standin.h"
#include "webview_window.hpp"
#include "window_shell/app.hpp"

namespace quillmere::shell::win32 {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or `limit` has passed; whether it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// An application object for the handlers' first argument; its own platform never runs.
std::shared_ptr<App> handler_app() {
  static const std::vector<std::uint8_t> nothing;
  Context context;
  context.identifier = "com.quillmere.window-test";
  context.product_name = "Window Test";
  context.entry_page = "index.html";
  context.assets = {{"/index.html", "text/html", nothing}};
  context.window = {"main", "index.html", "Window Test", 640, 480};
  auto built = Builder{}.build(std::make_unique<DesktopPlatform>(), context, {});
  return built ? *built : nullptr;
}

// A platform whose loop runs on a thread of the test's, which is its main thread.
class Loop {
 public:
  Loop() {
    app_ = handler_app();
    PlatformHooks hooks;
    hooks.app = app_.get();
    hooks.ready = [this] { ready_ = true; };
    hooks.exit_requested = [this](int code) {
      std::lock_guard lock(mutex_);
      exit_requests_.push_back(code);
    };
    hooks.window_event = [this](WindowEvent& event) {
      std::lock_guard lock(mutex_);
      if (event.kind == WindowEventKind::CloseRequested && keep_on_close_) event.prevent_close();
      events_.push_back(event);
    };
    thread_ = std::thread([this, hooks] { code_ = platform_.run(hooks); });
    EXPECT_TRUE(eventually([&] { return ready_.load(); })) << "the loop never became ready";
  }
  ~Loop() {
    if (thread_.joinable()) {
      platform_.post([this] {
        platform_.clean_up();
        platform_.quit(0);
      });
      thread_.join();
    }
  }

  // Runs `fn` on the loop's thread and waits for its result.
  template <class F>
  auto on_main(F fn) -> decltype(fn()) {
    return quillmere::testing::main_call(platform_, std::move(fn));
  }
  // The code run() returned, once the loop has ended.
  int join() {
    thread_.join();
    return code_;
  }

  std::shared_ptr<WebViewWindow> open(bool visible = true, WebViewHandlers handlers = {}) {
    WebViewWindowOptions options;
    options.label = "window-" + std::to_string(++made_);
    options.url = "https://pages.test/";
    options.title = "Window Test";
    options.width = 640;
    options.height = 480;
    options.visible = visible;
    options.decorations = false;
    options.handlers = std::move(handlers);
    auto window = on_main([&] { return platform_.create_webview_window(options); });
    if (!window) {
      ADD_FAILURE() << "create_webview_window: " << window.error();
      return nullptr;
    }
    return std::static_pointer_cast<WebViewWindow>(*window);
  }

  std::vector<WindowEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int count(WindowEventKind kind) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::ranges::count(events_, kind, &WindowEvent::kind));
  }
  std::vector<int> exit_requests() {
    std::lock_guard lock(mutex_);
    return exit_requests_;
  }
  void keep_on_close(bool keep) {
    std::lock_guard lock(mutex_);
    keep_on_close_ = keep;
  }

  DesktopPlatform platform_;

 private:
  std::shared_ptr<App> app_;
  std::thread thread_;
  std::atomic<bool> ready_{false};
  int code_ = -1;
  int made_ = 0;
  std::mutex mutex_;
  std::vector<WindowEvent> events_;
  std::vector<int> exit_requests_;
  bool keep_on_close_ = false;
};

HWND hwnd_of(Window& window) {
  return static_cast<HWND>(window.native_handle());
}

// ---- The loop and its queue. ----

TEST(Win32Loop, PostsFromOtherThreadsRunOnTheMainThreadInTheirOrder) {
  Loop loop;
  constexpr int kThreads = 4, kEach = 400;
  std::mutex mutex;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> off_main{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(loop.platform_.post([&, t, i] {
          if (!loop.platform_.is_main_thread()) ++off_main;
          std::lock_guard lock(mutex);
          seen[t].push_back(i);
        }));
      }
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return std::ranges::all_of(seen, [](const auto& s) { return s.size() == kEach; });
  }));
  EXPECT_EQ(off_main, 0);
  for (const auto& s : seen) EXPECT_TRUE(std::ranges::is_sorted(s));
}

// The thread's message queue is full (Windows takes 10,000 posted messages): the wake-up message
// cannot be posted, yet every task still runs.
TEST(Win32Loop, TasksPostedWhileTheMessageQueueIsFullAreNotLost) {
  Loop loop;
  std::promise<void> filled;
  std::promise<void> release;
  std::atomic<bool> queue_was_full{false};
  ASSERT_TRUE(loop.platform_.post([&] {
    for (int i = 0; i < 20000; ++i) {
      if (!PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0)) {
        queue_was_full = true;
        break;
      }
    }
    filled.set_value();
    release.get_future().wait();
  }));
  filled.get_future().wait();
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(loop.platform_.post([&] { ++ran; }));
  release.set_value();
  EXPECT_TRUE(eventually([&] { return ran.load() == 50; })) << ran.load() << " of 50 ran";
  if (!queue_was_full) std::cerr << "note: this system's message queue never filled up\n";
}

TEST(Win32Loop, DelayedTasksWaitWithoutBlockingAndNeverRunAfterTheLoopEnds) {
  Loop loop;
  const auto asked = std::chrono::steady_clock::now();
  std::atomic<bool> delayed_ran{false}, late_ran{false};
  std::atomic<std::chrono::steady_clock::time_point::rep> ran_at{0};
  std::thread([&] {
    ASSERT_TRUE(loop.platform_.post_after(300ms, [&] {
      ran_at = std::chrono::steady_clock::now().time_since_epoch().count();
      delayed_ran = loop.platform_.is_main_thread();
    }));
    // Due long after the loop ends.
    ASSERT_TRUE(loop.platform_.post_after(60s, [&] { late_ran = true; }));
  }).join();
  // The loop goes on meanwhile: a plain post overtakes the delayed one.
  std::atomic<bool> overtook{false};
  ASSERT_TRUE(loop.platform_.post([&] { overtook = ran_at.load() == 0; }));
  ASSERT_TRUE(eventually([&] { return delayed_ran.load(); }));
  EXPECT_TRUE(overtook);
  const auto waited =
      std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ran_at.load())) -
      asked;
  EXPECT_GE(waited, 300ms);

  ASSERT_TRUE(loop.platform_.post([&] { loop.platform_.quit(7); }));
  EXPECT_EQ(loop.join(), 7);
  EXPECT_FALSE(loop.platform_.post([] {}));
  EXPECT_FALSE(loop.platform_.post_after(0ms, [] {}));
  EXPECT_FALSE(late_ran);
}

TEST(Win32Loop, ATaskThatQuitsKeepsTheRestFromRunning) {
  Loop loop;
  std::atomic<bool> after{false};
  std::promise<void> go;
  // Both are queued before either runs.
  ASSERT_TRUE(loop.platform_.post([&] { go.get_future().wait(); }));
  ASSERT_TRUE(loop.platform_.post([&] { loop.platform_.quit(3); }));
  ASSERT_TRUE(loop.platform_.post([&] { after = true; }));
  go.set_value();
  EXPECT_EQ(loop.join(), 3);
  EXPECT_FALSE(after);
}

// ---- The window. ----

TEST(Win32Window, ShowHideMinimiseMaximiseAndRestore) {
  Loop loop;
  auto window = loop.open(false);
  ASSERT_TRUE(window);
  HWND hwnd = loop.on_main([&] { return hwnd_of(*window); });
  ASSERT_TRUE(hwnd);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION, 0) << "the window has a caption";
  EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_POPUP, 0);

  using Flag = std::expected<bool, std::string>;
  struct Step {
    const char* name;
    std::function<Status()> run;
    bool visible, minimized, maximized;
  };
  const std::vector<Step> steps = {
      {"show", [&] { return window->show(); }, true, false, false},
      {"maximize", [&] { return window->maximize(); }, true, false, true},
      {"unmaximize", [&] { return window->unmaximize(); }, true, false, false},
      {"minimize", [&] { return window->minimize(); }, true, true, false},
      {"unminimize", [&] { return window->unminimize(); }, true, false, false},
      {"hide", [&] { return window->hide(); }, false, false, false},
      {"set_focus", [&] { return window->set_focus(); }, true, false, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(loop.on_main(step.run));
    EXPECT_TRUE(eventually([&] {
      return loop.on_main([&] {
        return window->is_visible() == Flag(step.visible) &&
               window->is_minimized() == Flag(step.minimized) &&
               window->is_maximized() == Flag(step.maximized);
      });
    }));
    // What the contract reports is what Windows says.
    EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, step.visible);
    EXPECT_EQ(IsIconic(hwnd) != FALSE, step.minimized);
    EXPECT_EQ(IsZoomed(hwnd) != FALSE, step.maximized);
  }

  // A double-click on the painted bar, as the web view's drag region reports it.
  loop.on_main([&] { window->toggle_maximized(); });
  EXPECT_TRUE(IsZoomed(hwnd));
  loop.on_main([&] { window->toggle_maximized(); });
  EXPECT_FALSE(IsZoomed(hwnd));

  ASSERT_TRUE(loop.on_main([&] { return window->set_always_on_top(true); }));
  EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  ASSERT_TRUE(loop.on_main([&] { return window->set_always_on_top(false); }));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

// The X window wine made for `hwnd`, or nothing on a real Windows.
std::optional<std::uintptr_t> x11_window(HWND hwnd) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return std::nullopt;
  return reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, L"__wine_x11_whole_window"));
}

// What xprop, run as the host's own program, says of an X window's property.
std::string x11_property(std::uintptr_t x_window, const char* property) {
  const std::string file = "/tmp/quillmere-xprop-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(GetTickCount64()) + ".txt";
  std::ostringstream command;
  command << "/bin/sh -c \"xprop -id " << x_window << " " << property << " > " << file
          << ".part 2>&1; mv " << file << ".part " << file << "\"";
  std::wstring line = to_wide(command.str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return "CreateProcessW failed: " + std::to_string(GetLastError());
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::wstring windows_path = L"Z:" + to_wide(file);
  std::ranges::replace(windows_path, L'/', L'\\');
  std::string text;
  eventually([&] {
    std::ifstream in{std::filesystem::path(windows_path)};
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return true;
  });
  DeleteFileW(windows_path.c_str());
  return text;
}

TEST(Win32Window, OpacityIsTheLayeredWindowsAlphaAndOpaqueDropsTheLayeredStyle) {
  Loop loop;
  auto window = loop.open();
  ASSERT_TRUE(window);
  HWND hwnd = loop.on_main([&] { return hwnd_of(*window); });
  const auto x_window = x11_window(hwnd);

  ASSERT_TRUE(loop.on_main([&] { return window->set_opacity(128); }));
  ASSERT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 128);
  EXPECT_NE(flags & LWA_ALPHA, 0u);
  if (x_window) {
    // The X server's side: the compositor's opacity, 128 * 0x01010101.
    EXPECT_TRUE(eventually([&] {
      return x11_property(*x_window, "_NET_WM_WINDOW_OPACITY").find("2155905152") !=
             std::string::npos;
    })) << x11_property(*x_window, "_NET_WM_WINDOW_OPACITY");
  }

  ASSERT_TRUE(loop.on_main([&] { return window->set_opacity(255); }));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  if (x_window) {
    EXPECT_TRUE(eventually([&] {
      return x11_property(*x_window, "_NET_WM_WINDOW_OPACITY").find("not found") !=
             std::string::npos;
    })) << x11_property(*x_window, "_NET_WM_WINDOW_OPACITY");
  }
}

TEST(Win32Window, ACloseRequestCanBePreventedAndOtherwiseDestroysTheWindow) {
  Loop loop;
  auto window = loop.open();
  ASSERT_TRUE(window);
  HWND hwnd = loop.on_main([&] { return hwnd_of(*window); });

  loop.keep_on_close(true);
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(loop.count(WindowEventKind::CloseRequested), 1);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(loop.on_main([&] { return window->is_visible(); }),
            (std::expected<bool, std::string>(true)));

  loop.keep_on_close(false);
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(loop.count(WindowEventKind::CloseRequested), 2);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(loop.count(WindowEventKind::Destroyed), 1);
  // The last window went: the desktop's way of asking the program to end.
  EXPECT_EQ(loop.exit_requests(), std::vector<int>{0});
  auto refused = loop.on_main([&] { return window->show(); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "window destroyed");
}

TEST(Win32Window, BoundsFocusAndTheirEvents) {
  Loop loop;
  auto window = loop.open(false);
  ASSERT_TRUE(window);
  HWND hwnd = loop.on_main([&] { return hwnd_of(*window); });
  const WindowBounds wanted{120, 90, 520, 380};
  ASSERT_TRUE(loop.on_main([&] { return window->set_normal_bounds(wanted); }));
  ASSERT_TRUE(loop.on_main([&] { return window->show(); }));
  EXPECT_EQ(loop.on_main([&] { return window->normal_bounds(); }),
            (std::expected<WindowBounds, std::string>(wanted)));
  RECT rect;
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.left, 120);
  EXPECT_EQ(rect.right - rect.left, 520);
  // Being shown where it was put is no change of the user's.
  EXPECT_EQ(loop.count(WindowEventKind::BoundsChanged), 0);
  EXPECT_TRUE(eventually([&] { return loop.count(WindowEventKind::Focused) > 0; }));

  // The user drags the window elsewhere, then maximises it: each is news.
  SetWindowPos(hwnd, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(loop.count(WindowEventKind::BoundsChanged), 1);
  ASSERT_TRUE(loop.on_main([&] { return window->maximize(); }));
  EXPECT_EQ(loop.count(WindowEventKind::BoundsChanged), 2);
  // Where it returns to is where the user left it.
  EXPECT_EQ(loop.on_main([&] { return window->normal_bounds(); }),
            (std::expected<WindowBounds, std::string>(WindowBounds{200, 150, 520, 380})));

  // Too small a size is raised to the minimum.
  ASSERT_TRUE(loop.on_main([&] { return window->unmaximize(); }));
  ASSERT_TRUE(loop.on_main([&] { return window->set_normal_bounds({0, 0, 10, 10}); }));
  GetWindowRect(hwnd, &rect);
  EXPECT_GE(rect.right - rect.left, 100);
  EXPECT_GE(rect.bottom - rect.top, 100);

  auto monitors = loop.on_main([&] { return window->monitors(); });
  ASSERT_TRUE(monitors) << monitors.error();
  ASSERT_FALSE(monitors->empty());
  EXPECT_TRUE(std::ranges::any_of(*monitors, &MonitorArea::primary));
}

TEST(Win32Window, ItsEdgesResizeAndTheRestIsThePages) {
  Loop loop;
  auto window = loop.open(false);
  ASSERT_TRUE(window);
  HWND hwnd = loop.on_main([&] { return hwnd_of(*window); });
  ASSERT_TRUE(loop.on_main([&] { return window->set_normal_bounds({100, 100, 400, 300}); }));
  ASSERT_TRUE(loop.on_main([&] { return window->show(); }));
  struct Case {
    int x, y;
    LRESULT hit;
  };
  const std::vector<Case> cases = {
      {200, 150, HTCLIENT}, {2, 150, HTLEFT},       {397, 150, HTRIGHT}, {200, 1, HTTOP},
      {200, 298, HTBOTTOM}, {2, 2, HTTOPLEFT},      {10, 3, HTTOPLEFT},  {397, 297, HTBOTTOMRIGHT},
      {390, 2, HTTOPRIGHT}, {3, 290, HTBOTTOMLEFT}, {7, 150, HTCLIENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const LPARAM at = MAKELPARAM(100 + c.x, 100 + c.y);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, at), c.hit);
    // The web view over the rim hands the edge to the window.
    EXPECT_EQ(SendMessageW(window->view(), WM_NCHITTEST, 0, at) == HTTRANSPARENT,
              c.hit != HTCLIENT);
  }
  // Maximised, nothing is left to resize.
  ASSERT_TRUE(loop.on_main([&] { return window->maximize(); }));
  RECT rect;
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(rect.left + 2, rect.top + 100)),
            HTCLIENT);
}

TEST(Win32Window, KeysThePageLeavesReachTheKeyHandler) {
  Loop loop;
  std::mutex mutex;
  std::vector<KeyPress> keys;
  WebViewHandlers handlers;
  handlers.key_press = [&](App&, Window&, const KeyPress& key) {
    std::lock_guard lock(mutex);
    keys.push_back(key);
    return key.key != "x";  // acted on everything but "x"
  };
  auto window = loop.open(true, handlers);
  ASSERT_TRUE(window);
  HWND view = window->view();
  struct Case {
    WPARAM key;
    LPARAM flags;
    const char* name;
    bool keypad;
  };
  const std::vector<Case> cases = {
      {VK_F5, 0, "F5", false},
      {'R', 0, "r", false},
      {VK_F11, 0, "F11", false},
      {VK_ESCAPE, 0, "Escape", false},
      {VK_NUMPAD0, 0, "0", true},
      {VK_ADD, 0, "+", true},
      {VK_RETURN, 1 << 24, "Enter", true},
      {VK_RETURN, 0, "Enter", false},
      {VK_LEFT, 1 << 24, "Left", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex);
      keys.clear();
    }
    EXPECT_EQ(SendMessageW(view, WM_KEYDOWN, c.key, c.flags | 1), 0);
    std::lock_guard lock(mutex);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, c.name);
    EXPECT_EQ(keys[0].keypad, c.keypad);
  }
  // Alt held: a system key, as Windows sends Alt+Left.
  SendMessageW(view, WM_SYSKEYDOWN, VK_LEFT, (1 << 29) | (1 << 24) | 1);
  // The mouse's back button.
  SendMessageW(view, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), 0);
  std::lock_guard lock(mutex);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1].key, "Left");
  EXPECT_TRUE(keys[1].alt);
  EXPECT_EQ(keys[2].key, "BrowserBack");
}

TEST(Win32Window, TheWebViewsHostPaintsTheBackgroundAndTheEngineGetsItToo) {
  Loop loop;
  auto window = loop.open();
  ASSERT_TRUE(window);
  ASSERT_TRUE(loop.on_main([&] { return window->set_background_color({200, 30, 40, 255}); }));
  // The rim the engine leaves to the host, for the frameless window's resize band.
  const COLORREF painted = loop.on_main([&] {
    UpdateWindow(window->view());
    HDC dc = GetDC(window->view());
    const COLORREF colour = GetPixel(dc, 2, 50);
    ReleaseDC(window->view(), dc);
    return colour;
  });
  EXPECT_EQ(painted, RGB(200, 30, 40));
  // Once the engine is there it has the colour as its own background (alpha first).
  EXPECT_TRUE(eventually([&] {
    return loop.on_main([] {
      const int count = standin_call_count("ICoreWebView2Controller2::put_DefaultBackgroundColor");
      return count > 0 &&
             standin_control::argument("ICoreWebView2Controller2::put_DefaultBackgroundColor",
                                       count - 1) == "255,200,30,40";
    });
  })) << standin_control::calls();
}

TEST(Win32Window, CleanUpClosesWindowsWithoutEvents) {
  Loop loop;
  auto window = loop.open();
  ASSERT_TRUE(window);
  HWND hwnd = loop.on_main([&] { return hwnd_of(*window); });
  loop.on_main([&] { loop.platform_.clean_up(); });
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(loop.count(WindowEventKind::Destroyed), 0);
  EXPECT_TRUE(loop.exit_requests().empty());
}

// ---- Restart's command line. ----

TEST(Win32Restart, TheCommandLineSplitsBackIntoTheSameArguments) {
  struct Case {
    std::vector<std::string> args;
    std::wstring line;
  };
  const std::vector<Case> cases = {
      {{"C:\\Program Files\\Quillmere\\quillmere.exe"},
       L"\"C:\\Program Files\\Quillmere\\quillmere.exe\""},
      {{"q.exe", "--start-minimised"}, L"q.exe --start-minimised"},
      {{"q.exe", ""}, L"q.exe \"\""},
      {{"q.exe", "two words"}, L"q.exe \"two words\""},
      {{"q.exe", "say \"hi\""}, L"q.exe \"say \\\"hi\\\"\""},
      // Backslashes are literal, except before a quote, the closing one included.
      {{"q.exe", "C:\\dir\\"}, L"q.exe C:\\dir\\"},
      {{"q.exe", "C:\\my dir\\"}, L"q.exe \"C:\\my dir\\\\\""},
      {{"q.exe", "a\\\"b"}, L"q.exe \"a\\\\\\\"b\""},
      {{"q.exe", "tab\there"}, L"q.exe \"tab\there\""},
      {{"q.exe", "wörter", "日本"}, L"q.exe w\u00f6rter \u65e5\u672c"},
  };
  for (const auto& c : cases) {
    const std::wstring line = windows_command_line(c.args);
    EXPECT_EQ(line, c.line) << to_utf8(line);
    // What the new process's runtime makes of it.
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_TRUE(split);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i) back.push_back(to_utf8(split[i]));
    LocalFree(split);
    EXPECT_EQ(back, c.args) << to_utf8(line);
  }
}

}  // namespace
}  // namespace quillmere::shell::win32
