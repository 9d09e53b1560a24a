// The Windows web view on WebView2, against the runtime stand-in (WebView2Loader.dll beside this
// executable) under wine: its start and the runtime that is missing, navigations, new windows,
// downloads, our own pages, page messages, keys and permissions, the cookie calls and the end of
// the window without anything of the engine's left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "../../support/main_call.hpp"
#include "desktop_platform.hpp"
#include "webview2_standin.h"
#include "webview_window.hpp"
#include "window_shell/app.hpp"

namespace quillmere::shell::win32 {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// This process's message box of that title: the cases run side by side, each showing its own.
HWND own_message_box(const wchar_t* title) {
  struct Search {
    const wchar_t* title;
    HWND found = nullptr;
  } search{title};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[64] = {}, caption[256] = {};
        GetClassNameW(window, name, 64);
        GetWindowTextW(window, caption, 256);
        if (process != GetCurrentProcessId() || std::wstring(name) != L"#32770" ||
            std::wstring(caption) != s.title) {
          return TRUE;
        }
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The primary mouse button goes down or up as the user's would.
void press_primary_button(bool down) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON);
  input.mi.dwFlags = down ? (swapped ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN)
                          : (swapped ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
  SendInput(1, &input, sizeof input);
}

constexpr char kIndexBody[] = "<!doctype html><title>start</title>";

// Polls `done` until it holds or `limit` has passed (a guard: a completion that never comes must
// fail the test, not hang it); whether it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

std::shared_ptr<App> handler_app() {
  static const std::vector<std::uint8_t> nothing;
  Context context;
  context.identifier = "com.quillmere.webview-test";
  context.product_name = "WebView Test";
  context.entry_page = "index.html";
  context.assets = {{"/index.html", "text/html", nothing}};
  context.window = {"main", "index.html", "WebView Test", 640, 480};
  auto built = Builder{}.build(std::make_unique<DesktopPlatform>(), context, {});
  return built ? *built : nullptr;
}

// What the handlers heard, from the main thread.
struct Heard {
  std::mutex mutex;
  std::vector<std::string> loads;  // "started <url>", "finished <url>"
  std::vector<NavigationAction> navigations, new_windows;
  std::vector<std::string> main_frame;
  std::vector<LoadFailure> failures;
  std::vector<PageMessage> messages;
  std::vector<DownloadFinished> downloads;
  std::vector<KeyPress> keys;
  std::vector<PermissionRequest> permissions;
  int cookie_changes = 0;

  template <class F>
  auto with(F f) {
    std::lock_guard lock(mutex);
    return f();
  }
};

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = handler_app();
    context_.product_name = "WebView Test";
    PlatformHooks hooks;
    hooks.app = app_.get();
    hooks.context = &context_;
    hooks.ready = [this] { ready_ = true; };
    hooks.serve_asset = [](std::string_view path) -> std::expected<AssetResponse, std::string> {
      if (path == "/index.html") return AssetResponse{"text/html", kIndexBody};
      return fail("no asset " + std::string(path));
    };
    thread_ = std::thread([this, hooks] { platform_.run(hooks); });
    ASSERT_TRUE(eventually([&] { return ready_.load(); })) << "the loop never became ready";
    on_main([] { standin_reset(); });
    folder_ = fs::temp_directory_path() /
              ("quillmere-webview-test-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    platform_.post([this] {
      platform_.clean_up();
      platform_.quit(0);
    });
    thread_.join();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  template <class F>
  auto on_main(F fn) -> decltype(fn()) {
    return quillmere::testing::main_call(platform_, std::move(fn));
  }

  WebViewWindowOptions options() {
    WebViewWindowOptions options;
    options.label = "main";
    options.url = "quillmere://localhost/index.html";
    options.title = "WebView Test";
    options.width = 640;
    options.height = 480;
    options.visible = true;
    options.decorations = false;
    options.data_directory = folder_ / "webview";
    options.user_agent = "Quillmere Test Agent";
    auto& h = options.handlers;
    h.page_load = [this](App&, Window&, const PageLoad& load) {
      heard_.with([&] {
        heard_.loads.push_back((load.kind == PageLoadKind::Started ? "started " : "finished ") +
                               load.url);
      });
    };
    h.navigation = [this](App&, Window&, const NavigationAction& action) {
      return heard_.with([&] {
        heard_.navigations.push_back(action);
        return action.url.find("/__icloud_win_chrome__/") == std::string::npos;
      });
    };
    h.main_frame_navigation = [this](App&, Window&, const std::string& url) {
      heard_.with([&] { heard_.main_frame.push_back(url); });
    };
    h.load_failed = [this](App&, Window&, const LoadFailure& failure) {
      heard_.with([&] { heard_.failures.push_back(failure); });
    };
    h.new_window = [this](App&, Window&, const NavigationAction& action) {
      heard_.with([&] { heard_.new_windows.push_back(action); });
    };
    h.page_message = [this](App&, Window&, const PageMessage& message) {
      heard_.with([&] { heard_.messages.push_back(message); });
    };
    h.download_requested = [this](App&, Window&, DownloadRequested& request) {
      request.destination = folder_ / ("saved-" + request.destination.filename().string());
      return request.url.find("refused") == std::string::npos;
    };
    h.download_finished = [this](App&, Window&, const DownloadFinished& finished) {
      heard_.with([&] { heard_.downloads.push_back(finished); });
    };
    h.key_press = [this](App&, Window& window, const KeyPress& key) {
      heard_.with([&] { heard_.keys.push_back(key); });
      // The find bar is the engine's own, which its own key opens.
      if (key.key == "f") return window.show_find_bar().has_value();
      return key.key == "F5";
    };
    h.permission = [this](App&, Window&, const PermissionRequest& request) {
      return heard_.with([&] {
        heard_.permissions.push_back(request);
        return request.kind == PermissionKind::Geolocation;
      });
    };
    h.cookies_changed = [this](App&, Window&) { heard_.with([&] { ++heard_.cookie_changes; }); };
    return options;
  }

  std::shared_ptr<WebViewWindow> open(const WebViewWindowOptions& options) {
    auto window = on_main([&] { return platform_.create_webview_window(options); });
    if (!window) {
      ADD_FAILURE() << "create_webview_window: " << window.error();
      return nullptr;
    }
    return std::static_pointer_cast<WebViewWindow>(*window);
  }

  // The window, once its first page has loaded.
  std::shared_ptr<WebViewWindow> open_loaded() {
    auto window = open(options());
    if (!window) return nullptr;
    EXPECT_TRUE(eventually([&] {
      return heard_.with([&] {
        return std::ranges::count(heard_.loads, "finished quillmere://localhost/index.html") > 0;
      });
    })) << standin_control::calls();
    return window;
  }

  // Until the stand-in has nothing left to do.
  void settle() {
    EXPECT_TRUE(eventually([] { return standin_idle() != 0; })) << standin_control::calls();
  }

  int calls(const char* name) {
    return on_main([&] { return standin_call_count(name); });
  }
  std::string argument(const char* name, int index = 0) {
    return on_main([&] { return standin_control::argument(name, index); });
  }

  DesktopPlatform platform_;
  Context context_;
  Heard heard_;
  fs::path folder_;

 private:
  std::shared_ptr<App> app_;
  std::thread thread_;
  std::atomic<bool> ready_{false};
};

TEST_F(WebViewTest, StartsTheEngineInTheWindowWithItsFolderAgentScriptsAndOwnPages) {
  auto made = options();
  made.init_scripts = {{"window.everyFrame = 1;", false}, {"window.mainOnly = 1;", true}};
  made.drag_region_selector = ".bar";
  // Calls made before the engine is there (in the task that made the window) wait for it.
  std::promise<Status> evaluated;
  auto window = on_main([&]() -> std::shared_ptr<WebViewWindow> {
    auto opened = platform_.create_webview_window(made);
    if (!opened) return nullptr;
    if (!(*opened)->eval("1 + 1", [&](Status done) { evaluated.set_value(done); })) return nullptr;
    EXPECT_EQ(standin_call_count("ICoreWebView2::ExecuteScript"), 0);
    return std::static_pointer_cast<WebViewWindow>(*opened);
  });
  ASSERT_TRUE(window);
  ASSERT_TRUE(eventually([&] { return heard_.with([&] { return heard_.loads.size() >= 2; }); }))
      << standin_control::calls();
  EXPECT_TRUE(evaluated.get_future().get());

  EXPECT_EQ(argument("CreateCoreWebView2EnvironmentWithOptions"), (folder_ / "webview").string());
  EXPECT_EQ(argument("ICoreWebView2Settings2::put_UserAgent"), "Quillmere Test Agent");
  // The program shows its own page for a page that could not be loaded.
  EXPECT_EQ(argument("ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled"), "0");
  EXPECT_EQ(calls("ICoreWebView2Settings::put_AreDevToolsEnabled"), 0);
  EXPECT_EQ(calls("ICoreWebView2Settings::put_AreDefaultContextMenusEnabled"), 0);
  // In registration order; the main frame's own kept out of the frames.
  const std::string first = argument("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", 0);
  const std::string second = argument("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", 1);
  EXPECT_EQ(first, "window.everyFrame = 1;");
  EXPECT_NE(second.find("window.top === window"), std::string::npos) << second;
  EXPECT_NE(second.find("window.mainOnly = 1;"), std::string::npos) << second;
  EXPECT_EQ(calls("ICoreWebView2::AddScriptToExecuteOnDocumentCreated"), 4);  // + bridge, drag
  EXPECT_EQ(argument("ICoreWebView2::ExecuteScript"), "1 + 1");

  // Our own pages: served from memory on the https origin, reported on the program's own.
  EXPECT_EQ(argument("ICoreWebView2::AddWebResourceRequestedFilter"),
            "https://quillmere.localhost/* 0");
  EXPECT_EQ(argument("ICoreWebView2::Navigate"), "https://quillmere.localhost/index.html");
  int status = 0;
  EXPECT_EQ(on_main([&] {
              return standin_control::served("https://quillmere.localhost/index.html", &status);
            }),
            kIndexBody);
  EXPECT_EQ(status, 200);
  heard_.with([&] {
    EXPECT_EQ(heard_.loads,
              (std::vector<std::string>{"started quillmere://localhost/index.html",
                                        "finished quillmere://localhost/index.html"}));
  });
  EXPECT_EQ(window->url(), "quillmere://localhost/index.html");

  // The controller fills the client area, short of the frameless window's resize band, and
  // follows the window's size.
  RECT client;
  GetClientRect(window->view(), &client);
  const auto bounds = [&] {
    const int last = calls("ICoreWebView2Controller::put_Bounds") - 1;
    return argument("ICoreWebView2Controller::put_Bounds", last);
  };
  EXPECT_EQ(bounds(),
            "6,6," + std::to_string(client.right - 6) + "," + std::to_string(client.bottom - 6));
  // A move to a monitor of another scale: the system's suggested size, and the engine with it.
  on_main([&] {
    const RECT suggested{100, 100, 900, 700};
    return SendMessageW(static_cast<HWND>(window->native_handle()), WM_DPICHANGED,
                        MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  });
  EXPECT_EQ(bounds(), "6,6,794,594");
  ASSERT_TRUE(on_main([&] { return window->maximize(); }));
  GetClientRect(window->view(), &client);
  EXPECT_EQ(bounds(), "0,0," + std::to_string(client.right) + "," + std::to_string(client.bottom));
}

TEST_F(WebViewTest, WithoutARuntimeTheWindowSaysSoAndEveryPageCallFailsClearly) {
  on_main([] { standin_set_no_runtime(1); });
  ::testing::internal::CaptureStderr();
  auto window = open(options());
  ASSERT_TRUE(window);
  const std::string why =
      "web view: CreateCoreWebView2EnvironmentWithOptions: ERROR_FILE_NOT_FOUND (HRESULT "
      "0x80070002): the WebView2 Runtime is not installed";
  auto navigated = on_main([&] { return window->navigate("https://www.icloud.com/"); });
  ASSERT_FALSE(navigated);
  EXPECT_EQ(navigated.error(), why);
  auto evaluated = on_main([&] { return window->eval("1"); });
  ASSERT_FALSE(evaluated);
  EXPECT_EQ(evaluated.error(), why);
  // The cookie calls wait for the main thread from another one, and hear the same.
  auto cookies = window->cookies();
  ASSERT_FALSE(cookies);
  EXPECT_EQ(cookies.error(), why);
  std::promise<std::string> manager;
  ASSERT_TRUE(window->with_cookie_manager([&](std::expected<CookieManager*, std::string> m) {
    manager.set_value(m ? "a manager" : m.error());
  }));
  EXPECT_EQ(manager.get_future().get(), why);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::ranges::count(log, '\n'), 1) << log;
  EXPECT_NE(log.find("[webview] starting WebView2: CreateCoreWebView2EnvironmentWithOptions"),
            std::string::npos)
      << log;

  // The user is told, in a box of its own that nothing waits for.
  HWND box = nullptr;
  ASSERT_TRUE(eventually([&] {
    box = own_message_box(L"WebView Test");
    return box && IsWindowVisible(box);
  }));
  wchar_t text[1024] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 1024);
  const std::wstring said = text;
  EXPECT_NE(said.find(L"WebView2 Runtime"), std::wstring::npos);
  EXPECT_NE(said.find(L"0x80070002"), std::wstring::npos);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  // The window itself is there all the same.
  EXPECT_TRUE(IsWindow(static_cast<HWND>(on_main([&] { return window->native_handle(); }))));
}

TEST_F(WebViewTest, AControllerThatCannotBeMadeAnswersWhatWaitedForIt) {
  on_main([] {
    standin_fail_completion("ICoreWebView2Environment::CreateCoreWebView2Controller",
                            static_cast<long>(0x80004005));
  });
  // Asked for while the engine is still starting, in the task that made the window.
  std::promise<Status> evaluated;
  auto window = on_main([&]() -> std::shared_ptr<Window> {
    auto made = platform_.create_webview_window(options());
    if (!made) return nullptr;
    if (!(*made)->eval("1", [&](Status done) { evaluated.set_value(done); })) return nullptr;
    return *made;
  });
  ASSERT_TRUE(window);
  const Status done = evaluated.get_future().get();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "web view: creating the WebView2 controller: E_FAIL (HRESULT 0x80004005)");
  auto navigated = on_main([&] { return window->navigate("https://www.icloud.com/"); });
  ASSERT_FALSE(navigated);
  EXPECT_EQ(navigated.error(), done.error());
  heard_.with([&] { EXPECT_TRUE(heard_.loads.empty()); });
  HWND box = nullptr;
  ASSERT_TRUE(eventually([&] { return (box = own_message_box(L"WebView Test")) != nullptr; }));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(WebViewTest, NavigationsAreAskedForAndNewWindowsAlwaysHandled) {
  auto window = open_loaded();
  ASSERT_TRUE(window);
  on_main([] {
    standin_page_navigate("https://www.icloud.com/x/__icloud_win_chrome__/close/extra", 1, 0);
    standin_page_navigate("https://www.icloud.com/notes/", 1, 0);
  });
  settle();
  heard_.with([&] {
    ASSERT_GE(heard_.navigations.size(), 3u);
    const auto& cancelled = heard_.navigations[1];
    EXPECT_EQ(cancelled.url, "https://www.icloud.com/x/__icloud_win_chrome__/close/extra");
    EXPECT_TRUE(cancelled.link_click);
    EXPECT_TRUE(cancelled.user_gesture);
    // The cancelled one starts no page load; the allowed one does, and finishes.
    EXPECT_EQ(heard_.main_frame.back(), "https://www.icloud.com/notes/");
    EXPECT_EQ(heard_.loads.back(), "finished https://www.icloud.com/notes/");
    EXPECT_EQ(
        std::ranges::count(heard_.loads,
                           "started https://www.icloud.com/x/__icloud_win_chrome__/close/extra"),
        0);
  });
  EXPECT_EQ(on_main([] { return standin_control::source(); }), "https://www.icloud.com/notes/");
  EXPECT_EQ(window->url(), "https://www.icloud.com/notes/");

  // A remote page cannot take the window to our own pages.
  const auto asked = heard_.with([&] { return heard_.navigations.size(); });
  on_main([] { standin_page_navigate("https://quillmere.localhost/index.html", 1, 0); });
  settle();
  EXPECT_EQ(heard_.with([&] { return heard_.navigations.size(); }), asked);
  EXPECT_EQ(on_main([] { return standin_control::source(); }), "https://www.icloud.com/notes/");

  // A failed load is reported, with the engine's words.
  on_main([] { standin_fail_url("https://gone.test/", 13); });
  ASSERT_TRUE(on_main([&] { return window->navigate("https://gone.test/"); }));
  settle();
  heard_.with([&] {
    ASSERT_EQ(heard_.failures.size(), 1u);
    EXPECT_EQ(heard_.failures[0].url, "https://gone.test/");
    EXPECT_EQ(heard_.failures[0].kind, LoadFailureKind::NameNotResolved);
    EXPECT_EQ(heard_.failures[0].message, "HOST_NAME_NOT_RESOLVED");
  });

  on_main([] {
    standin_page_new_window("https://appleid.apple.com/auth", "", 1);
    standin_page_new_window("https://help.test/", "help", 0);
  });
  settle();
  heard_.with([&] {
    ASSERT_EQ(heard_.new_windows.size(), 2u);
    EXPECT_EQ(heard_.new_windows[0].url, "https://appleid.apple.com/auth");
    EXPECT_TRUE(heard_.new_windows[0].new_window);
    EXPECT_EQ(heard_.new_windows[0].target, "_blank");
    EXPECT_TRUE(heard_.new_windows[0].user_gesture);
    EXPECT_FALSE(heard_.new_windows[0].link_click);
    EXPECT_EQ(heard_.new_windows[1].target, "help");
  });
  EXPECT_EQ(on_main([] { return standin_new_window_outcome(); }), 1);  // handled, none opened
}

TEST_F(WebViewTest, DownloadsGoWhereTheHandlerSaysAndReportTheirEnd) {
  auto window = open_loaded();
  ASSERT_TRUE(window);
  const std::string data = "%PDF-1.7 report";
  const std::string suggested = (folder_ / "Report.pdf").string();
  on_main([&] {
    standin_page_download("https://www.icloud.com/Report.pdf", suggested.c_str(), "application/pdf",
                          data.data(), static_cast<int>(data.size()), 0);
  });
  ASSERT_TRUE(eventually([&] { return heard_.with([&] { return !heard_.downloads.empty(); }); }))
      << standin_control::calls();
  const fs::path saved = folder_ / "saved-Report.pdf";
  heard_.with([&] {
    EXPECT_EQ(heard_.downloads[0].url, "https://www.icloud.com/Report.pdf");
    EXPECT_TRUE(heard_.downloads[0].success);
    EXPECT_EQ(heard_.downloads[0].path, saved);
  });
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data);
  EXPECT_FALSE(fs::exists(suggested));

  // The same destination again, not reserved by the handler: the file there is left alone.
  on_main([&] {
    standin_page_download("https://www.icloud.com/Report.pdf", suggested.c_str(), "application/pdf",
                          "other", 5, 0);
  });
  ASSERT_TRUE(eventually([&] { return heard_.with([&] { return heard_.downloads.size() > 1; }); }));
  heard_.with([&] { EXPECT_FALSE(heard_.downloads[1].success); });
  std::ifstream again(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), data);

  // One the network broke off, and one the handler refused (which never became a download).
  on_main([&] {
    standin_page_download("https://www.icloud.com/Broken.zip",
                          (folder_ / "Broken.zip").string().c_str(), "application/zip", "x", 1, 2);
    standin_page_download("https://www.icloud.com/refused.zip",
                          (folder_ / "refused.zip").string().c_str(), "application/zip", "x", 1, 0);
  });
  ASSERT_TRUE(eventually([&] { return heard_.with([&] { return heard_.downloads.size() > 2; }); }));
  settle();
  heard_.with([&] {
    ASSERT_EQ(heard_.downloads.size(), 3u);
    EXPECT_EQ(heard_.downloads[2].url, "https://www.icloud.com/Broken.zip");
    EXPECT_FALSE(heard_.downloads[2].success);
  });
  EXPECT_FALSE(fs::exists(folder_ / "saved-refused.zip"));
}

TEST_F(WebViewTest, PageMessagesAreNamedByTheirSenderAndKeysAndPermissionsAnswered) {
  auto window = open_loaded();
  ASSERT_TRUE(window);
  on_main([] {
    standin_page_post_message("https://quillmere.localhost/index.html",
                              R"({"quillmere":"page","text":"{\"cmd\":\"window:hide\"}"})");
    standin_page_post_message("https://www.icloud.com/notes/",
                              R"({"quillmere":"page","text":"hello"})");
    standin_page_post_message("https://www.icloud.com/notes/", "not one of ours");
  });
  settle();
  heard_.with([&] {
    ASSERT_EQ(heard_.messages.size(), 2u);
    EXPECT_EQ(heard_.messages[0].text, R"({"cmd":"window:hide"})");
    EXPECT_EQ(heard_.messages[0].frame_url, "quillmere://localhost/index.html");
    EXPECT_TRUE(heard_.messages[0].main_frame);
    EXPECT_EQ(heard_.messages[1].frame_url, "https://www.icloud.com/notes/");
  });

  // F5 is the handler's; "x" is left to the page.
  on_main([] { standin_page_accelerator_key(0, VK_F5, 1); });
  settle();
  EXPECT_EQ(on_main([] { return standin_accelerator_handled(); }), 1);
  on_main([] { standin_page_accelerator_key(2, 'X', (1 << 29) | 1); });
  settle();
  EXPECT_EQ(on_main([] { return standin_accelerator_handled(); }), 0);
  on_main([] { standin_page_accelerator_key(0, 'F', 1); });
  settle();
  EXPECT_EQ(on_main([] { return standin_accelerator_handled(); }), 0);
  // Elsewhere than in that key, the find bar cannot be opened.
  EXPECT_FALSE(on_main([&] { return window->show_find_bar(); }));
  heard_.with([&] {
    ASSERT_EQ(heard_.keys.size(), 3u);
    EXPECT_EQ(heard_.keys[0].key, "F5");
    EXPECT_EQ(heard_.keys[1].key, "x");
    EXPECT_TRUE(heard_.keys[1].alt);
  });

  on_main([] { standin_page_permission("https://www.icloud.com/notes/", 3, 1); });
  settle();
  EXPECT_EQ(on_main([] { return standin_permission_state(); }), 1);  // allowed
  on_main([] { standin_page_permission("https://www.icloud.com/notes/", 2, 1); });
  settle();
  EXPECT_EQ(on_main([] { return standin_permission_state(); }), 2);  // denied
  heard_.with([&] {
    ASSERT_EQ(heard_.permissions.size(), 2u);
    EXPECT_EQ(heard_.permissions[0].kind, PermissionKind::Geolocation);
    EXPECT_EQ(heard_.permissions[0].page_url, "quillmere://localhost/index.html");
    EXPECT_EQ(heard_.permissions[1].kind, PermissionKind::Camera);
  });

  // The painted bar's double-click, as the drag region's script reports it, counts only while
  // the user presses the button: the page's own scripts can post the same message.
  const auto post_toggle = [] {
    standin_page_post_message("https://www.icloud.com/notes/",
                              R"({"quillmere":"drag","toggle":true})");
  };
  on_main(post_toggle);
  settle();
  EXPECT_EQ(on_main([&] { return window->is_maximized(); }),
            (std::expected<bool, std::string>(false)));
  press_primary_button(true);
  // wine refreshes a thread's view of the buttons only now and then.
  ASSERT_TRUE(
      eventually([&] { return on_main([] { return WebViewWindow::primary_button_held(); }); }));
  on_main(post_toggle);
  settle();
  press_primary_button(false);
  EXPECT_EQ(on_main([&] { return window->is_maximized(); }),
            (std::expected<bool, std::string>(true)));
  // Printing is the page's own print().
  ASSERT_TRUE(on_main([&] { return window->print_page(); }));
  settle();
  const int scripts = calls("ICoreWebView2::ExecuteScript");
  ASSERT_GT(scripts, 0);
  EXPECT_EQ(argument("ICoreWebView2::ExecuteScript", scripts - 1), "window.print();");

  // The page's full screen is the window's.
  on_main([] { standin_page_full_screen(1); });
  settle();
  EXPECT_EQ(on_main([&] { return window->is_fullscreen(); }),
            (std::expected<bool, std::string>(true)));
  on_main([] { standin_page_full_screen(0); });
  settle();
  EXPECT_EQ(on_main([&] { return window->is_fullscreen(); }),
            (std::expected<bool, std::string>(false)));
}

TEST_F(WebViewTest, CookiesThroughTheManagerWithTheEnginesOwnErrors) {
  auto window = open_loaded();
  ASSERT_TRUE(window);
  on_main([] {
    standin_set_cookie("X-APPLE-WEBAUTH-TOKEN", "secret", ".icloud.com", "/", 1893456000, 1, 1, 2);
    standin_set_cookie("session", "s", "www.icloud.com", "/notes", -1, 0, 1, 1);
  });
  auto cookies = window->cookies();
  ASSERT_TRUE(cookies) << cookies.error();
  ASSERT_EQ(cookies->size(), 2u);
  const WebViewCookie& token = (*cookies)[0];
  EXPECT_EQ(token.name, "X-APPLE-WEBAUTH-TOKEN");
  EXPECT_EQ(token.domain, ".icloud.com");
  EXPECT_EQ(token.expires->time_since_epoch().count(), 1893456000);
  EXPECT_EQ(token.http_only, true);
  EXPECT_EQ(token.same_site, SameSite::Strict);
  EXPECT_FALSE((*cookies)[1].expires);

  // A cookie put together step by step; the step the engine refuses says so in its own words.
  on_main([] { standin_fail("ICoreWebView2Cookie::put_SameSite", static_cast<long>(0x80070057)); });
  std::promise<std::vector<std::string>> steps;
  ASSERT_TRUE(window->with_cookie_manager([&](std::expected<CookieManager*, std::string> m) {
    std::vector<std::string> said;
    if (!m) return steps.set_value({m.error()});
    auto made = (*m)->create_cookie("fresh", "v", ".icloud.com", "/");
    if (!made || !*made) return steps.set_value({"no cookie"});
    auto& draft = **made;
    for (const Status& step : {draft.set_expires(1893456000), draft.set_http_only(true),
                               draft.set_secure(true), draft.set_same_site(SameSite::None)}) {
      said.push_back(step ? "ok" : step.error());
    }
    (*m)->add_or_update_cookie(std::move(*made), [&, said](Status added) mutable {
      said.push_back(added ? "added" : added.error());
      steps.set_value(said);
    });
  }));
  EXPECT_EQ(
      steps.get_future().get(),
      (std::vector<std::string>{"ok", "ok", "ok", "E_INVALIDARG (HRESULT 0x80070057)", "added"}));
  // The cookie manager's own changes are changes of the jar as well.
  const auto changes = [&] { return heard_.with([&] { return heard_.cookie_changes; }); };
  EXPECT_EQ(changes(), 1);
  EXPECT_EQ(on_main([] { return standin_control::cookie("fresh"); }).substr(0, 14),
            "v|.icloud.com|");

  // Where the manager cannot be reached, the caller hears which step failed.
  on_main([] { standin_fail("ICoreWebView2_2::QueryInterface", static_cast<long>(0x80004002)); });
  std::promise<std::string> unreachable;
  ASSERT_TRUE(window->with_cookie_manager([&](std::expected<CookieManager*, std::string> m) {
    unreachable.set_value(m ? "a manager" : m.error());
  }));
  EXPECT_EQ(unreachable.get_future().get(), "ICoreWebView2_2: E_NOINTERFACE (HRESULT 0x80004002)");
  on_main([] { standin_fail("ICoreWebView2_2::QueryInterface", 0); });

  ASSERT_TRUE(window->delete_cookie(token));
  EXPECT_EQ(on_main([] { return standin_control::cookie("X-APPLE-WEBAUTH-TOKEN"); }), "");
  EXPECT_EQ(changes(), 2);
  ASSERT_TRUE(window->clear_browsing_data());
  EXPECT_EQ(on_main([] { return standin_cookie_count(); }), 0);
  EXPECT_EQ(changes(), 3);
  on_main([] {
    standin_fail_completion("ICoreWebView2Profile2::ClearBrowsingDataAll",
                            static_cast<long>(0x80004005));
  });
  auto cleared = window->clear_browsing_data();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "ClearBrowsingDataAll: E_FAIL (HRESULT 0x80004005)");

  // A response that sets a cookie says the jar changed.
  on_main([] {
    standin_serve_page("https://www.icloud.com/signed-in", 200, "in", "Set-Cookie: a=b; Path=/");
  });
  ASSERT_TRUE(on_main([&] { return window->navigate("https://www.icloud.com/signed-in"); }));
  EXPECT_TRUE(eventually([&] { return changes() > 3; }));
}

TEST_F(WebViewTest, ADestroyedWindowLeavesNothingOfTheEngineBehind) {
  const long before = on_main([] { return standin_live_objects(); });
  auto window = open_loaded();
  ASSERT_TRUE(window);
  on_main([] { standin_page_navigate("https://www.icloud.com/notes/", 1, 0); });
  settle();
  ASSERT_TRUE(on_main([&] { return window->destroy(); }));
  settle();
  EXPECT_EQ(calls("ICoreWebView2Controller::Close"), 1);
  for (const char* event : {"NavigationStarting", "NavigationCompleted", "NewWindowRequested",
                            "WebMessageReceived", "WebResourceRequested", "PermissionRequested"}) {
    EXPECT_EQ(calls(("ICoreWebView2::remove_" + std::string(event)).c_str()),
              calls(("ICoreWebView2::add_" + std::string(event)).c_str()))
        << event;
  }
  EXPECT_EQ(on_main([] { return standin_live_objects(); }), before) << standin_control::calls();
  auto refused = on_main([&] { return window->navigate("https://www.icloud.com/"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "window destroyed");
}

}  // namespace
}  // namespace quillmere::shell::win32
