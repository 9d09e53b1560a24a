#include "shell_base/navigation.hpp"

#include "shell_base/setup.hpp"

namespace quillmere {

void navigate_main(shell::App& app, const std::string& url) {
  (void)app.run_or_post([fresh = app.shared_from_this(), url] {
    if (auto main = fresh->get_window(kMainWindowLabel)) (void)main->navigate(url);
  });
}

}  // namespace quillmere
