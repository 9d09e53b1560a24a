/*
 * Builds the program and the single parameter string that start an NSIS or MSI installer on
 * Windows. Both commands carry the running program's own arguments along for the relaunch, and
 * both put separate arguments through append_argument, which adds the space and the quoting. The
 * MSI command nests those arguments inside a quoted property, so they are escaped a second time.
 * Nothing is started here.
 */
#include "tray_base/updater/installer_command.hpp"

namespace quillmere::tray_base::updater {

namespace {

// An empty argument needs quotes too, or it would vanish from the command line.
bool needs_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

void append_argument(std::string& line, std::string_view argument) {
  if (!line.empty()) line += ' ';
  line += quote_windows_argument(argument);
}

// Inside a quoted msiexec property value a quote is written twice.
std::string msi_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out;
}

// One forwarded argument inside LAUNCHAPPARGS: quoted for the relaunched program, then escaped
// for msiexec. Of "-name=value" only the value is quoted, which reads back the same.
std::string launch_app_argument(std::string_view argument) {
  const std::size_t eq = argument.find('=');
  if (argument.starts_with('-') && eq != std::string_view::npos &&
      !needs_quotes(argument.substr(0, eq))) {
    return std::string(argument.substr(0, eq + 1)) +
           msi_escape(quote_windows_argument(argument.substr(eq + 1)));
  }
  return msi_escape(quote_windows_argument(argument));
}

// The first entry is the program itself and is not passed on. The empty case is kept apart because
// subspan(1) on an empty span is undefined.
std::span<const std::string> forwarded(std::span<const std::string> program_args) {
  return program_args.empty() ? program_args : program_args.subspan(1);
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
  if (!needs_quotes(argument)) return std::string(argument);
  // Backslashes are literal except before a quote, where each one must be doubled; the closing
  // quote counts as such a quote.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

InstallerCommand nsis_command(std::string_view installer_path, InstallMode mode,
                              std::span<const std::string> program_args,
                              std::span<const std::string> installer_args) {
  std::string parameters;
  switch (mode) {
    // Leaves the string empty, so the next append adds no leading space and the parameters begin
    // with /UPDATE.
    case InstallMode::BasicUi:
      break;
    case InstallMode::Quiet:
      parameters = "/S /R";
      break;
    case InstallMode::Passive:
      parameters = "/P /R";
      break;
  }
  append_argument(parameters, "/UPDATE");
  append_argument(parameters, "/ARGS");
  for (const auto& arg : forwarded(program_args)) append_argument(parameters, arg);
  for (const auto& arg : installer_args) append_argument(parameters, arg);
  return {std::string(installer_path), parameters};
}

InstallerCommand msi_command(std::string_view package_path, InstallMode mode,
                             std::span<const std::string> program_args,
                             std::span<const std::string> installer_args,
                             const std::optional<std::string>& systemroot) {
  std::string parameters = "/i";
  append_argument(parameters, package_path);
  switch (mode) {
    case InstallMode::BasicUi:
      parameters += " /qb+";
      break;
    case InstallMode::Quiet:
      parameters += " /quiet";
      break;
    case InstallMode::Passive:
      parameters += " /passive";
      break;
  }
  parameters += " /promptrestart";
  for (const auto& arg : installer_args) append_argument(parameters, arg);
  parameters += " AUTOLAUNCHAPP=True";
  std::string launch_args;
  for (const auto& arg : forwarded(program_args)) {
    if (!launch_args.empty()) launch_args += ' ';
    launch_args += launch_app_argument(arg);
  }
  // Written directly, since append_argument would quote the finished property as a whole. A
  // forwarded -name=a b arrives here as -name=""a b"", and msiexec reads each doubled quote as
  // one.
  parameters += " LAUNCHAPPARGS=\"" + launch_args + "\"";
  // The full path keeps a msiexec.exe in some other folder from being picked up. Without a system
  // root the bare name is left for the system to look up.
  const std::string file =
      systemroot ? *systemroot + "\\System32\\msiexec.exe" : std::string("msiexec.exe");
  return {file, parameters};
}

}  // namespace quillmere::tray_base::updater
