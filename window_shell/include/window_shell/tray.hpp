// The notification-area icon and its menu.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window_shell/result.hpp"
#include "window_shell/window.hpp"

namespace quillmere::shell {

struct MenuItem {
  enum class Kind { Plain, Check, Separator };
  Kind kind = Kind::Plain;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;  // check items only
};
using Menu = std::vector<MenuItem>;

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class State { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  State state = State::Up;
};

struct TrayOptions {
  std::string id;
  Icon icon;
  std::string tooltip;
  Menu menu;
  bool menu_on_left_click = true;
  // Both run on the main thread.
  std::function<void(App&, const std::string& item_id)> on_menu_item;
  std::function<void(App&, const TrayIconEvent&)> on_icon_event;
  // The desktop gained or lost a host that shows the icon, or the tray first learnt whether there
  // is one. Without a host the icon and its menu are nowhere on screen.
  std::function<void(App&, bool present)> on_host_changed;
};

// The calls check here, once, that they come from the main thread (else "not on the main thread"),
// and only then call the backend's `*_impl`. id() and host_present() answer on any thread.
class Tray {
 public:
  virtual ~Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  const std::string& id() const { return id_; }
  Status set_menu(const Menu& menu);  // replaces the whole menu
  Status set_visible(bool visible);
  // Whether a host shows the icon; nothing while that is not known yet.
  std::optional<bool> host_present() const { return host_present_impl(); }

 protected:
  Tray(std::string id, std::function<bool()> is_main_thread);

  // Main thread.
  virtual Status set_menu_impl(const Menu& menu) = 0;
  virtual Status set_visible_impl(bool visible) = 0;
  // Any thread.
  virtual std::optional<bool> host_present_impl() const = 0;

 private:
  const std::string id_;
  const std::function<bool()> is_main_thread_;
};

}  // namespace quillmere::shell
