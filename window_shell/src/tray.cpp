/*
 * Lets a menu or visibility change reach the tray's backend only when the thread test given at
 * construction passes; otherwise the caller gets an error and the backend is not called.
 */
#include "window_shell/tray.hpp"

namespace quillmere::shell {

Tray::Tray(std::string id, std::function<bool()> is_main_thread)
    : id_(std::move(id)), is_main_thread_(std::move(is_main_thread)) {}

Status Tray::set_menu(const Menu& menu) {
  if (!is_main_thread_()) return fail("not on the main thread");
  return set_menu_impl(menu);
}

Status Tray::set_visible(bool visible) {
  if (!is_main_thread_()) return fail("not on the main thread");
  return set_visible_impl(visible);
}

}  // namespace quillmere::shell
