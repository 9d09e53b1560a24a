#include "window_shell/log.hpp"

#include <cstdio>
#include <string>

namespace quillmere {

void log_line(std::string_view text) {
  std::string line(text);
  // An error text with a line break in it (D-Bus errors may end in one) would split the event.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line.push_back('\n');
  // One fwrite on the unbuffered stderr: lines of concurrent threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void log_error(std::string_view area, std::string_view step, std::string_view error) {
  std::string line = "[";
  line.append(area).append("] ").append(step).append(": ").append(error);
  log_line(line);
}

}  // namespace quillmere
