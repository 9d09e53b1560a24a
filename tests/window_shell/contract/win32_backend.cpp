// The Win32 platform's side of the suite, under wine or on Windows. The web engine is the WebView2
// runtime stand-in (the test's WebView2Loader.dll beside the executable), which the backend loads
// as it would load the real runtime's loader: pages are what the stand-in serves, and what a page
// would do itself (a link, a frame, a download, a message, a permission request) is a stand-in
// page action on the window's web view. The stand-in runs no script, so the cases about the
// order of page scripts do not apply; the tray's menu is driven by the tray's own tests, which
// know how its icon opens it.
#include <windows.h>

#include <future>
#include <map>
#include <mutex>
#include <set>

#include "../../support/main_call.hpp"
#include "../../support/page_bridge.hpp"
#include "../../support/temp_dir.hpp"
#include "contract.hpp"
#include "desktop_platform.hpp"
#include "sys_strings.hpp"
#include "webview2/webview2.hpp"
#include "webview2_standin.h"
#include "window_shell/backend.hpp"

namespace quillmere::contract {

namespace {

using shell::win32::DesktopPlatform;

// Runs the program `args` (its path first) from `cwd` and waits for its exit code.
std::expected<DWORD, std::string> run_program(const std::vector<std::string>& args,
                                              const std::filesystem::path& cwd) {
  std::wstring line = shell::win32::windows_command_line(args);
  const std::wstring program = shell::win32::to_wide(args.front());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      cwd.wstring().c_str(), &startup, &process)) {
    return fail(shell::win32::last_error("CreateProcessW"));
  }
  CloseHandle(process.hThread);
  DWORD code = 2;
  if (WaitForSingleObject(process.hProcess, 60'000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 2);
  }
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return code;
}

std::string own_program() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return shell::win32::to_utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

// The stand-in is called on the thread that runs the web view's loop only.
using quillmere::testing::main_call;

struct Served {
  std::string headers, html;
  std::vector<std::string> frames;  // absolute
};
struct ServedFile {
  std::string name, bytes;
};

class Win32Backend final : public Backend {
 public:
  std::unique_ptr<Platform> make_platform() override {
    // A fresh browser for each platform: no pages, cookies or calls of an earlier case. Its
    // downloads go to a folder of the test's own until a handler says otherwise.
    on_process_main([folder = scratch_.path().string()] {
      standin_reset();
      standin_set_download_folder(folder.c_str());
    });
    print_scripts_seen_ = 0;
    std::lock_guard lock(mutex_);
    registered_.clear();
    return std::make_unique<DesktopPlatform>();
  }
  void start_desktop(Platform&, bool) override {}
  void stop_desktop() override {}

  bool has_web_view() const override { return true; }
  bool drives_tray() const override { return false; }

  std::string serve(const std::string& path, const std::string& html,
                    const std::vector<std::string>& frames) override {
    Served page{"Content-Type: text/html; charset=utf-8", html, {}};
    for (const auto& frame : frames) page.frames.push_back(url_of(frame));
    return put(url_of(path), std::move(page));
  }
  std::string url_of(const std::string& path) override { return "https://pages.test" + path; }
  std::string serve_download(const std::string& name, const std::string& bytes) override {
    const std::string url = url_of("/files/" + name);
    std::lock_guard lock(mutex_);
    downloads_[url] = {name, bytes};
    registered_.erase(url);
    return url;
  }

  // A link the page's user clicks; a document's frames load with it.
  void load(Platform& platform, Window& window, const std::string& url) override {
    main_call(platform, [&] {
      choose(window);
      standin_page_navigate(url.c_str(), 1, 0);
    });
  }
  bool loads_first_page() const override { return true; }

  // A link to the file, whose load the engine turns into a download.
  void start_download(Platform& platform, Window& window, const std::string& url) override {
    load(platform, window, url);
  }
  bool runs_page_scripts() const override { return false; }

  // The page asks, and tells the answer the engine gave it through the page bridge.
  void ask_notification_permission(Platform& platform, Window& window) override {
    static constexpr const char* answered = "ICoreWebView2PermissionRequestedEventArgs::put_State";
    const auto [page, before] = main_call(platform, [&] {
      choose(window);
      const std::string url = window.url();
      const int count = standin_call_count(answered);
      standin_page_permission(url.c_str(), COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, 1);
      return std::pair(url, count);
    });
    if (!eventually([&] {
          return main_call(platform, [&] { return standin_call_count(answered) > before; });
        })) {
      return;  // never answered: the case sees no message
    }
    main_call(platform, [&] {
      const bool granted = standin_permission_state() == COREWEBVIEW2_PERMISSION_STATE_ALLOW;
      choose(window);
      standin_page_post_message(
          page.c_str(), quillmere::testing::page_bridge_message(granted ? "permission:granted"
                                                                        : "permission:denied")
                            .c_str());
    });
  }
  // The runtime shows a page's notifications itself; the stand-in has none to click.
  bool click_page_notification(Platform&, Window&) override { return false; }

  // WebView2 tells of no cookie a script sets; the page's cookie comes with its response instead.
  void page_sets_cookie(Platform& platform, Window& window) override {
    const std::string url =
        put(url_of("/sets-cookie.html"), {"Content-Type: text/html; charset=utf-8\r\n"
                                          "Set-Cookie: from-page=1; Path=/; Max-Age=3600",
                                          "<!doctype html><title>sets a cookie</title>",
                                          {}});
    main_call(platform, [&] {
      choose(window);
      standin_page_navigate(url.c_str(), 1, 0);
    });
  }

  // The engine's own find bar opens on its Ctrl+F only, which the backend leaves to it inside
  // the key's handling; the stand-in has no find bar to look at.
  bool opens_find_bar_on_call() const override { return false; }
  bool find_bar_open(Platform&, Window&) override { return false; }
  // The engine's print preview runs on its own: it is up once the page was asked to print, and
  // answered once the case closed it.
  bool print_dialog_open(Platform& platform) override {
    return main_call(platform, [&] { return print_scripts() > print_scripts_seen_; });
  }
  void close_print_dialog(Platform& platform) override {
    print_scripts_seen_ = main_call(platform, [&] { return print_scripts(); });
  }
  // Windows reports no network changes to the program (yet).
  bool report_network(Platform&, bool) override { return false; }

  std::optional<std::vector<std::string>> menu_labels(Platform&, const std::string&) override {
    return std::nullopt;
  }
  void click_menu_item(Platform&, const std::string&, const std::string&,
                       const std::string&) override {}
  bool bring_tray_host(Platform&, const std::string&) override { return false; }

  // A second process of this program, as a later start of the user's would be.
  std::expected<InstanceRole, std::string> start_again(const std::string& identifier,
                                                       const std::vector<std::string>& args,
                                                       const std::filesystem::path& cwd) override {
    std::vector<std::string> argv = {own_program(), "--hand-over", identifier};
    argv.insert(argv.end(), args.begin(), args.end());
    auto code = run_program(argv, cwd);
    if (!code) return std::unexpected(code.error());
    if (*code == 0) return InstanceRole::HandedOver;
    if (*code == 3) return InstanceRole::First;
    return fail("the second start failed (" + std::to_string(*code) + ")");
  }

 private:
  // Keeps the page for the stand-in, which takes it on the loop's thread at the next page action
  // (a window's first page, opened before any, is one of the stand-in's empty pages).
  std::string put(const std::string& url, Served page) {
    {
      std::lock_guard lock(mutex_);
      pages_[url] = std::move(page);
      registered_.erase(url);
    }
    return url;
  }
  // Main thread: the pages the stand-in does not have yet.
  void register_pages() {
    std::lock_guard lock(mutex_);
    for (const auto& [url, page] : pages_) {
      if (!registered_.insert(url).second) continue;
      std::string frames;
      for (const auto& frame : page.frames) frames += frame + "\n";
      standin_serve_document(url.c_str(), 200, page.headers.c_str(), page.html.c_str(),
                             frames.c_str());
    }
    for (const auto& [url, file] : downloads_) {
      if (!registered_.insert(url).second) continue;
      standin_serve_download(url.c_str(), file.name.c_str(), "application/octet-stream",
                             file.bytes.data(), static_cast<int>(file.bytes.size()));
    }
  }
  // Main thread: the stand-in's page actions and read-backs are about `window`'s web view, the
  // newest one showing its page (the suite's cases act on the window they opened last).
  void choose(Window& window) {
    register_pages();
    const std::string url = window.url();
    for (int index = standin_webview_count() - 1; index >= 0; --index) {
      standin_select_webview(index);
      if (standin_control::source() == url) return;
    }
    standin_select_webview(-1);
  }
  // Main thread: how often a page was asked to print.
  static int print_scripts() {
    int count = 0;
    const char* name = "ICoreWebView2::ExecuteScript";
    for (int index = 0; index < standin_call_count(name); ++index) {
      if (standin_control::argument(name, index).find("print()") != std::string::npos) ++count;
    }
    return count;
  }

  std::mutex mutex_;
  std::map<std::string, Served> pages_;          // by address
  std::set<std::string> registered_;             // with the stand-in since its last reset
  std::map<std::string, ServedFile> downloads_;  // by address
  int print_scripts_seen_ = 0;
  quillmere::testing::TempDir scratch_;
};

}  // namespace

std::unique_ptr<Backend> make_backend() {
  return std::make_unique<Win32Backend>();
}

int hand_over_main(int argc, char** argv) {
  // The arguments as the system has them (UTF-16), not argv's copy in the ANSI code page.
  const std::vector<std::string> all = shell::program_arguments(argc, argv);
  if (all.size() < 3) return 2;
  DesktopPlatform platform;
  const std::string identifier = all[2];
  const std::vector<std::string> args(all.begin() + 3, all.end());
  int code = 2;
  PlatformHooks hooks;
  hooks.ready = [&] {
    auto role = platform.claim_single_instance(identifier, args, [](SecondStart) {});
    if (!role) std::fprintf(stderr, "claim: %s\n", role.error().c_str());
    code = !role ? 2 : *role == InstanceRole::HandedOver ? 0 : 3;
    platform.quit(code);
  };
  platform.run(std::move(hooks));
  platform.clean_up();
  return code;
}

}  // namespace quillmere::contract
