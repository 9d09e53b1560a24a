#include "window_shell/app.hpp"

#include <algorithm>
#include <future>

#include "window_shell/log.hpp"

namespace quillmere::shell {

App::App(std::unique_ptr<Platform> platform, Context context, std::vector<std::string> args)
    : platform_(std::move(platform)), context_(std::move(context)), args_(std::move(args)) {}

App::~App() = default;

int App::run(RunCallback on_event) {
  run_callback_ = std::move(on_event);
  PlatformHooks hooks;
  hooks.app = this;
  hooks.context = &context_;
  hooks.ready = [this] { on_ready(); };
  hooks.exit_requested = [this](int code) { on_exit_requested(code); };
  hooks.window_event = [this](WindowEvent& event) { on_window_event(event); };
  hooks.serve_asset = [this](std::string_view path) { return serve_asset(context_, path); };
  hooks.page_command = [this](const PageCommand& command) { return on_page_command(command); };
  hooks.network_changed = [this](bool available) { emit("network:changed", available); };
  const int code = platform_->run(std::move(hooks));
  RunEvent exit{RunEventKind::Exit, code};
  if (run_callback_) run_callback_(*this, exit);
  clean_up();
  if (code == kRestartExitCode) {
    const Status restarted = platform_->restart(args_);
    if (!restarted) {
      log_error("shell", "restart", restarted.error());
      return 1;
    }
  }
  return code;
}

void App::clean_up() {
  std::vector<std::shared_ptr<Tray>> trays;
  {
    std::lock_guard lock(windows_mutex_);
    trays = trays_;
  }
  for (const auto& tray : trays) (void)tray->set_visible(false);
  platform_->clean_up();
}

void App::clean_up_before_exit(std::chrono::milliseconds bound) {
  if (is_main_thread()) return clean_up();
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // Refused once the loop has ended, which has cleaned up already.
  if (!post([this, done] {
        clean_up();
        done->set_value();
      })) {
    return;
  }
  finished.wait_for(bound);
}

void App::fatal(std::string_view what, std::string_view error) {
  log_line("[shell] " + std::string(what) + ": " + std::string(error));
  platform_->quit(101);
}

void App::on_ready() {
  for (auto& service : services_) {
    if (auto started = service.init(*this); !started) {
      return fatal("starting the " + service.name + " service failed", started.error());
    }
    if (exiting_.load()) return;
  }
  if (setup_) {
    if (auto done = setup_(*this); !done) {
      return fatal("setting up the application failed", done.error());
    }
  }
  RunEvent ready{RunEventKind::Ready};
  if (run_callback_) run_callback_(*this, ready);
}

void App::on_exit_requested(int code) {
  RunEvent event{RunEventKind::ExitRequested, code};
  if (run_callback_) run_callback_(*this, event);
  if (!event.prevented) platform_->quit(code);
}

void App::exit(int code) {
  exiting_.store(true);
  platform_->quit(code);
}

void App::request_exit(int code) {
  // Always through the queue, so a handler that asks to exit is never re-entered.
  post([this, code] { on_exit_requested(code); });
}

void App::on_window_event(WindowEvent& event) {
  if (window_event_) window_event_(*this, event);
  if (event.kind == WindowEventKind::Destroyed) {
    std::lock_guard lock(windows_mutex_);
    std::erase_if(windows_, [&](const auto& w) { return w->label() == event.label; });
  }
}

bool App::manage_any(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(state_mutex_);
  return states_.try_emplace(type, std::move(value)).second;
}

std::shared_ptr<void> App::state_any(std::type_index type) const {
  std::lock_guard lock(state_mutex_);
  auto it = states_.find(type);
  return it == states_.end() ? nullptr : it->second;
}

App::ListenerId App::listen(std::string event,
                            std::function<void(const std::string& payload)> listener) {
  std::lock_guard lock(listeners_mutex_);
  const ListenerId id = next_listener_++;
  listeners_.push_back(
      {id, std::move(event),
       std::make_shared<std::function<void(const std::string&)>>(std::move(listener))});
  return id;
}

void App::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

void App::emit(std::string_view event, const nlohmann::json& payload) {
  emit_text(event, payload.dump());
}

void App::emit_text(std::string_view event, const std::string& payload) {
  // Listeners are called without the lock, so one may listen, unlisten or emit in turn.
  std::vector<std::shared_ptr<std::function<void(const std::string&)>>> targets;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& l : listeners_)
      if (l.event == event) targets.push_back(l.fn);
  }
  for (const auto& fn : targets) (*fn)(payload);
}

std::shared_ptr<Window> App::get_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

std::vector<std::shared_ptr<Window>> App::windows() const {
  std::lock_guard lock(windows_mutex_);
  return windows_;
}

std::expected<std::shared_ptr<Window>, std::string> App::create_webview_window(
    WebViewWindowOptions options) {
  if (!platform_->is_main_thread()) return fail("not on the main thread");
  if (get_window(options.label)) return fail("a window labelled \"" + options.label + "\" exists");
  if (options.url.find("://") == std::string::npos) options.url = platform_->app_url(options.url);
  if (options.icon.rgba.empty()) {
    options.icon = {context_.default_icon_rgba, context_.default_icon_width,
                    context_.default_icon_height};
  }
  auto own = std::move(options.handlers.page_load);
  options.handlers.page_load = [own = std::move(own), this](App& app, Window& window,
                                                            const PageLoad& load) {
    if (own) own(app, window, load);
    if (page_load_) page_load_(app, window, load);
  };
  auto navigation = std::move(options.handlers.navigation);
  options.handlers.navigation = [navigation = std::move(navigation), this](
                                    App& app, Window& window, const NavigationAction& action) {
    if (intercepted(window, action)) return false;
    return !navigation || navigation(app, window, action);
  };
  auto new_window = std::move(options.handlers.new_window);
  options.handlers.new_window = [new_window = std::move(new_window), this](
                                    App& app, Window& window, const NavigationAction& action) {
    if (!intercepted(window, action) && new_window) new_window(app, window, action);
  };
  auto message = std::move(options.handlers.page_message);
  options.handlers.page_message = [message = std::move(message), this](App& app, Window& window,
                                                                       const PageMessage& sent) {
    // A command is judged by the document that sent it, never by the address the window shows.
    auto parsed = nlohmann::json::parse(sent.text, nullptr, false);
    if (parsed.is_object() && parsed.contains("cmd")) {
      const auto& command = parsed["cmd"];
      if (!command.is_string()) return;
      const auto args = parsed.value("args", nlohmann::json::object());
      // The bridge has no way back to the page yet, so the answer is dropped.
      (void)on_page_command({window.label(), sent.frame_url, command.get<std::string>(), args});
      return;
    }
    if (message) message(app, window, sent);
  };
  auto window = platform_->create_webview_window(options);
  if (!window) return window;
  std::lock_guard lock(windows_mutex_);
  windows_.push_back(*window);
  return window;
}

std::expected<std::shared_ptr<Tray>, std::string> App::create_tray(TrayOptions options) {
  if (!platform_->is_main_thread()) return fail("not on the main thread");
  if (tray_by_id(options.id)) return fail("a tray icon \"" + options.id + "\" exists");
  if (options.icon.rgba.empty()) {
    if (context_.default_icon_rgba.empty()) return fail("no default window icon");
    options.icon = {context_.default_icon_rgba, context_.default_icon_width,
                    context_.default_icon_height};
  }
  auto tray = platform_->create_tray(options);
  if (!tray) return tray;
  std::lock_guard lock(windows_mutex_);
  trays_.push_back(*tray);
  return tray;
}

std::shared_ptr<Tray> App::tray_by_id(std::string_view id) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& t : trays_)
    if (t->id() == id) return t;
  return nullptr;
}

bool App::intercepted(Window& window, const NavigationAction& action) {
  return std::ranges::any_of(interceptors_, [&](const NavigationInterceptor& interceptor) {
    return interceptor(*this, window, action);
  });
}

bool App::post(std::function<void()> task) {
  return platform_->post(std::move(task));
}

bool App::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  return platform_->post_after(delay, std::move(task));
}

void App::post_or_run(std::function<void()> task) {
  auto shared = std::make_shared<std::function<void()>>(std::move(task));
  if (!post([shared] { (*shared)(); })) (*shared)();
}

bool App::run_or_post(std::function<void()> task) {
  if (!is_main_thread()) return post(std::move(task));
  task();
  return true;
}

bool App::is_main_thread() const {
  return platform_->is_main_thread();
}

std::expected<std::filesystem::path, std::string> App::app_data_dir() const {
  auto root = platform_->user_data_root();
  if (!root) return std::unexpected(root.error());
  if (context_.identifier.empty()) return fail("no application identifier");
  return *root / context_.identifier;
}

std::expected<nlohmann::json, std::string> App::on_page_command(const PageCommand& command) {
  const bool served_by_app = platform_->is_app_url(command.page_url);
  if (!command_allowed(context_, command.window_label, served_by_app, command.command)) {
    return fail(command.command + " not allowed");
  }
  auto window = get_window(command.window_label);
  if (!window) return fail("window not found");
  Status done = fail(command.command + " is not available");
  if (command.command == "window:hide") {
    done = window->hide();
  } else if (command.command == "window:show") {
    done = window->show();
  } else if (command.command == "window:set_focus") {
    done = window->set_focus();
  } else if (command.command == "window:internal_toggle_maximize") {
    auto maximized = window->is_maximized();
    if (!maximized) return std::unexpected(maximized.error());
    done = *maximized ? window->unmaximize() : window->maximize();
  }
  if (!done) return std::unexpected(done.error());
  return nlohmann::json(nullptr);
}

Builder& Builder::service(std::string name, std::function<Status(App&)> init) {
  services_.push_back({std::move(name), std::move(init)});
  return *this;
}

Builder& Builder::setup(std::function<Status(App&)> step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::on_page_load(std::function<void(App&, Window&, const PageLoad&)> handler) {
  page_load_ = std::move(handler);
  return *this;
}

Builder& Builder::on_window_event(std::function<void(App&, WindowEvent&)> handler) {
  window_event_ = std::move(handler);
  return *this;
}

Builder& Builder::intercept_navigation(NavigationInterceptor interceptor) {
  interceptors_.push_back(std::move(interceptor));
  return *this;
}

std::expected<std::shared_ptr<App>, std::string> Builder::build(std::unique_ptr<Platform> platform,
                                                                Context context,
                                                                std::vector<std::string> args) {
  if (!platform) return fail("no platform");
  if (context.identifier.empty()) return fail("the configuration has no identifier");
  if (context.window.label.empty()) return fail("the configuration has no window entry");
  if (!std::ranges::any_of(context.assets, [&](const EmbeddedAsset& a) {
        return a.path == "/" + context.entry_page;
      })) {
    return fail("the entry page \"" + context.entry_page + "\" is not embedded");
  }
  std::shared_ptr<App> app(new App(std::move(platform), std::move(context), std::move(args)));
  app->services_ = std::move(services_);
  app->setup_ = std::move(setup_);
  app->page_load_ = std::move(page_load_);
  app->window_event_ = std::move(window_event_);
  app->interceptors_ = std::move(interceptors_);
  return app;
}

}  // namespace quillmere::shell
