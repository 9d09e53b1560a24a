// What the updater's tests share: a throwaway minisign key made with the minisign tool, a release
// server on 127.0.0.1, and byte helpers.
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <sodium.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../support/temp_dir.hpp"

extern char** environ;

namespace quillmere::tray_base::updater::testing {

using quillmere::testing::read_file;
using quillmere::testing::TempDir;
using quillmere::testing::write_file;

inline std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

inline std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64");
  }
  out.resize(size);
  return out;
}

// Runs a program without a shell, its output thrown away; its exit status.
inline int run_quietly(std::vector<std::string> argv) {
  std::vector<char*> raw;
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A minisign key pair made for this test by the minisign tool, unencrypted.
class TestKey {
 public:
  TestKey() {
    if (run_quietly({"minisign", "-G", "-W", "-p", pub().string(), "-s", sec().string()}) != 0) {
      throw std::runtime_error("minisign -G failed");
    }
  }

  std::string public_key_file() const { return read_file(pub()); }
  // As the updater configuration carries it.
  std::string pubkey_base64() const { return base64(public_key_file()); }

  // The signature file's text for `bytes`: prehashed, or with `legacy` the old form.
  std::string signature_file(const std::string& bytes, bool legacy = false,
                             const std::string& trusted_comment = "") const {
    const auto file = dir_.path() / ("package" + std::to_string(counter_++));
    write_file(file, bytes);
    std::vector<std::string> argv = {"minisign", "-S",          "-s", sec().string(),
                                     "-m",       file.string(), "-x", file.string() + ".minisig"};
    if (legacy) argv.push_back("-l");
    if (!trusted_comment.empty()) argv.insert(argv.end(), {"-t", trusted_comment});
    if (run_quietly(argv) != 0) throw std::runtime_error("minisign -S failed");
    return read_file(file.string() + ".minisig");
  }
  // As a release manifest carries it.
  std::string signature_base64(const std::string& bytes, bool legacy = false) const {
    return base64(signature_file(bytes, legacy));
  }

 private:
  std::filesystem::path pub() const { return dir_.path() / "key.pub"; }
  std::filesystem::path sec() const { return dir_.path() / "key.sec"; }
  TempDir dir_;
  mutable int counter_ = 0;
};

// Two keys for the whole test program: making one takes the tool a moment.
inline const TestKey& test_key() {
  static const TestKey key;
  return key;
}
inline const TestKey& other_test_key() {
  static const TestKey key;
  return key;
}

// A self-signed certificate for 127.0.0.1, made by the openssl tool.
class TestCertificate {
 public:
  TestCertificate() {
    if (run_quietly({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                     "/CN=127.0.0.1", "-keyout", key().string(), "-out", cert().string()}) != 0) {
      throw std::runtime_error("openssl req failed");
    }
  }
  std::filesystem::path cert() const { return dir_.path() / "cert.pem"; }
  std::filesystem::path key() const { return dir_.path() / "key.pem"; }

 private:
  TempDir dir_;
};

inline const TestCertificate& test_certificate() {
  static const TestCertificate certificate;
  return certificate;
}

// A release server on 127.0.0.1 at a port of the system's choosing, over plain HTTP or, with
// `tls`, over HTTPS with the test certificate. Paths not set answer 404.
class ReleaseServer {
 public:
  struct Reply {
    Reply(int status = 200, std::string body = {}, std::string content_type = "application/json",
          std::string location = {}, std::optional<std::size_t> stall_after = {})
        : status(status),
          body(std::move(body)),
          content_type(std::move(content_type)),
          location(std::move(location)),
          stall_after(stall_after) {}
    int status;
    std::string body;
    std::string content_type;
    std::string location;  // a redirect's target
    // Sends only this many bytes of the body, with the whole length announced, and then nothing
    // more until the server goes.
    std::optional<std::size_t> stall_after;
  };
  struct Request {
    std::string path;
    std::string accept;
    std::string user_agent;
  };

  explicit ReleaseServer(bool tls = false)
      : server_(tls ? std::make_unique<httplib::SSLServer>(test_certificate().cert().c_str(),
                                                           test_certificate().key().c_str())
                    : std::make_unique<httplib::Server>()),
        scheme_(tls ? "https" : "http") {
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      requests_.push_back(
          {req.path, req.get_header_value("Accept"), req.get_header_value("User-Agent")});
      const auto it = replies_.find(req.path);
      if (it == replies_.end()) {
        res.status = 404;
        return;
      }
      const Reply& reply = it->second;
      res.status = reply.status;
      if (!reply.location.empty()) res.set_header("Location", reply.location);
      if (reply.stall_after) {
        res.set_content_provider(reply.body.size(), reply.content_type,
                                 [this, body = reply.body, sent = *reply.stall_after](
                                     std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset < sent)
                                     return sink.write(body.data() + offset, sent - offset);
                                   std::unique_lock lock(mutex_);
                                   gone_.wait(lock, [this] { return stopping_; });
                                   return false;
                                 });
      } else if (!reply.body.empty()) {
        res.set_content(reply.body, reply.content_type);
      }
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("release server: bind failed");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is lost on a server that is not running yet, and the join would then wait forever.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ReleaseServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    gone_.notify_all();
    server_->stop();
    thread_.join();
  }
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  void set(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  std::string url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.path);
    return out;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable gone_;
  bool stopping_ = false;
  std::map<std::string, Reply> replies_;
  std::vector<Request> requests_;
};

}  // namespace quillmere::tray_base::updater::testing
