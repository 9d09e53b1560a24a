// A program on the GTK platform that, once its loop runs, replaces its own program file (as a
// package upgrade does: a new file renamed over the old path) and asks to restart.
// Usage: restart_probe <replacement> [args...]. The restart must start the replacement with the
// same arguments; should this program itself start again instead, it ends with code 3.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "../../support/test_context.hpp"
#include "window_shell/app.hpp"
#include "window_shell/gtk.hpp"

namespace fs = std::filesystem;
using namespace quillmere;

int main(int argc, char** argv) {
  if (std::getenv("QM_PROBE_STARTED") != nullptr) return 3;
  if (argc < 2) return 2;
  setenv("QM_PROBE_STARTED", "1", 1);
  const fs::path self = fs::absolute(argv[0]);
  const fs::path replacement = argv[1];

  shell::Builder builder;
  auto app = builder.build(shell::gtk::make_platform(), testing::test_context(),
                           std::vector<std::string>(argv, argv + argc));
  if (!app) {
    std::cerr << app.error() << "\n";
    return 2;
  }
  return (*app)->run([&](shell::App& running, shell::RunEvent& event) {
    if (event.kind != shell::RunEventKind::Ready) return;
    const fs::path next = self.string() + ".new";
    fs::copy_file(replacement, next, fs::copy_options::overwrite_existing);
    fs::rename(next, self);
    running.request_exit(shell::kRestartExitCode);
  });
}
