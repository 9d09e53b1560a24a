/*
 * Stands between callers and a window's backend, whose _impl methods do the work. Most calls run
 * at once: usable checks the thread and that the window still exists, and checked then either
 * passes on the error or makes the backend call. The cookie and browsing data calls instead send a
 * task to the main thread and look for a destroyed window inside it. A successful destroy marks
 * the window, after which these calls are refused, so the mark is the state they all depend on.
 */
#include "window_shell/window.hpp"

namespace quillmere::shell {

namespace {

// The backend's part of a call, once the checks have let it through.
template <class T, class Call>
std::expected<T, std::string> checked(const Status& check, Call&& call) {
  // On a refusal the call is never made and the error text is passed on in the caller's own result
  // type. The call runs before checked returns, which is why the lambdas below may capture by
  // reference.
  if (!check) return std::unexpected(check.error());
  return call();
}

}  // namespace

Window::Window(std::string label, MainThreadAccess main)
    : label_(std::move(label)), main_(std::move(main)) {}

// The thread is tested first, so the destroyed state is looked at here only on the main thread. A
// call from another thread gets the thread error even if the window is already gone.
Status Window::usable() const {
  if (!main_.is_main_thread()) return fail("not on the main thread");
  if (is_destroyed()) return fail("window destroyed");
  return ok();
}

Status Window::show() {
  return checked<void>(usable(), [&] { return show_impl(); });
}
Status Window::hide() {
  return checked<void>(usable(), [&] { return hide_impl(); });
}
Status Window::minimize() {
  return checked<void>(usable(), [&] { return minimize_impl(); });
}
Status Window::unminimize() {
  return checked<void>(usable(), [&] { return unminimize_impl(); });
}
Status Window::maximize() {
  return checked<void>(usable(), [&] { return maximize_impl(); });
}
Status Window::unmaximize() {
  return checked<void>(usable(), [&] { return unmaximize_impl(); });
}
// The outer result says whether the question could be asked, the inner bool is the answer. Testing
// the expected itself gives true even for a window that is not maximized, so read the value after
// checking for an error.
std::expected<bool, std::string> Window::is_maximized() {
  return checked<bool>(usable(), [&] { return is_maximized_impl(); });
}
std::expected<bool, std::string> Window::is_minimized() {
  return checked<bool>(usable(), [&] { return is_minimized_impl(); });
}
std::expected<bool, std::string> Window::is_visible() {
  return checked<bool>(usable(), [&] { return is_visible_impl(); });
}
Status Window::set_focus() {
  return checked<void>(usable(), [&] { return set_focus_impl(); });
}
Status Window::set_always_on_top(bool on) {
  return checked<void>(usable(), [&] { return set_always_on_top_impl(on); });
}
Status Window::set_decorations(bool on) {
  return checked<void>(usable(), [&] { return set_decorations_impl(on); });
}
Status Window::set_shadow(bool on) {
  return checked<void>(usable(), [&] { return set_shadow_impl(on); });
}
Status Window::set_background_color(Rgba color) {
  return checked<void>(usable(), [&] { return set_background_color_impl(color); });
}
Status Window::set_opacity(std::uint8_t alpha) {
  return checked<void>(usable(), [&] { return set_opacity_impl(alpha); });
}

Status Window::destroy() {
  if (auto now = usable(); !now) return now;
  // This needs the window to be owned by a shared_ptr; without one, shared_from_this throws
  // std::bad_weak_ptr.
  auto self = shared_from_this();  // the backend's report of the end may drop the last owner
  Status done = destroy_impl();
  // Marked only on success: after a failed destroy_impl the window is not marked here and destroy
  // can be tried again. Once marked, a second destroy returns "window destroyed". self keeps the
  // object alive for this write.
  if (done) mark_destroyed();
  return done;
}

std::expected<WindowBounds, std::string> Window::normal_bounds() {
  return checked<WindowBounds>(usable(), [&] { return normal_bounds_impl(); });
}
Status Window::set_normal_bounds(const WindowBounds& bounds) {
  return checked<void>(usable(), [&] { return set_normal_bounds_impl(bounds); });
}
std::expected<std::vector<MonitorArea>, std::string> Window::monitors() {
  return checked<std::vector<MonitorArea>>(usable(), [&] { return monitors_impl(); });
}
// Null stands for a refusal without saying which check failed, so callers must test the pointer
// before using it.
void* Window::native_handle() {
  if (!usable()) return nullptr;
  return native_handle_impl();
}

// When the check refuses, done is neither moved from nor called; the error comes back in the
// returned Status alone. Callers must therefore handle both the return value and the callback.
Status Window::eval(const std::string& script, std::function<void(Status)> done) {
  return checked<void>(usable(), [&] { return eval_impl(script, std::move(done)); });
}
Status Window::navigate(const std::string& url) {
  return checked<void>(usable(), [&] { return navigate_impl(url); });
}
Status Window::go_back() {
  return checked<void>(usable(), [&] { return go_back_impl(); });
}
Status Window::show_find_bar() {
  return checked<void>(usable(), [&] { return show_find_bar_impl(); });
}
Status Window::print_page() {
  return checked<void>(usable(), [&] { return print_page_impl(); });
}
Status Window::set_zoom(double level) {
  return checked<void>(usable(), [&] { return set_zoom_impl(level); });
}
std::expected<double, std::string> Window::zoom() {
  return checked<double>(usable(), [&] { return zoom_impl(); });
}
Status Window::set_fullscreen(bool on) {
  return checked<void>(usable(), [&] { return set_fullscreen_impl(on); });
}
std::expected<bool, std::string> Window::is_fullscreen() {
  return checked<bool>(usable(), [&] { return is_fullscreen_impl(); });
}
Status Window::run_edit_command(EditCommand command) {
  return checked<void>(usable(), [&] { return run_edit_command_impl(command); });
}

// The cookie calls wait for the main thread, which checks the window when it gets to the task:
// it may have gone meanwhile.
std::expected<std::vector<WebViewCookie>, std::string> Window::cookies() {
  using Cookies = std::vector<WebViewCookie>;
  // usable is not asked here, because it would turn away other threads, which this call accepts.
  // The captured shared_ptr keeps the Window object alive until the task has run, even if the
  // other owners let go; the window it stands for may still have been destroyed.
  return ask_main_thread<Cookies>(main_.is_main_thread(), main_.post,
                                  [self = shared_from_this()](ReplySender<Cookies> reply) {
                                    if (self->is_destroyed()) {
                                      return reply(fail("window destroyed"));
                                    }
                                    // The sender moves into the backend, which from then on has to
                                    // give the answer. The destroyed case above returns first, so
                                    // the reply is used on one path only.
                                    self->cookies_impl(std::move(reply));
                                  });
}

Status Window::delete_cookie(const WebViewCookie& cookie) {
  // The cookie is captured by copy, so the task does not lean on the caller's reference.
  return ask_main_thread<void>(main_.is_main_thread(), main_.post,
                               [self = shared_from_this(), cookie](ReplySender<void> reply) {
                                 if (self->is_destroyed()) return reply(fail("window destroyed"));
                                 self->delete_cookie_impl(cookie, std::move(reply));
                               });
}

Status Window::clear_browsing_data() {
  return ask_main_thread<void>(main_.is_main_thread(), main_.post,
                               [self = shared_from_this()](ReplySender<void> reply) {
                                 if (self->is_destroyed()) return reply(fail("window destroyed"));
                                 self->clear_browsing_data_impl(std::move(reply));
                               });
}

// Does not wait for the closure: ok means only that the task was accepted. A window found
// destroyed later is reported to the closure, since the returned Status cannot carry it.
Status Window::with_cookie_manager(
    std::function<void(std::expected<CookieManager*, std::string>)> closure) {
  const bool posted = main_.post([self = shared_from_this(), closure = std::move(closure)] {
    if (self->is_destroyed()) return closure(fail("window destroyed"));
    self->with_cookie_manager_impl(closure);
  });
  // The task was not taken, so the closure will not be called and this error is the caller's only
  // notice.
  if (!posted) return fail("the main thread takes no more tasks");
  return ok();
}

}  // namespace quillmere::shell
