// The test build as a build from source is: the same program, without the test build's leave to
// install updates although no packaging step marked it.
#include <cstdio>
#include <cstdlib>

#include "quillmere/config.hpp"
#include "quillmere/entry.hpp"
#include "window_shell/gtk.hpp"

int main(int argc, char** argv) {
  const auto context = [] {
    auto built = quillmere::config::make_context();
    built.plugins["updater"].erase("installUnmarkedBuild");
    return built;
  };
  const int code = quillmere::run_entry(context, quillmere::shell::gtk::make_platform(),
                                        std::vector<std::string>(argv, argv + argc));
  std::fflush(nullptr);
  std::_Exit(code);
}
