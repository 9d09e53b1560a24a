// The updater against a release server on 127.0.0.1, with packages signed by the minisign tool.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <future>

#include <nlohmann/json.hpp>

#include "test_support.hpp"
#include "tray_base/updater/updater.hpp"
#include "window_shell/curl_http.hpp"

namespace quillmere::tray_base::updater {
namespace {

using nlohmann::ordered_json;
using testing::ReleaseServer;
using testing::TempDir;
using testing::TestKey;

// This target looks for "windows-x86_64-nsis" first and then for "windows-x86_64".
const Target kWindows{"windows", "x86_64", "nsis"};
const std::string kExe =
    std::string("MZ\x90\x00\x03", 5) + " the 2.0.7 installer " + std::string(20000, 'i');

std::string zip_of(const std::string& name, const std::string& bytes) {
  TempDir dir;
  const auto path = dir.path() / "p.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // The buffer is not copied, so `bytes` has to stay alive until zip_close has written the
  // archive.
  zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.data(), bytes.size(), 0), 0);
  zip_close(archive);
  return testing::read_file(path);
}

// Joins a real updater to a local server and replaces its last steps with recorders. A test sets
// responses on the server, builds an updater with make_updater, runs check or
// download_and_install, and then looks at what was requested, what was called and in which order,
// and what is left in the temporary folder.
class ReleaseServerTest : public ::testing::Test {
 protected:
  // Installer folders go to a temporary folder of the test's own, to be looked into.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // Keeps "not set" apart from "set to nothing", and copies the text before setenv can change
    // it.
    saved_tmpdir_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  // The test framework runs this after a failed assertion too, so the changed TMPDIR does not
  // reach the next test.
  void TearDown() override {
    saved_tmpdir_ ? setenv("TMPDIR", saved_tmpdir_->c_str(), 1) : unsetenv("TMPDIR");
  }
  // Counts every entry directly in the test's temporary folder, so zero means that nothing was
  // written or that all of it was removed again.
  std::size_t installer_folders() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(tmp_.path()),
                                                  std::filesystem::directory_iterator()));
  }

  // The defaults describe a Windows program at version 2.0.6 that may use plain HTTP. The hooks
  // keep a pointer to the fixture, so the updater must not be used after the test object is gone.
  Updater make_updater(std::vector<std::string> endpoints, Target target = kWindows,
                       std::vector<std::string> args = {"C:\\Q\\quillmere.exe", "--start-minimised",
                                                        "two words"},
                       bool insecure_transport = true, TransferLimits limits = {}) {
    UpdaterConfig config;
    config.endpoints = std::move(endpoints);
    config.pubkey = key.pubkey_base64();
    config.dangerous_insecure_transport_protocol = insecure_transport;
    // The HTTPS test server's certificate is self-signed.
    config.dangerous_accept_invalid_certs = true;
    UpdaterHooks hooks;
    hooks.http = shell::make_curl_http_client();
    hooks.limits = limits;
    hooks.pre_exit = [this] { calls.push_back("pre-exit"); };
    // The file is read here, at the moment of the start, because the updater may remove the folder
    // afterwards. The result comes from start_result, which a test sets beforehand to make the
    // start fail.
    hooks.start_installer = [this](const PreparedInstaller& installer) -> shell::Status {
      calls.push_back("start");
      started = installer;
      started_bytes = testing::read_file(installer.package);
      return start_result;
    };
    // Records the exit code instead of ending the process, so control returns to the updater and
    // the test sees what it reports.
    hooks.end_process = [this](int code) { calls.push_back("end " + std::to_string(code)); };
    auto updater = Updater::create(config, "2.0.6", std::move(args), std::move(target), hooks);
    EXPECT_TRUE(updater) << updater.error();
    return std::move(*updater);
  }

  // A manifest offering `version` with one package under `key`.
  static std::string manifest(const std::string& version, const std::string& url,
                              const std::string& signature,
                              const std::string& key = "windows-x86_64-nsis") {
    // The JSON library turns a list of name and value pairs into an object. The extra braces
    // around `key` make a list of one pair; without them "platforms" would become an array.
    ordered_json m = {{"version", version},
                      {"notes", "Notes"},
                      {"pub_date", "2024-05-01T12:30:00Z"},
                      {"platforms", {{key, {{"url", url}, {"signature", signature}}}}}};
    return m.dump();
  }

  // Serves a manifest for `version` at /latest.json whose package is `served` at /pkg/<name>,
  // signed over `signed_bytes`.
  void publish(const std::string& version, const std::string& served,
               const std::string& signed_bytes, const TestKey& key, const std::string& name,
               const std::string& platform_key = "windows-x86_64-nsis") {
    // The package is set before the manifest that names it. The signature covers the bytes as
    // served, so for an archive it is the archive that is signed.
    server.set("/pkg/" + name, {200, served, "application/octet-stream"});
    server.set("/latest.json", {200, manifest(version, server.url("/pkg/" + name),
                                              key.signature_base64(signed_bytes), platform_key)});
  }

  const TestKey& key = testing::test_key();
  const TestKey& other_key = testing::other_test_key();
  TempDir tmp_;
  std::optional<std::string> saved_tmpdir_;
  ReleaseServer server;
  // Hook calls in the order they happen; tests compare the whole list, so a missing, extra or
  // misplaced call shows.
  std::vector<std::string> calls;
  // Stays empty until the start hook runs, and then holds what it was last given.
  std::optional<PreparedInstaller> started;
  std::string started_bytes;
  shell::Status start_result = shell::ok();
};

TEST_F(ReleaseServerTest, FindsANewerReleaseAndAsksWithOurHeaders) {
  server.set("/latest.json", {200, manifest("v2.0.7", "https://r.example/setup.exe", "c2ln")});
  const auto found = make_updater({server.url("/latest.json")}).check();
  ASSERT_TRUE(found) << found.error();
  // Two levels: the outer result says whether the check worked, the inner one whether there is an
  // update. "Nothing newer" is a success with an empty inner value.
  ASSERT_TRUE(*found);
  const Update& update = **found;
  EXPECT_EQ(update.current_version, "2.0.6");
  EXPECT_EQ(update.version, "2.0.7");
  EXPECT_EQ(update.notes, "Notes");
  EXPECT_EQ(update.pub_date, "2024-05-01T12:30:00Z");
  EXPECT_EQ(update.download_url, "https://r.example/setup.exe");
  EXPECT_EQ(update.signature, "c2ln");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].accept, "application/json");
  EXPECT_EQ(requests[0].user_agent, "quillmere-updater/2.0.6");
}

TEST_F(ReleaseServerTest, OnlyAStrictlyGreaterVersionIsAnUpdate) {
  // A null second value means no update. A pre-release sorts below its release, so 2.0.6-beta.1 is
  // older than the running 2.0.6 while 2.0.7-beta.1 is newer. Build metadata also counts here:
  // 2.0.6+1 is offered as an update to 2.0.6.
  const std::pair<const char*, const char*> cases[] = {
      {"2.0.6", nullptr},   {"v2.0.6", nullptr},       {"2.0.5", nullptr},
      {"1.99.99", nullptr}, {"2.0.6-beta.1", nullptr}, {"2.0.7-beta.1", "2.0.7-beta.1"},
      {"v2.0.7", "2.0.7"},  {"3.0.0", "3.0.0"},        {"2.0.6+1", "2.0.6+1"},
  };
  // One updater serves all cases because each check fetches the manifest again.
  const Updater updater = make_updater({server.url("/latest.json")});
  for (const auto& [version, expected] : cases) {
    server.set("/latest.json", {200, manifest(version, "https://r.example/s.exe", "c2ln")});
    const auto found = updater.check();
    ASSERT_TRUE(found) << version << ": " << found.error();
    if (expected) {
      ASSERT_TRUE(*found) << version;
      EXPECT_EQ((*found)->version, expected);
    } else {
      EXPECT_FALSE(*found) << version;
    }
  }
}

TEST_F(ReleaseServerTest, NoContentMeansNoUpdateWithoutAskingFurther) {
  server.set("/a", {204, ""});
  server.set("/b", {200, manifest("2.0.7", "https://r.example/s.exe", "c2ln")});
  const auto found = make_updater({server.url("/a"), server.url("/b")}).check();
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(*found);
  // The second endpoint does offer 2.0.7, but a 204 from the first is a final answer, so it is
  // never asked.
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/a"});
}

TEST_F(ReleaseServerTest, TriesTheNextEndpointAfterAFailureAndReportsTheLastError) {
  // A port nobody listens on: bound and closed again.
  std::string closed;
  {
    ReleaseServer gone;
    // The address is taken while the server still holds the port; leaving the block ends the
    // server.
    closed = gone.url("/latest.json");
  }
  const std::string good = manifest("2.0.7", "https://r.example/s.exe", "c2ln");
  server.set("/good", {200, good});
  server.set("/broken", {200, "{\"version\": \"2.0.7\","});
  server.set("/500", {500, "{}"});
  // Starts from the good manifest and changes the date alone, so nothing else can cause the
  // refusal.
  ordered_json bad_date = ordered_json::parse(good);
  bad_date["pub_date"] = "2024-05-01";
  server.set("/bad-date", {200, bad_date.dump()});

  struct Case {
    std::vector<std::string> paths;
    std::string error_prefix;  // empty: an update is found
  };
  // Connection and parsing errors replace one another, and the latest is reported: "/broken" then
  // "CLOSED" gives the connection error, and the reverse order gives the JSON error. A failure
  // status such as 404 or 500 does not replace an earlier error; its general message appears when
  // there is no other.
  const Case cases[] = {
      {{"/missing"}, "Could not fetch a valid release JSON from the remote"},
      {{"/500", "/missing"}, "Could not fetch a valid release JSON from the remote"},
      {{"/missing", "/good"}, ""},
      {{"/broken"}, "invalid release JSON: "},
      {{"/broken", "/good"}, ""},
      {{"/bad-date"}, "`pub_date`: "},
      {{"CLOSED"}, "Failed to connect to 127.0.0.1"},
      {{"CLOSED", "/missing"}, "Failed to connect to 127.0.0.1"},
      {{"/broken", "CLOSED"}, "Failed to connect to 127.0.0.1"},
      {{"CLOSED", "/broken"}, "invalid release JSON: "},
      {{"CLOSED", "/good"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> endpoints;
    std::string trace;
    for (const auto& path : c.paths) {
      // "CLOSED" stands for an address known only at run time; the other entries are paths on the
      // fixture's server.
      endpoints.push_back(path == "CLOSED" ? closed : server.url(path));
      trace += path + " ";
    }
    const auto found = make_updater(endpoints).check();
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(found) << trace << found.error();
      EXPECT_TRUE(*found) << trace;
    } else {
      ASSERT_FALSE(found) << trace;
      EXPECT_TRUE(found.error().starts_with(c.error_prefix)) << trace << found.error();
    }
  }
}

TEST_F(ReleaseServerTest, AManifestWithoutOurPlatformFailsEvenWhenNothingIsNewer) {
  // The manifest offers 2.0.6, the running version, so there is nothing to install. The missing
  // platform is still an error, which shows that the package is chosen before the result can be
  // "no update".
  server.set("/latest.json",
             {200, manifest("2.0.6", "https://r.example/s.deb", "c2ln", "linux-x86_64")});
  const auto found = make_updater({server.url("/latest.json")}).check();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(),
            "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
            "found in the response `platforms` object");

  // The same manifest serves the Linux build, whose keys include the bare "linux-x86_64".
  const auto linux_found =
      make_updater({server.url("/latest.json")}, Target{"linux", "x86_64", "deb"}).check();
  ASSERT_TRUE(linux_found) << linux_found.error();
  // Here the general Linux key matches, and the equal version gives an empty result instead of an
  // error.
  EXPECT_FALSE(*linux_found);
}

TEST_F(ReleaseServerTest, FillsInEndpointVariablesLiteralOrPercentEncoded) {
  // The one path that is served has every variable filled in, so an endpoint left unexpanded would
  // miss it.
  server.set("/windows/x86_64/2.0.6/nsis", {204, ""});
  const auto literal =
      make_updater({server.url("/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}")});
  ASSERT_TRUE(literal.check());
  // %7B and %7D are the encoded braces. Both spellings have to lead to the same request.
  const auto encoded = make_updater({server.url(
      "/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/%7B%7Bbundle_type%7D%7D")});
  ASSERT_TRUE(encoded.check());
  EXPECT_EQ(server.paths(),
            (std::vector<std::string>{"/windows/x86_64/2.0.6/nsis", "/windows/x86_64/2.0.6/nsis"}));
}

TEST_F(ReleaseServerTest, InstallsASignedInstallerAfterThePreExitAction) {
  publish("2.0.7", kExe, kExe, key, "Quillmere_2.0.7_x64-setup.exe");
  const Updater updater = make_updater({server.url("/latest.json")});
  const auto update = updater.check();
  ASSERT_TRUE(update && *update);

  const auto installed = updater.download_and_install(**update);
  ASSERT_TRUE(installed) << installed.error();
  // The order matters: the pre-exit action comes before the installer starts, and the process ends
  // after it with code 0.
  EXPECT_EQ(calls, (std::vector<std::string>{"pre-exit", "start", "end 0"}));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->kind, PackageKind::Nsis);
  EXPECT_EQ(started_bytes, kExe);
  // An NSIS package is itself the program to run, unlike an MSI, which is handed to msiexec.
  EXPECT_EQ(started->command.file, started->package.string());
  // The program's own path is left out of the forwarded arguments, and the one with a space is
  // quoted.
  EXPECT_EQ(started->command.parameters, "/P /R /UPDATE /ARGS --start-minimised \"two words\"");
  // The installer folder sits directly in TMPDIR, which is why installer_folders can count it.
  EXPECT_EQ(started->folder.parent_path(), tmp_.path());
  struct stat info {};
  ASSERT_EQ(stat(started->folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const auto requests = server.requests();
  // One request for the manifest and one for the package. The second asks for raw bytes where the
  // first asked for JSON.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/pkg/Quillmere_2.0.7_x64-setup.exe");
  EXPECT_EQ(requests[1].accept, "application/octet-stream");
  EXPECT_EQ(requests[1].user_agent, "quillmere-updater/2.0.6");
}

TEST_F(ReleaseServerTest, InstallsTheInstallerOfAZipOrAnMsiPackage) {
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi body";
  const std::string zipped = zip_of("Quillmere_2.0.7_x64_en-US.msi", msi);
  // Served and signed bytes are both the archive: the signature is checked on the download, and
  // the installer is taken out of it afterwards.
  publish("2.0.7", zipped, zipped, key, "Quillmere_2.0.7_x64_en-US.msi.zip");
  // The msiexec path is built from this variable. It is cleared right after the install, before an
  // assertion could leave the test with it still set.
  setenv("SYSTEMROOT", "C:\\Windows", 1);
  const Updater updater = make_updater({server.url("/latest.json")});
  const auto update = updater.check();
  ASSERT_TRUE(update && *update);
  const auto installed = updater.download_and_install(**update);
  unsetenv("SYSTEMROOT");
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->kind, PackageKind::Msi);
  EXPECT_EQ(started_bytes, msi);
  EXPECT_EQ(started->command.file, "C:\\Windows\\System32\\msiexec.exe");
  // The path stands unquoted, which holds as long as the temporary folder's path has no space. Of
  // the three quotes at the end, two are the doubled quote after "two words" and the last closes
  // the value.
  EXPECT_EQ(started->command.parameters,
            "/i " + started->package.string() +
                " /passive /promptrestart AUTOLAUNCHAPP=True "
                "LAUNCHAPPARGS=\"--start-minimised \"\"two words\"\"\"");

  calls.clear();
  const std::string exe_zip = zip_of("setup.exe", kExe);
  publish("2.0.7", exe_zip, exe_zip, key, "setup.zip");
  // The temporary result of check lives until the whole call is over, so the reference passed to
  // download_and_install stays valid.
  const auto exe_installed = updater.download_and_install(**updater.check());
  ASSERT_TRUE(exe_installed) << exe_installed.error();
  EXPECT_EQ(started->kind, PackageKind::Nsis);
  EXPECT_EQ(started_bytes, kExe);
}

// The manifest uses the most specific Linux key. Nothing is unpacked and no installer type is
// needed; the file keeps the name from its address, because a desktop tool may go by the
// extension.
TEST_F(ReleaseServerTest, ALinuxBuildHandsItsPackageOverAsItIs) {
  const std::string deb = "!<arch>\ndebian-binary   the 2.0.7 package";
  publish("2.0.7", deb, deb, key, "quillmere_2.0.7_amd64.deb", "linux-x86_64-deb");
  const Updater updater =
      make_updater({server.url("/latest.json")}, Target{"linux", "x86_64", "deb"});
  const auto update = updater.check();
  ASSERT_TRUE(update && *update) << (update ? "no update" : update.error());
  ASSERT_TRUE(updater.download_and_install(**update));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->kind, PackageKind::Other);
  EXPECT_EQ(started->package.filename(), "quillmere_2.0.7_amd64.deb");
  EXPECT_EQ(started_bytes, deb);
}

TEST_F(ReleaseServerTest, RefusesPackagesThatDoNotVerifyAndWritesNothing) {
  std::string tampered = kExe;
  // Byte 100 lies well past the leading bytes, so the file still looks like an installer and only
  // the signature can give the change away.
  tampered[100] ^= 1;
  struct Case {
    const char* what;
    std::string served;
    // A function, so that the signature is made when its case runs.
    std::function<std::string()> signature;
    std::string error;
  };
  const Case cases[] = {
      {"tampered package", tampered, [&] { return key.signature_base64(kExe); },
       "The signature verification failed"},
      {"signed with another key", kExe, [&] { return other_key.signature_base64(kExe); },
       "The signature was created with a different key than the one provided"},
      {"signature not base64", kExe, [&] { return key.signature_file(kExe); },
       "The signature is not valid base64: it must be the contents of the package's signature "
       "file, as a string"},
  };
  const Updater updater = make_updater({server.url("/latest.json")});
  for (const auto& c : cases) {
    server.set("/pkg/setup.exe", {200, c.served, "application/octet-stream"});
    server.set("/latest.json",
               {200, manifest("2.0.7", server.url("/pkg/setup.exe"), c.signature())});
    const auto update = updater.check();
    ASSERT_TRUE(update && *update) << c.what;
    const auto installed = updater.download_and_install(**update);
    ASSERT_FALSE(installed) << c.what;
    EXPECT_EQ(installed.error(), c.error) << c.what;
  }
  EXPECT_TRUE(calls.empty()) << "nothing may run for a package that did not verify";
  // The check comes before the package is written, so no folder exists even for a moment that
  // matters to the test.
  EXPECT_EQ(installer_folders(), 0u);
}

TEST_F(ReleaseServerTest, ADownloadThatFailsIsAnError) {
  const Updater updater = make_updater({server.url("/latest.json")});
  // Built by hand, since download_and_install takes any Update and needs no check before it. The
  // signature is a good one, which leaves the status as the cause of the failure.
  Update update{"2.0.6", "2.0.7", {}, {}, server.url("/pkg/gone.exe"), key.signature_base64(kExe)};
  EXPECT_EQ(updater.download_and_install(update).error(),
            "Download request failed with status: 404");
  server.set("/pkg/error.exe", {503, "busy", "text/plain"});
  update.download_url = server.url("/pkg/error.exe");
  // The body "busy" must not be taken for a package; the status alone decides.
  EXPECT_EQ(updater.download_and_install(update).error(),
            "Download request failed with status: 503");
  EXPECT_TRUE(calls.empty());
}

TEST_F(ReleaseServerTest, AnInstallerThatCannotBeStartedFailsTheInstallAndIsRemoved) {
  publish("2.0.7", kExe, kExe, key, "setup.exe");
  // Set before the install; the start hook returns it after recording the call.
  start_result = shell::fail("ShellExecuteExW: access denied");
  const Updater updater = make_updater({server.url("/latest.json")});
  const auto update = updater.check();
  ASSERT_TRUE(update && *update);
  const auto installed = updater.download_and_install(**update);
  ASSERT_FALSE(installed);
  // The hook's own text is kept, with the failed step put in front of it.
  EXPECT_EQ(installed.error(), "start installer: ShellExecuteExW: access denied");
  // After the pre-exit action the program cannot run on, so it ends all the same.
  EXPECT_EQ(calls, (std::vector<std::string>{"pre-exit", "start", "end 0"}));
  // No installer is running that still needs the file, so the folder has been removed.
  EXPECT_EQ(installer_folders(), 0u);
}

TEST_F(ReleaseServerTest, ARedirectToPlainHttpIsRefusedUnlessInsecureTransportIsOn) {
  // Speaks HTTPS while the fixture's server speaks plain HTTP; the redirects between the two are
  // what is tested.
  ReleaseServer secure(true);
  const std::string package_url = secure.url("/pkg/setup.exe");
  const std::string good = manifest("2.0.7", package_url, key.signature_base64(kExe));
  secure.set("/real.json", {200, good});
  secure.set("/to-https", {302, "", "text/plain", secure.url("/real.json")});
  server.set("/plain.json", {200, good});
  secure.set("/to-http", {302, "", "text/plain", server.url("/plain.json")});
  server.set("/pkg/setup.exe", {200, kExe, "application/octet-stream"});
  secure.set("/pkg/setup.exe", {302, "", "text/plain", server.url("/pkg/setup.exe")});

  struct Case {
    const char* what;
    std::string endpoint;
    bool insecure_transport;
    bool found;
  };
  // The first endpoint is HTTPS in every case, so the result depends on where the redirect leads
  // and on the setting.
  const Case cases[] = {
      {"https to https", secure.url("/to-https"), false, true},
      {"https to http", secure.url("/to-http"), false, false},
      {"https to http, insecure transport on", secure.url("/to-http"), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = make_updater({c.endpoint}, kWindows, {"q"}, c.insecure_transport).check();
    // True only for a check that worked and also found an update, so an error and "nothing newer"
    // both count as not found.
    EXPECT_EQ(found.has_value() && found->has_value(), c.found);
    if (!c.found) {
      ASSERT_FALSE(found);
      EXPECT_NE(found.error().find("http"), std::string::npos) << found.error();
    }
  }
  // One request in three cases: it belongs to the case with insecure transport on. The refused
  // redirect was stopped before anything was sent to the plain server.
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/plain.json"});

  // The package's address is held to the same rule.
  const Update update{"2.0.7", "2.0.7", {}, {}, package_url, key.signature_base64(kExe)};
  const auto refused =
      make_updater({secure.url("/real.json")}, kWindows, {"q"}, false).download_and_install(update);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("download: ")) << refused.error();
  EXPECT_TRUE(calls.empty());
  // Still the single earlier request, so the package was not fetched over plain HTTP either.
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/plain.json"});
  // With the setting on, the same redirect is followed, and the package still has to pass its
  // signature check.
  ASSERT_TRUE(make_updater({secure.url("/real.json")}).download_and_install(update));
  EXPECT_EQ(started_bytes, kExe);
}

// A port that accepts no connection: its listening socket's queue is full and never served, so a
// connection attempt waits for an answer that does not come.
class UnansweredPort {
 public:
  UnansweredPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero, so the system picks a free one.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The order is fixed: the port exists after bind, and getsockname then writes it into
    // `address`, which the connection below uses. A failure stops the chain at once.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("unanswered port: bind failed");
    }
    port_ = ntohs(address.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // With a queue length of 0, Linux still lets one connection wait. This one takes that place
    // and is never accepted, so later attempts get no answer. It has to stay open for as long as
    // the port is in use.
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), size) != 0) {
      throw std::runtime_error("unanswered port: connect failed");
    }
  }
  ~UnansweredPort() {
    ::close(filler_);
    ::close(listener_);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int listener_ = -1, filler_ = -1, port_ = 0;
};

TEST_F(ReleaseServerTest, AServerThatStallsEndsTheRequestWithAnError) {
  UnansweredPort unanswered;
  // The last value is how many bytes are sent before the server goes silent: none of the manifest
  // here, and half of the package below.
  server.set("/stalled.json", {200, std::string(200, ' '), "application/json", "", 0});
  server.set("/pkg/stalled.exe", {200, kExe, "application/octet-stream", "", kExe.size() / 2});
  // Short limits, so the test need not wait a minute.
  const TransferLimits limits{std::chrono::milliseconds(1000), 1, std::chrono::seconds(1)};
  const Update stalled_package{
      "2.0.6", "2.0.7", {}, {}, server.url("/pkg/stalled.exe"), key.signature_base64(kExe)};

  struct Case {
    const char* what;
    // Lets one loop drive both check and download_and_install by reducing their different results
    // to a text.
    std::function<std::string(const Updater&)> run;  // the error, or "" on success
    std::string error;
  };
  const Case cases[] = {
      {"the manifest's server sends nothing",
       [](const Updater& u) {
         auto found = u.check();
         return found ? std::string() : found.error();
       },
       "Operation too slow"},
      {"the connection is never accepted",
       [](const Updater& u) {
         auto found = u.check();
         return found ? std::string() : found.error();
       },
       "Timeout was reached"},
      {"the package stops half-way",
       [stalled_package](const Updater& u) {
         auto installed = u.download_and_install(stalled_package);
         return installed ? std::string() : installed.error();
       },
       "download: Operation too slow"},
  };
  // Matched to `cases` by position, so the two lists have to stay in step. The third address
  // merely gives the updater an endpoint; nothing is served there.
  const std::string endpoints[] = {server.url("/stalled.json"), unanswered.url("/latest.json"),
                                   server.url("/latest.json")};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Updater updater = make_updater({endpoints[i]}, kWindows, {"q"}, true, limits);
    // On a thread of its own, so that a request that never ends fails the test instead of
    // holding it.
    auto outcome = std::make_shared<std::promise<std::string>>();
    // The future is taken before the thread starts, while this scope is the sole user of the
    // promise.
    auto ended = outcome->get_future();
    // The thread gets its own copies of the updater and the function and a share of the promise,
    // because a failed wait leaves this scope while the thread is still running.
    std::thread([updater, run = cases[i].run, outcome] {
      outcome->set_value(run(updater));
    }).detach();
    // Far longer than the limits of about a second, so a slow machine does not fail the test but a
    // request without an end does.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the request did not give up";
    const std::string error = ended.get();
    // An unexpected success arrives as an empty text, which cannot contain the wanted message, so
    // it fails here too.
    EXPECT_NE(error.find(cases[i].error), std::string::npos) << error;
  }
  EXPECT_TRUE(calls.empty());
  // Half a package was received, and none of it was written to an installer folder.
  EXPECT_EQ(installer_folders(), 0u);
}

}  // namespace
}  // namespace quillmere::tray_base::updater
