/*
 * Checks the command lines that start an NSIS or MSI installer, first as exact text and then by
 * reading them back. The expected strings pin the switches, their order and the quoting, while
 * windows_argv splits the same text by the Windows rules, so a quoting mistake copied into an
 * expected string still shows. One shared list of awkward arguments goes through both builders.
 * Its first entry is the program's own path, so the expected results start from the second.
 */
#include "tray_base/updater/installer_command.hpp"

#include <gtest/gtest.h>

namespace quillmere::tray_base::updater {
namespace {

// How a Windows program reads its command line back into arguments (the CommandLineToArgvW and
// C runtime rules): written here independently of the quoting, to read the quoting's output.
std::vector<std::string> windows_argv(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return args;
    std::string arg;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      // Backslashes are counted before any is written, because their meaning depends on what
      // follows. Before a quote, each pair gives one backslash and an odd one left over makes the
      // quote literal: three and a quote give one backslash and a quote, two and a quote give one
      // backslash and switch quoting.
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else {
          quoted = !quoted;
        }
      } else {
        arg.append(backslashes, '\\');
        if (i == line.size()) break;
        // Counting may have moved i from a backslash onto a separator. Without this check the
        // space would join the argument, and the next argument would be glued to it.
        if (!quoted && (line[i] == ' ' || line[i] == '\t')) break;
        arg += line[i];
      }
    }
    // Pushed even when empty, so that a bare pair of quotes counts as an argument.
    args.push_back(arg);
  }
}

const std::vector<std::string> kAwkward = {
    "C:\\Program Files\\Quillmere\\quillmere.exe",  // the program itself: never forwarded
    "--start-minimised",
    "two words",
    "say \"hi\"",
    "C:\\dir with space\\",
    "",
    "-name=a b",
    "back\\slash",
    "tab\there",
    "\\\\server\\share\\",
    "end\\\"",
    "-x=\"q\""};

// A backslash inside quotes is doubled just where a quote follows, the closing one included: the
// path ending in a single backslash ends in two, while the pair in the middle of the "b c" case
// stays as it is.
TEST(InstallerCommand, QuotesEachArgumentByTheWindowsRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"/UPDATE", "/UPDATE"},
      {"back\\slash", "back\\slash"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
  };
  for (const auto& [arg, quoted] : cases) {
    EXPECT_EQ(quote_windows_argument(arg), quoted) << arg;
    EXPECT_EQ(windows_argv(quoted), std::vector<std::string>{arg}) << quoted;
  }
}

TEST(InstallerCommand, NsisInstallerGetsModeSwitchesUpdateAndTheProgramsArguments) {
  const std::vector<std::string> program = {"quillmere.exe", "--start-minimised"};
  const std::vector<std::string> none;
  const std::pair<InstallMode, const char*> modes[] = {
      {InstallMode::Passive, "/P /R /UPDATE /ARGS --start-minimised"},
      {InstallMode::Quiet, "/S /R /UPDATE /ARGS --start-minimised"},
      {InstallMode::BasicUi, "/UPDATE /ARGS --start-minimised"},
  };
  for (const auto& [mode, parameters] : modes) {
    EXPECT_EQ(nsis_command("C:\\T\\update.exe", mode, program, none),
              (InstallerCommand{"C:\\T\\update.exe", parameters}));
  }
  // With no program arguments at all, not even a program name, /ARGS still closes the line.
  EXPECT_EQ(nsis_command("u.exe", InstallMode::Passive, none, none).parameters,
            "/P /R /UPDATE /ARGS");

  const std::vector<std::string> extra = {"/NCRC", "with space"};
  const auto awkward = nsis_command("u.exe", InstallMode::Passive, kAwkward, extra);
  EXPECT_EQ(awkward.parameters,
            "/P /R /UPDATE /ARGS --start-minimised \"two words\" \"say \\\"hi\\\"\" "
            "\"C:\\dir with space\\\\\" \"\" \"-name=a b\" back\\slash \"tab\there\" "
            "\\\\server\\share\\ \"end\\\\\\\"\" \"-x=\\\"q\\\"\" /NCRC \"with space\"");
  // Read back, every argument is whole again.
  std::vector<std::string> expected = {"/P", "/R", "/UPDATE", "/ARGS"};
  // The extra installer arguments come last, after the forwarded ones, and the program path is
  // skipped.
  expected.insert(expected.end(), kAwkward.begin() + 1, kAwkward.end());
  expected.insert(expected.end(), extra.begin(), extra.end());
  EXPECT_EQ(windows_argv(awkward.parameters), expected);
}

TEST(InstallerCommand, MsiRunsMsiexecWithThePackageAndTheRelaunchArguments) {
  const std::string package = "C:\\Users\\John Smith\\Temp\\quillmere-update-x\\update.msi";
  const std::vector<std::string> program = {"quillmere.exe", "--start-minimised"};
  const std::vector<std::string> none;
  const std::pair<InstallMode, const char*> modes[] = {{InstallMode::Passive, "/passive"},
                                                       {InstallMode::Quiet, "/quiet"},
                                                       {InstallMode::BasicUi, "/qb+"}};
  for (const auto& [mode, switch_text] : modes) {
    EXPECT_EQ(msi_command(package, mode, program, none, "C:\\Windows"),
              (InstallerCommand{"C:\\Windows\\System32\\msiexec.exe",
                                "/i \"" + package + "\" " + switch_text +
                                    " /promptrestart AUTOLAUNCHAPP=True "
                                    "LAUNCHAPPARGS=\"--start-minimised\""}));
  }
  // Without a Windows folder the bare file name is used. The package path has no space here, so it
  // stays unquoted, and an empty argument list still gives an empty quoted value.
  EXPECT_EQ(msi_command("C:\\u.msi", InstallMode::Passive, none, none, std::nullopt),
            (InstallerCommand{"msiexec.exe",
                              "/i C:\\u.msi /passive /promptrestart AUTOLAUNCHAPP=True "
                              "LAUNCHAPPARGS=\"\""}));

  const std::vector<std::string> extra = {"INSTALLDIR=C:\\Q", "with space"};
  const auto awkward = msi_command("C:\\u.msi", InstallMode::Passive, kAwkward, extra, "C:\\W");
  // Two layers: the arguments are quoted for the program, then each quote is doubled for msiexec.
  // Unlike the NSIS line, the argument "-name=a b" has its quotes around the value alone.
  const std::string launch_args =
      "--start-minimised \"\"two words\"\" \"\"say \\\"\"hi\\\"\"\"\" "
      "\"\"C:\\dir with space\\\\\"\" \"\"\"\" -name=\"\"a b\"\" back\\slash \"\"tab\there\"\" "
      "\\\\server\\share\\ \"\"end\\\\\\\"\"\"\" -x=\"\"\\\"\"q\\\"\"\"\"";
  EXPECT_EQ(awkward.parameters,
            "/i C:\\u.msi /passive /promptrestart INSTALLDIR=C:\\Q \"with space\" "
            "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"" +
                launch_args + "\"");

  // msiexec reads a doubled quote inside the value as one; the relaunched program then reads its
  // arguments back whole.
  std::string unescaped;
  for (std::size_t i = 0; i < launch_args.size(); ++i) {
    unescaped += launch_args[i];
    // Skips the second quote of each pair; this works because launch_args holds no single quotes.
    if (launch_args[i] == '"') ++i;
  }
  EXPECT_EQ(windows_argv(unescaped),
            std::vector<std::string>(kAwkward.begin() + 1, kAwkward.end()));
}

}  // namespace
}  // namespace quillmere::tray_base::updater
