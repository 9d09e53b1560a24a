#include "shell_base/navigation.hpp"

#include "shell_base/setup.hpp"

namespace quillmere {

void navigate_main(shell::App& app, const std::string& url) {
  auto go = [&app, url] {
    if (auto main = app.get_window(kMainWindowLabel)) (void)main->navigate(url);
  };
  if (app.is_main_thread()) {
    go();
  } else {
    app.post(go);
  }
}

}  // namespace quillmere
