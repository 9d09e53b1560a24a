// The desktop backend's side of the suite: real pages from a small HTTP server in this process,
// the real engine loading them, and the desktop's services (a tray watcher, a notification
// server) from the end-to-end tests' fake desktop on the session bus.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "../../support/main_call.hpp"
#include "../../support/temp_dir.hpp"
#include "contract.hpp"
#include "window_shell/gtk.hpp"

namespace quillmere::contract {

namespace {

namespace fs = std::filesystem;

using quillmere::testing::main_call;

// Pages go from the cases into an in-process loopback HTTP server, and the real engine fetches
// them back from its own connections. GtkBackend ties this together: it stores documents in the
// server, drives windows through main_call on the platform's main thread, and runs Python helpers
// for the tray and notifications. The helpers and this process meet through log and ready files in
// one scratch directory. A second start of the program runs hand_over_main, whose exit code
// start_again turns back into a role, so the two must agree on those numbers.
struct Reply {
  std::string mime, body, disposition;
};

// Answers GET requests for the documents the cases serve; one request per connection.
class PageServer {
 public:
  // The port is left at zero, so the kernel picks a free one and getsockname reads it back into
  // address. The origin can only be built after that call.
  PageServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("the page server cannot listen");
    }
    origin_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Started last, because serve() uses the listener at once. The members declared after thread_
    // are already constructed when the constructor body runs.
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: shutdown makes the blocked accept4 fail, which ends serve(), and only then
  // is the set of client threads final. The descriptor is closed last, so no thread can still be
  // using its number.
  ~PageServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    // No lock is needed here, since serve() was the only code adding threads and it has been
    // joined. A silent connection can hold this up until its 10 second receive timeout runs out.
    for (auto& client : clients_) client.join();
    ::close(listener_);
  }
  const std::string& origin() const { return origin_; }
  // Replaces any earlier reply for the same path. The path is matched exactly against the request
  // target without its query, so it must start with a slash.
  void put(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }

 private:
  void serve() {
    for (;;) {
      // Close-on-exec keeps the connection out of the programs this process spawns; an inherited
      // copy would hold it open after the thread here closes its own.
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;  // shut down
      }
      // The engine opens connections ahead of its requests: each is served on its own.
      timeval limit{10, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      // The same mutex guards clients_ and replies_. A new thread may have to wait for this lock
      // before its lookup, but nothing waits on that thread while the lock is held.
      std::lock_guard lock(mutex_);
      clients_.emplace_back([this, client] {
        answer(client);
        ::shutdown(client, SHUT_WR);
        ::close(client);
      });
    }
  }
  // Reads up to the blank line that ends the headers, looks up the target and writes one whole
  // response. A peer that closes early, fails or times out gets no answer.
  void answer(int client) {
    std::string request;
    char buffer[4096];
    // The end marker may be split across two reads, so the whole text is searched each time. The
    // size limit stops a request that never ends its headers.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    std::istringstream line(request.substr(0, request.find("\r\n")));
    std::string method, target;
    line >> method >> target;
    // Drops the query: "/a.html?x=1" is looked up as "/a.html". Without a question mark, find
    // gives npos and the target stays whole.
    target = target.substr(0, target.find('?'));
    // The reply is copied out under the lock, so a slow send doesn't block put() or other
    // connections.
    std::optional<Reply> found;
    {
      std::lock_guard lock(mutex_);
      if (auto it = replies_.find(target); it != replies_.end()) found = it->second;
    }
    std::string head = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
    const Reply reply = found.value_or(Reply{"text/plain", "not found", ""});
    head += "Content-Type: " + reply.mime +
            "\r\nContent-Length: " + std::to_string(reply.body.size()) +
            "\r\nCache-Control: no-store\r\n";
    if (!reply.disposition.empty()) head += "Content-Disposition: " + reply.disposition + "\r\n";
    head += "Connection: close\r\n\r\n";
    // A HEAD answer keeps the Content-Length of the full body but sends only the headers.
    const std::string whole = head + (method == "HEAD" ? "" : reply.body);
    for (std::size_t sent = 0; sent < whole.size();) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
      // closed by the engine into an error return instead of a SIGPIPE that would end the test
      // process.
      const ssize_t n = ::send(client, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  int listener_ = -1;
  std::string origin_;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<std::thread> clients_;
};

// A program's output and exit code, or why it did not run.
struct Ran {
  // Stays -1 when the program could not be started, and is also -1 when a signal ended it.
  int code = -1;
  std::string out, err;
};
// Blocks until the program exits. Without cwd the child inherits this process's directory; argv[0]
// is searched for in PATH when it has no slash.
Ran run_program(const std::vector<std::string>& argv, const std::optional<fs::path>& cwd = {}) {
  std::vector<char*> args;
  // The pointers borrow the strings in argv, which outlive the call. The cast is there because
  // GLib takes a non-const array.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar *out = nullptr, *err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  Ran ran;
  if (!g_spawn_sync(cwd ? cwd->c_str() : nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH,
                    nullptr, nullptr, &out, &err, &status, &error)) {
    ran.err = error->message;
    g_error_free(error);
    return ran;
  }
  ran.out = out ? out : "";
  ran.err = err ? err : "";
  g_free(out);
  g_free(err);
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override { stop_desktop(); }

  std::unique_ptr<Platform> make_platform() override { return gtk::make_platform(); }

  void start_desktop(Platform&, bool tray_watcher) override { start_fake_desktop(tray_watcher); }
  void stop_desktop() override {
    // The guard also protects the kill below: a pid of 0 or -1 would signal a whole process group
    // or every process this user may signal.
    if (desktop_ <= 0) return;
    ::kill(desktop_, SIGTERM);
    ::waitpid(desktop_, nullptr, 0);
    desktop_ = -1;
  }

  std::string serve(const std::string& path, const std::string& html,
                    const std::vector<std::string>&) override {
    server_.put(path, {"text/html; charset=utf-8", html, ""});
    return url_of(path);
  }
  std::string url_of(const std::string& path) override { return server_.origin() + path; }
  std::string serve_download(const std::string& name, const std::string& bytes) override {
    const std::string path = "/files/" + name;
    // The attachment disposition makes the engine treat the response as a download, which is why
    // start_download can simply navigate to it.
    server_.put(path, {"application/octet-stream", bytes, "attachment; filename=\"" + name + "\""});
    return url_of(path);
  }

  void load(Platform& platform, Window& window, const std::string& url) override {
    (void)main_call(platform, [&] { return window.navigate(url); });
  }
  void start_download(Platform& platform, Window& window, const std::string& url) override {
    load(platform, window, url);
  }
  bool loads_first_page() const override { return true; }
  bool runs_page_scripts() const override { return true; }

  void ask_notification_permission(Platform& platform, Window& window) override {
    (void)main_call(platform, [&] {
      // The promise settles later, so the answer comes back as a document event whose detail
      // reads, for example, "permission:granted".
      return window.eval(
          "Notification.requestPermission().then((answer) => document.dispatchEvent("
          "new CustomEvent('quillmere-message', {detail: 'permission:' + answer})));");
    });
  }
  void page_sets_cookie(Platform& platform, Window& window) override {
    (void)main_call(platform, [&] {
      return window.eval("document.cookie = 'from-page=1; path=/; max-age=3600';");
    });
  }
  bool click_page_notification(Platform& platform, Window& window) override {
    (void)main_call(platform, [&] {
      return window.eval("new Notification('Contract', {body: 'a page notification'});");
    });
    // The notification server numbers what it shows; a click on the body is "default".
    std::string id;
    // Takes the id from the last matching line, so a newer notification wins over older ones in
    // the log. In {"id": 7, "summary": "Contract"} the key is at 1, the value starts 6 characters
    // on at 7, and the comma at 8 leaves "7".
    eventually([&] {
      std::ifstream log(scratch_ / "notifications.log");
      for (std::string line; std::getline(log, line);) {
        const auto at = line.find("\"id\": ");
        if (line.find("\"Contract\"") != std::string::npos && at != std::string::npos) {
          id = line.substr(at + 6, line.find_first_of(",}", at) - at - 6);
        }
      }
      return !id.empty();
    });
    if (id.empty()) return false;
    const Ran clicked = run_program(
        {"/usr/bin/python3", "-c",
         "import sys, dbus; dbus.SessionBus().get_object('org.freedesktop.Notifications', "
         "'/org/freedesktop/Notifications').Click(dbus.UInt32(int(sys.argv[1])), 'default', "
         "dbus_interface='org.quillmere.Test')",
         id});
    return clicked.code == 0;
  }

  bool find_bar_open(Platform& platform, Window& window) override {
    return main_call(platform, [&] {
      // A window without a native handle counts as having no focus, so the answer is false.
      auto* toplevel = static_cast<GtkWindow*>(window.native_handle());
      GtkWidget* focus = toplevel ? gtk_window_get_focus(toplevel) : nullptr;
      // The window's focus is in the bar's field, and the bar is revealed (the window itself
      // need not be the desktop's active one).
      if (!focus || !GTK_IS_SEARCH_ENTRY(focus)) return false;
      GtkWidget* bar = gtk_widget_get_ancestor(focus, GTK_TYPE_REVEALER);
      return bar && gtk_revealer_get_reveal_child(GTK_REVEALER(bar));
    });
  }
  bool print_dialog_open(Platform& platform) override {
    return main_call(platform, [] { return print_dialog() != nullptr; });
  }
  void close_print_dialog(Platform& platform) override {
    main_call(platform, [] {
      if (GtkWidget* dialog = print_dialog()) {
        // Answers the dialog as its Cancel button would, so the code that opened it gets a normal
        // response.
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      }
    });
  }
  bool report_network(Platform&, bool) override { return false; }

  std::optional<std::vector<std::string>> menu_labels(Platform&, const std::string&) override {
    // The tray helper prints one item per line. A non-zero exit gives nullopt, which keeps a
    // failed query apart from an empty menu.
    const Ran ran =
        run_program({"/usr/bin/python3", tray_script(), (scratch_ / "tray.log").string(), "items"});
    if (ran.code != 0) return std::nullopt;
    std::vector<std::string> labels;
    std::istringstream lines(ran.out);
    for (std::string line; std::getline(lines, line);) {
      // The marks are tried once each in this order, so "Mute checked disabled" loses both and
      // becomes "Mute".
      for (const std::string mark : {" disabled", " checked"}) {
        if (line.ends_with(mark)) line.resize(line.size() - mark.size());
      }
      labels.push_back(line);
    }
    return labels;
  }
  void click_menu_item(Platform&, const std::string&, const std::string&,
                       const std::string& label) override {
    const Ran ran = run_program(
        {"/usr/bin/python3", tray_script(), (scratch_ / "tray.log").string(), "click", label});
    if (ran.code != 0) ADD_FAILURE() << "tray.py click " << label << ": " << ran.err;
  }
  bool bring_tray_host(Platform&, const std::string&) override {
    stop_desktop();
    start_fake_desktop(true);
    return true;
  }

  // A second process of this program, started in `cwd`.
  std::expected<InstanceRole, std::string> start_again(const std::string& identifier,
                                                       const std::vector<std::string>& args,
                                                       const fs::path& cwd) override {
    // The link is resolved to an absolute path here, so the child still finds the executable when
    // it starts in another directory.
    std::vector<std::string> argv = {fs::read_symlink("/proc/self/exe").string(), "--hand-over",
                                     identifier};
    argv.insert(argv.end(), args.begin(), args.end());
    const Ran ran = run_program(argv, cwd);
    // These codes come from hand_over_main: 0 for handed over, 3 for first. Anything else,
    // including -1 for a failed spawn, becomes an error carrying stderr.
    if (ran.code == 0) return InstanceRole::HandedOver;
    if (ran.code == 3) return InstanceRole::First;
    return fail("the second start failed (" + std::to_string(ran.code) + "): " + ran.err);
  }

 private:
  static std::string tray_script() { return std::string(QUILLMERE_E2E_DIR) + "/tray.py"; }

  // Must run on the main thread, as its callers do through main_call. GTK's print dialogs are
  // recognised by their type name, such as GtkPrintUnixDialog.
  static GtkWidget* print_dialog() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* it = toplevels; it; it = it->next) {
      auto* widget = GTK_WIDGET(it->data);
      if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget) &&
          g_str_has_prefix(G_OBJECT_TYPE_NAME(widget), "GtkPrint")) {
        found = widget;
      }
    }
    // Only the list belongs to the caller; the widgets in it are still owned by GTK.
    g_list_free(toplevels);
    return found;
  }

  void start_fake_desktop(bool tray_watcher) {
    stop_desktop();
    const fs::path ready = scratch_ / "desktop.ready";
    // A ready file left by an earlier start would end the wait below before the new process is up.
    fs::remove(ready);
    std::vector<std::string> argv = {
        "/usr/bin/python3",   std::string(QUILLMERE_E2E_DIR) + "/fake_desktop.py",
        "--tray-log",         (scratch_ / "tray.log").string(),
        "--notification-log", (scratch_ / "notifications.log").string(),
        "--ready-file",       ready.string()};
    if (!tray_watcher) argv.push_back("--no-tray-watcher");
    std::vector<char*> args;
    // Done after the last push_back, since growing argv could move the strings and leave these
    // pointers dangling.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib would not leave the process as a child of this one,
    // and waitpid in stop_desktop could not wait for it.
    if (!g_spawn_async(nullptr, args.data(), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                       nullptr, &pid, &error)) {
      ADD_FAILURE() << "the fake desktop does not start: " << error->message;
      g_error_free(error);
      return;
    }
    // Recorded before the wait, so a desktop that never becomes ready is still stopped later.
    desktop_ = pid;
    if (!eventually([&] { return fs::exists(ready); })) {
      ADD_FAILURE() << "the fake desktop is not ready";
    }
  }

  quillmere::testing::TempDir scratch_dir_;
  // Initialised from scratch_dir_, so it must stay declared after it.
  const fs::path scratch_ = scratch_dir_.path();
  PageServer server_;
  pid_t desktop_ = -1;
};

}  // namespace

std::unique_ptr<Backend> make_backend() {
  return std::make_unique<GtkBackend>();
}

// Claims the instance as a later start of the program does; 0 when it handed over, 3 when it
// found itself the first.
int hand_over_main(int argc, char** argv) {
  // Expects the identifier in argv[2] and the program's own arguments from argv[3] on, as
  // start_again lays them out.
  auto platform = gtk::make_platform();
  const std::string identifier = argv[2];
  const std::vector<std::string> args(argv + 3, argv + argc);
  // 2 means the claim failed, and it also remains the result if run() returns without ready having
  // been called.
  int code = 2;
  PlatformHooks hooks;
  // The claim is made from the ready hook, inside run(); quit then ends the loop. The captured
  // locals are still alive because run() returns before they go out of scope.
  hooks.ready = [&] {
    auto role = platform->claim_single_instance(identifier, args, [](SecondStart) {});
    if (!role) std::fprintf(stderr, "claim: %s\n", role.error().c_str());
    code = !role ? 2 : *role == InstanceRole::HandedOver ? 0 : 3;
    platform->quit(code);
  };
  platform->run(std::move(hooks));
  platform->clean_up();
  return code;
}

}  // namespace quillmere::contract
