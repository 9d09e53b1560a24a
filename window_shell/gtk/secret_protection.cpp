// The search that tells locked items from unlocked ones, without a prompt.
#define SECRET_API_SUBJECT_TO_CHANGE
#include "secret_protection.hpp"
#include "window_shell/files.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "desktop_platform.hpp"
#include "window_shell/log.hpp"

namespace quillmere::shell::gtk {

namespace fs = std::filesystem;

namespace {

using Key = std::array<unsigned char, 32>;

std::string encode(const Key& key) {
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
  return text;
}

std::optional<Key> decode(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  Key key;
  std::size_t length = 0;
  if (sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != key.size()) {
    return std::nullopt;
  }
  return key;
}

std::string take_error(GError* error) {
  g_autoptr(GError) owned = error;
  std::string text = owned->message;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Nothing when the file does not exist.
std::expected<std::optional<Key>, std::string> read_key_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (ec) return fail(ec.message());
    return std::nullopt;
  }
  auto text = read_file(path);
  if (!text) return std::unexpected(text.error());
  auto key = decode(*text);
  if (!key) return fail(path.string() + " holds no key");
  return key;
}

// Readable and writable by the user alone, replaced whole and synced to the disk: a key lost to a
// crash would leave the sealed cookie file unreadable.
Status write_key_file(const fs::path& path, const Key& key) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());
  if (auto done = replace_file(path, encode(key)); !done) return fail(done.error().reason);
  return ok();
}

ProtectionError outage(std::string text) {
  return {ProtectionError::Kind::Outage, std::move(text)};
}

ProtectionError failed(std::string text) {
  return {ProtectionError::Kind::Failed, std::move(text)};
}

// The asynchronous secret-store calls of one look for the key, run on a main context of this
// thread's own and given `wait` in all: past that every call still under way is cancelled.
class BoundedCalls {
 public:
  explicit BoundedCalls(std::chrono::milliseconds wait)
      : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
    timer_ = g_timeout_source_new(static_cast<guint>(wait.count()));
    g_source_set_callback(
        timer_,
        [](gpointer self) {
          auto* calls = static_cast<BoundedCalls*>(self);
          calls->timed_out_ = true;
          g_cancellable_cancel(calls->cancellable_);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer_, context_);
  }
  ~BoundedCalls() {
    g_source_destroy(timer_);
    g_source_unref(timer_);
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }
  BoundedCalls(const BoundedCalls&) = delete;
  BoundedCalls& operator=(const BoundedCalls&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool timed_out() const { return timed_out_; }

  // `start` begins one call with the callback and data it is given; the call's result comes back
  // (a reference the caller releases) once it has finished, or failed as cancelled.
  template <class Start>
  GAsyncResult* run(Start&& start) {
    GAsyncResult* result = nullptr;
    start(
        +[](GObject*, GAsyncResult* done, gpointer slot) {
          *static_cast<GAsyncResult**>(slot) = G_ASYNC_RESULT(g_object_ref(done));
        },
        &result);
    while (!result) g_main_context_iteration(context_, TRUE);
    return result;
  }

 private:
  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* timer_ = nullptr;
  bool timed_out_ = false;
};

// Whether an error says that no secret service is on the bus: none to connect to, or a name
// that nobody owns and that the bus cannot start. Anything else comes from a store that is there.
bool no_secret_service(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

const SecretSchema& cookie_key_schema() {
  static const SecretSchema schema = {
      SecretStoreProtector::kSchemaName,
      SECRET_SCHEMA_NONE,
      {{"folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return schema;
}

SecretStoreProtector::SecretStoreProtector(fs::path data_dir, std::chrono::milliseconds store_wait)
    : data_dir_(std::move(data_dir)), store_wait_(store_wait) {}

std::expected<Key, ProtectionError> SecretStoreProtector::key_from_file(const std::string& why) {
  const fs::path path = data_dir_ / kKeyFileName;
  log_error("cookies", "secret store", why + "; the cookie key is kept in " + path.string());
  auto existing = read_key_file(path);
  if (!existing) return std::unexpected(failed("key file: " + existing.error()));
  if (*existing) return **existing;
  Key key;
  crypto_secretbox_keygen(key.data());
  if (auto written = write_key_file(path, key); !written) {
    return std::unexpected(failed("key file: " + written.error()));
  }
  return key;
}

std::expected<Key, ProtectionError> SecretStoreProtector::key() {
  // The store may take seconds to answer: the window must never wait for it.
  if (g_main_context_is_owner(g_main_context_default())) {
    return std::unexpected(outage("the secret store is not asked on the main thread"));
  }
  std::lock_guard lock(mutex_);
  if (!key_) {
    auto found = find_key();
    if (!found) return found;
    key_ = *found;
  }
  return *key_;
}

std::expected<Key, ProtectionError> SecretStoreProtector::find_key() {
  if (sodium_init() < 0) return std::unexpected(failed("libsodium cannot start"));
  BoundedCalls calls(store_wait_);
  // An error of the store's: why there is no key now. Only a store that is not there at all
  // sends the key to the file; a late or failing one must not cost the key it keeps.
  auto store_error = [&](GError* error) -> std::expected<Key, ProtectionError> {
    g_autoptr(GError) owned = error;
    const bool absent = !calls.timed_out() && no_secret_service(owned);
    std::string text = calls.timed_out()
                           ? "no answer within " + std::to_string(store_wait_.count()) + " ms"
                           : take_error(g_steal_pointer(&owned));
    if (absent) return key_from_file(text);
    return std::unexpected(outage(text));
  };

  g_autoptr(GError) error = nullptr;
  g_autoptr(GAsyncResult) got_bus = calls.run([&](GAsyncReadyCallback callback, gpointer slot) {
    g_bus_get(G_BUS_TYPE_SESSION, calls.cancellable(), callback, slot);
  });
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(got_bus, &error);
  if (!bus) {
    if (calls.timed_out()) return store_error(g_steal_pointer(&error));
    // No session bus, so no secret service on it.
    return key_from_file(take_error(g_steal_pointer(&error)));
  }
  g_clear_object(&bus);  // libsecret finds the same shared connection

  g_autoptr(GAsyncResult) got_service = calls.run([&](GAsyncReadyCallback callback, gpointer slot) {
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, calls.cancellable(), callback, slot);
  });
  g_autoptr(SecretService) service = secret_service_get_finish(got_service, &error);
  if (!service) return store_error(g_steal_pointer(&error));

  const std::string folder = data_dir_.string();
  g_autoptr(GHashTable) attributes =
      secret_attributes_build(&cookie_key_schema(), "folder", folder.c_str(), nullptr);
  g_auto(GStrv) unlocked = nullptr;
  g_auto(GStrv) locked = nullptr;
  g_autoptr(GAsyncResult) got_paths = calls.run([&](GAsyncReadyCallback callback, gpointer slot) {
    // Not unlocked here: a prompt nobody answers is no better than a locked store.
    secret_service_search_for_dbus_paths(service, &cookie_key_schema(), attributes,
                                         calls.cancellable(), callback, slot);
  });
  const bool searched =
      secret_service_search_for_dbus_paths_finish(service, got_paths, &unlocked, &locked, &error);
  if (!searched) return store_error(g_steal_pointer(&error));
  if (unlocked && unlocked[0]) {
    g_autoptr(GAsyncResult) got_secret =
        calls.run([&](GAsyncReadyCallback callback, gpointer slot) {
          secret_service_get_secret_for_dbus_path(service, unlocked[0], calls.cancellable(),
                                                  callback, slot);
        });
    g_autoptr(SecretValue) value =
        secret_service_get_secret_for_dbus_path_finish(service, got_secret, &error);
    if (!value) {
      if (error) return store_error(g_steal_pointer(&error));
      return std::unexpected(outage("the secret store gave no cookie key"));
    }
    const gchar* text = secret_value_get_text(value);
    auto key = text ? decode(text) : std::nullopt;
    if (!key) return std::unexpected(failed("the secret store holds no usable cookie key"));
    return *key;
  }
  if (locked && locked[0]) return std::unexpected(outage("the secret store is locked"));

  // The store is there and holds no key. A run the store refused left its key here, and the
  // cookie file is sealed with it.
  if (auto file = read_key_file(data_dir_ / kKeyFileName); file && *file) return **file;
  Key key;
  crypto_secretbox_keygen(key.data());
  const std::string encoded = encode(key);
  g_autoptr(SecretValue) value = secret_value_new(encoded.c_str(), -1, "text/plain");
  g_autoptr(GAsyncResult) got_stored = calls.run([&](GAsyncReadyCallback callback, gpointer slot) {
    secret_service_store(service, &cookie_key_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                         "Quillmere cookie key", value, calls.cancellable(), callback, slot);
  });
  const bool stored = secret_service_store_finish(service, got_stored, &error);
  if (stored) return key;
  // The store answered and refused to keep it (no collection to keep it in, say): the file then.
  // A store that did not answer may yet keep it, so nothing is sealed with this key.
  if (calls.timed_out() || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return store_error(g_steal_pointer(&error));
  }
  return key_from_file(take_error(g_steal_pointer(&error)));
}

std::expected<std::string, ProtectionError> SecretStoreProtector::protect(std::string_view plain) {
  auto sealing_key = key();
  if (!sealing_key) return std::unexpected(sealing_key.error());
  std::string out(
      kHeader.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
      '\0');
  out.replace(0, kHeader.size(), kHeader);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + kHeader.size());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        sealing_key->data());
  return out;
}

std::expected<std::string, ProtectionError> SecretStoreProtector::unprotect(
    std::string_view sealed) {
  if (!is_protected(sealed) ||
      sealed.size() < kHeader.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::unexpected(ProtectionError{ProtectionError::Kind::Unreadable, "not sealed"});
  }
  auto sealing_key = key();
  if (!sealing_key) return std::unexpected(sealing_key.error());
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + kHeader.size());
  const auto* box = nonce + crypto_secretbox_NONCEBYTES;
  const std::size_t box_size = sealed.size() - kHeader.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(box_size - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, box_size,
                                 nonce, sealing_key->data()) != 0) {
    return std::unexpected(ProtectionError{ProtectionError::Kind::Unreadable,
                                           "the seal does not open with this user's key"});
  }
  return plain;
}

bool SecretStoreProtector::is_protected(std::string_view bytes) const {
  return bytes.starts_with(kHeader);
}

std::shared_ptr<DataProtector> DesktopPlatform::data_protector(const fs::path& app_data_dir) {
  std::lock_guard lock(protectors_mutex_);
  auto& protector = protectors_[app_data_dir];
  if (!protector) protector = std::make_shared<SecretStoreProtector>(app_data_dir);
  return protector;
}

}  // namespace quillmere::shell::gtk
