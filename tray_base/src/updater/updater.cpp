/*
 * Finds a newer release, downloads and verifies its package, and starts the installer.
 * updater_from_context reads the configuration and target, and Updater::create validates them, so
 * an Updater that exists has at least one endpoint and a parsed version. check() yields an Update,
 * download_and_verify() turns that into a file on disk with its command, and install() starts it
 * and ends the process. Network access, clean-up, installer start and process end go through the
 * hooks.
 */
#include "tray_base/updater/updater.hpp"

#include <cstdio>
#include <cstdlib>

#include "tray_base/updater/endpoint.hpp"
#include "tray_base/updater/manifest.hpp"
#include "tray_base/updater/minisign.hpp"
#include "tray_base/updater/version.hpp"
#include "window_shell/log.hpp"

namespace quillmere::tray_base::updater {

namespace {

// Both the manifest request and the package download are built here, so the same certificate,
// redirect and timeout settings apply to each. Insecure redirects are allowed only under the flag
// that also permits endpoints without https.
shell::HttpRequest http_request(std::string url, std::string accept, const UpdaterConfig& config,
                                const std::string& version, const TransferLimits& limits) {
  shell::HttpRequest request;
  request.url = std::move(url);
  request.accept = std::move(accept);
  request.user_agent = "quillmere-updater/" + version;
  request.accept_invalid_certs = config.dangerous_accept_invalid_certs;
  request.accept_invalid_hostnames = config.dangerous_accept_invalid_hostnames;
  request.allow_insecure_redirects = config.dangerous_insecure_transport_protocol;
  request.connect_timeout = limits.connect_timeout;
  request.low_speed_bytes_per_second = limits.low_speed_bytes_per_second;
  request.low_speed_time = limits.low_speed_time;
  return request;
}

std::expected<shell::HttpResponse, std::string> http_get(const UpdaterHooks& hooks,
                                                         const shell::HttpRequest& request) {
  if (!hooks.http) return std::unexpected(std::string("no HTTP client"));
  return hooks.http->get(request);
}

// A view without a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Gives UTF-8 on every platform, whereas path::string() on Windows uses the narrow code page and
// can lose characters.
std::string path_text(const std::filesystem::path& path) {
  const auto u8 = path.u8string();
  return {reinterpret_cast<const char*>(u8.data()), u8.size()};
}

}  // namespace

std::expected<Updater, std::string> Updater::create(UpdaterConfig config,
                                                    std::string_view running_version,
                                                    std::vector<std::string> args, Target target,
                                                    UpdaterHooks hooks) {
  if (config.endpoints.empty()) {
    return std::unexpected(std::string("Updater does not have any endpoints set."));
  }
  // One endpoint without https rejects the whole configuration, even if the others would do.
  if (!config.dangerous_insecure_transport_protocol) {
    for (const auto& endpoint : config.endpoints) {
      if (url_scheme(endpoint) != "https") {
        return std::unexpected("The updater endpoint `" + endpoint +
                               "` must use https; \"dangerousInsecureTransportProtocol\" allows "
                               "others");
      }
    }
  }
  const auto version = parse_version(running_version);
  if (!version) return std::unexpected("running version: " + version.error());

  Updater updater;
  updater.config_ = std::move(config);
  updater.current_ = *version;
  // The version is stored in its parsed and rewritten form, which is what endpoints, the user
  // agent and messages receive.
  updater.current_version_ = to_string(*version);
  updater.args_ = std::move(args);
  updater.target_ = std::move(target);
  updater.hooks_ = std::move(hooks);
  return updater;
}

std::expected<std::optional<Update>, std::string> Updater::check() const {
  const EndpointVariables variables{current_version_, target_.os, target_.arch,
                                    target_.bundle_type};
  std::optional<ReleaseManifest> manifest;
  std::optional<std::string> last_error;

  // Endpoints are tried in order until one gives a readable manifest. A failed expansion, request
  // or parse moves on to the next one, and so does a status outside 200 to 299.
  for (const auto& endpoint : config_.endpoints) {
    const auto url = expand_endpoint(endpoint, variables);
    if (!url) {
      log_error("updater", "endpoint", url.error());
      last_error = url.error();
      continue;
    }
    const auto response = http_get(
        hooks_, http_request(*url, "application/json", config_, current_version_, hooks_.limits));
    if (!response) {
      log_error("updater", "request " + *url, response.error());
      last_error = response.error();
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      // Not an error: the next endpoint may have the release.
      log_error("updater", "request " + *url, "status " + std::to_string(response->status));
      continue;
    }
    // 204 means that the server has no update to offer. It ends the search, so later endpoints are
    // not asked.
    if (response->status == 204) return std::nullopt;
    auto parsed = parse_manifest(response->body);
    if (!parsed) {
      log_error("updater", "release JSON from " + *url, parsed.error());
      last_error = parsed.error();
      continue;
    }
    manifest = std::move(*parsed);
    break;
  }
  // last_error is not set by a bad status. If the first endpoint times out and the second answers
  // 404, the timeout is returned; if there were only bad statuses, the general message is.
  if (!manifest) {
    if (last_error) return std::unexpected(*last_error);
    return std::unexpected(std::string("Could not fetch a valid release JSON from the remote"));
  }

  // A manifest without a package for this build is an error even when it offers nothing newer.
  const auto package = choose_package(*manifest, platform_keys(target_));
  if (!package) return std::unexpected(package.error());
  // The comparison includes build metadata, so 1.2.0+5 is offered to a running 1.2.0. An equal or
  // older version is no update.
  if (manifest->version <= current_) return std::nullopt;
  return Update{current_version_,   manifest->version_text, manifest->notes,
                manifest->pub_date, package->url,           package->signature};
}

std::expected<PreparedInstaller, std::string> Updater::download_and_verify(
    const Update& update) const {
  const auto response =
      http_get(hooks_, http_request(update.download_url, "application/octet-stream", config_,
                                    current_version_, hooks_.limits));
  if (!response) return std::unexpected("download: " + response.error());
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("Download request failed with status: " +
                           std::to_string(response->status));
  }
  const auto bytes = bytes_of(response->body);
  // The signature is checked on the bytes in memory, before they are unpacked or written to disk,
  // so a package that fails leaves no file behind. `bytes` points into response->body, which has
  // to stay alive until the package has been read.
  if (auto verified = verify_package(config_.pubkey, update.signature, bytes); !verified) {
    return std::unexpected(verified.error());
  }
  auto package = read_package(bytes, target_.os);
  if (!package) return std::unexpected(package.error());
  auto path = write_installer(*package, installer_file_name(package->kind, update.download_url));
  if (!path) return std::unexpected(path.error());

  // On success the caller takes over the folder and must delete it once the package is no longer
  // needed.
  PreparedInstaller prepared{path->parent_path(), *path, package->kind, {}};
  switch (package->kind) {
    case PackageKind::Nsis:
      prepared.command =
          nsis_command(path_text(*path), config_.install_mode, args_, config_.installer_args);
      break;
    case PackageKind::Msi: {
      // getenv returns null for an unset variable, which a std::string cannot be built from, hence
      // the optional.
      const char* systemroot = std::getenv("SYSTEMROOT");
      prepared.command =
          msi_command(path_text(*path), config_.install_mode, args_, config_.installer_args,
                      systemroot ? std::optional<std::string>(systemroot) : std::nullopt);
      break;
    }
    case PackageKind::Other:
      // Other packages are started as they are, with no parameters.
      prepared.command = {path_text(*path), ""};
      break;
  }
  return prepared;
}

// The order matters: clean-up runs before the installer starts, and the process ends after it. The
// folder is deleted only if the start fails, because a started installer still reads from it.
shell::Status Updater::install(const PreparedInstaller& installer) const {
  if (!hooks_.start_installer) return shell::fail("this platform cannot start an installer");
  if (hooks_.pre_exit) hooks_.pre_exit();
  shell::Status started = hooks_.start_installer(installer);
  if (!started) {
    std::error_code ignored;
    std::filesystem::remove_all(installer.folder, ignored);
    started = shell::fail("start installer: " + started.error());
    // Without a pre-exit action the program is whole and runs on; after it, its windows are gone,
    // so it ends as it would have with the installer started.
    if (!hooks_.pre_exit) return started;
    log_error("updater", "install failed", started.error());
  }
  if (hooks_.end_process) {
    hooks_.end_process(0);
  } else {
    // _Exit runs no destructors or exit handlers and may leave stdio buffers unwritten, so open
    // output streams are flushed first.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  // Reached only when the end_process hook returns; the result is then still the success or
  // failure of the start.
  return started;
}

shell::Status Updater::download_and_install(const Update& update) const {
  auto prepared = download_and_verify(update);
  if (!prepared) return std::unexpected(prepared.error());
  return install(*prepared);
}

std::expected<Updater, std::string> updater_from_context(const shell::Context& context,
                                                         std::vector<std::string> args,
                                                         UpdaterHooks hooks) {
  // find() on JSON that is not an object returns end(), so the lookup may come before the type
  // check. The iterator is dereferenced only after both tests.
  const auto section = context.plugins.find("updater");
  if (!context.plugins.is_object() || section == context.plugins.end()) {
    return std::unexpected(std::string("updater configuration: no \"updater\" section"));
  }
  auto config = parse_updater_config(*section);
  if (!config) return std::unexpected(config.error());
  auto target = running_target(context.installer_kind);
  if (!target) return std::unexpected(target.error());
  return Updater::create(std::move(*config), context.version, std::move(args), std::move(*target),
                         std::move(hooks));
}

}  // namespace quillmere::tray_base::updater
