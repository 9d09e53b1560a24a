// A small Context for tests of the core: one embedded page, one capability, a sim data root, and
// a loop running on its own thread as the "main" thread.
#pragma once

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "temp_dir.hpp"
#include "window_shell/app.hpp"
#include "window_shell/sim.hpp"

namespace quillmere::testing {

inline std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

inline const std::string kTestPage = "<!doctype html><title>Test</title><p>Loading Test…";

inline shell::Context test_context() {
  static const std::vector<std::uint8_t> page = brotli(kTestPage);
  static const std::vector<std::uint8_t> icon(2 * 2 * 4, 0xff);
  shell::Context c;
  c.product_name = "Test";
  c.version = "1.2.3";
  c.package_name = "test";
  c.identifier = "com.example.test";
  c.entry_page = "index.html";
  c.assets = {{"/index.html", "text/html", page}};
  c.window = {"main", "index.html", "Test", 1280, 800};
  c.default_icon_rgba = icon;
  c.default_icon_width = 2;
  c.default_icon_height = 2;
  c.capabilities = {{"default", {"main"}, true, {"window:hide", "window:show", "app:version"}}};
  return c;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a function that owns the loop (App::run, run_shell) on its own thread, which the sim then
// treats as the main thread.
class LoopThread {
 public:
  template <class F>
  explicit LoopThread(F body)
      : thread_([this, body = std::move(body)]() mutable { code_ = body(); }) {}
  ~LoopThread() {
    if (thread_.joinable()) thread_.join();
  }
  int join() {
    thread_.join();
    return code_;
  }

 private:
  int code_ = -1;
  std::thread thread_;
};

}  // namespace quillmere::testing
