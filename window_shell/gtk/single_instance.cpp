// The single instance: a per-user socket in a folder only the user can open
// ($XDG_RUNTIME_DIR/<identifier>/). The running instance holds a lock on a file there for its
// whole life, so a crashed one leaves nothing that blocks the next start. A later start connects,
// hands over its arguments and working directory as one JSON line, waits for "ok" and ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop_platform.hpp"
#include "window_shell/thread.hpp"

namespace quillmere::shell::gtk {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 256 * 1024;
constexpr auto kAnswerTimeout = std::chrono::seconds(5);
// A start that finds the lock taken may have caught the running instance before it listens.
constexpr auto kConnectPatience = std::chrono::seconds(5);

std::string os_error(const std::string& step) {
  return step + ": " + std::strerror(errno);
}

// The folder, made or checked: a real directory of ours that nobody else may open.
Status private_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(os_error("mkdir " + dir.string()));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(os_error("stat " + dir.string()));
  if (!S_ISDIR(st.st_mode)) return fail(dir.string() + " is not a folder");
  if (st.st_uid != ::getuid()) return fail(dir.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return fail(os_error("chmod " + dir.string()));
  }
  return ok();
}

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return fail("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

void set_timeout(int fd, std::chrono::seconds timeout) {
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything up to the first line break (not included); nullopt when the peer stops early.
std::optional<std::string> read_line(int fd) {
  std::string text;
  char buffer[4096];
  while (text.size() < kMaxMessage) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(n));
    if (auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
  }
  return std::nullopt;
}

// The running instance's side: accepts later starts on a thread of its own and hands each one to
// the main thread.
struct Listener {
  int socket = -1;
  std::mutex mutex;  // platform and on_second_start
  DesktopPlatform* platform = nullptr;
  std::function<void(SecondStart)> on_second_start;

  void serve(int connection) {
    set_timeout(connection, std::chrono::seconds(2));
    // The folder already keeps other users out; the peer check holds even if it were opened.
    if (!same_user(connection)) return;
    auto line = read_line(connection);
    if (!line) return;
    auto message = nlohmann::json::parse(*line, nullptr, false);
    if (!message.is_object()) return;
    SecondStart start;
    if (auto args = message.find("args"); args != message.end() && args->is_array()) {
      for (const auto& arg : *args)
        if (arg.is_string()) start.args.push_back(arg.get<std::string>());
    }
    if (auto cwd = message.find("cwd"); cwd != message.end() && cwd->is_string()) {
      start.cwd = cwd->get<std::string>();
    }
    bool posted = false;
    {
      std::lock_guard lock(mutex);
      if (platform && on_second_start) {
        posted = platform->post(
            [callback = on_second_start, start = std::move(start)] { callback(start); });
      }
    }
    if (posted) write_all(connection, "ok\n");
  }

  void accept_loop() {
    for (;;) {
      const int connection = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      serve(connection);
      ::close(connection);
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      platform = nullptr;
    }
    ::shutdown(socket, SHUT_RDWR);
  }
};

std::expected<InstanceRole, std::string> hand_over(const fs::path& socket_path,
                                                   const std::vector<std::string>& args) {
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  int fd = -1;
  for (;;) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(os_error("socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) break;
    const std::string error = os_error("connect " + socket_path.string());
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return fail(error);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto done = [&](std::expected<InstanceRole, std::string> result) {
    ::close(fd);
    return result;
  };
  if (!same_user(fd)) return done(fail("the running instance belongs to another user"));
  set_timeout(fd, kAnswerTimeout);
  std::error_code ec;
  const nlohmann::json message{{"args", args}, {"cwd", fs::current_path(ec).string()}};
  // An argument that is not UTF-8 travels with its bad bytes replaced.
  const std::string text =
      message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (!write_all(fd, text)) return done(fail(os_error("send")));
  auto answer = read_line(fd);
  if (!answer || *answer != "ok") return done(fail("the running instance did not answer"));
  return done(InstanceRole::HandedOver);
}

}  // namespace

std::expected<InstanceRole, std::string> DesktopPlatform::claim_single_instance_impl(
    const std::string& identifier, const std::vector<std::string>& args,
    std::function<void(SecondStart)> on_second_start) {
  if (single_instance_) return fail("already claimed");
  const fs::path dir = fs::path(g_get_user_runtime_dir()) / identifier;
  if (auto made = private_folder(dir); !made) return std::unexpected(made.error());
  const fs::path lock_path = dir / "lock";
  const fs::path socket_path = dir / "socket";

  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return fail(os_error("open " + lock_path.string()));
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const bool taken = errno == EWOULDBLOCK;
    const std::string error = os_error("lock " + lock_path.string());
    ::close(lock);
    if (!taken) return fail(error);
    return hand_over(socket_path, args);
  }
  // The lock stays held, through this descriptor, until the process ends.

  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  ::unlink(socket_path.c_str());  // left behind by an instance that ended without cleaning up
  auto listener = std::make_shared<Listener>();
  listener->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener->socket < 0) return fail(os_error("socket"));
  if (::bind(listener->socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
          0 ||
      ::listen(listener->socket, 8) != 0) {
    const std::string error = os_error("listen " + socket_path.string());
    ::close(listener->socket);
    return fail(error);
  }
  listener->platform = this;
  listener->on_second_start = std::move(on_second_start);
  if (auto started = spawn_detached("single-instance",
                                    [listener] {
                                      listener->accept_loop();
                                      ::close(listener->socket);
                                    });
      !started) {
    ::close(listener->socket);
    return fail("single-instance thread: " + started.error());
  }
  single_instance_ = std::shared_ptr<void>(listener.get(), [listener](void*) { listener->stop(); });
  return InstanceRole::First;
}

}  // namespace quillmere::shell::gtk
