// The notification-area icon and its menu. Every call acts on the main thread only.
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

class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_menu(const Menu& menu) = 0;  // replaces the whole menu
  virtual Status set_visible(bool visible) = 0;
  // Whether a host shows the icon; nothing while that is not known yet.
  virtual std::optional<bool> host_present() const = 0;
};

}  // namespace quillmere::shell
