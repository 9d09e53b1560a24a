// The update check and install flow on the sim, against a release server on 127.0.0.1 whose
// packages are signed by the minisign tool: what each outcome emits, shows, runs and leaves behind.
#include "tray_base/updater/update_flow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <nlohmann/json.hpp>

#include "../../support/test_context.hpp"
#include "test_support.hpp"
#include "tray_base/quit.hpp"
#include "tray_base/state.hpp"
#include "tray_base/tray.hpp"

namespace quillmere::tray_base {
namespace {

using namespace std::chrono_literals;
using updater::testing::ReleaseServer;
using Lines = std::vector<std::string>;

// The first 17 characters, "the 2.0.7 package", are what the callbacks in Rig and SystemPackageRig
// record. The filler behind them leaves room to alter a byte without changing that prefix.
const std::string kPackage = "the 2.0.7 package " + std::string(5000, 'p');

// Events are compared as text, so key order and spacing count. Nothing is escaped here: a detail
// with a quote or a backslash in it would not match real JSON.
std::string status(const std::string& name, const std::string& detail) {
  return R"({"status":")" + name + R"(","detail":")" + detail + R"("})";
}
// Written out because status() puts its detail in quotes and so cannot give a bare null.
const std::string kChecking = R"({"status":"checking","detail":null})";

// Polls `done` for up to ten seconds.
template <class F>
bool eventually(F done) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
    if (done()) return true;
  }
  // One last look, so that a condition which came true during the final sleep still counts.
  return done();
}

// One program on the sim with its own release server. The status events, the before-quit hook,
// the installer start and the end of the process are recorded in the order they happen, each
// with a note when QuitFlag was set at the time and when the shell had been cleaned up.
struct RigSetup {
  bool tray_library = true;  // TrayBaseState, QuitFlag and the before-quit hook
  // When false the endpoints array stays empty, and a check ends in an error before it reports
  // that it is checking.
  bool endpoints = true;
  bool tray = false;                   // create_tray, which starts the periodic checker
  std::optional<std::string> release;  // published before the program starts
  std::string installer_kind = "NSS";  // as the packaging step marks the executable
};

// The application's loop runs on a thread of its own, which leaves the test's thread free to call
// the check directly. Listeners, the quit hook and the callbacks from options() all append to
// `lines`, so one list shows the order across threads. The callbacks hold `this`, so the rig must
// outlive whatever may still call them.
class Rig {
 public:
  explicit Rig(RigSetup setup = {}) {
    auto context = quillmere::testing::test_context();
    context.version = "2.0.6";
    context.installer_kind = setup.installer_kind;
    nlohmann::ordered_json config = {{"endpoints", nlohmann::ordered_json::array()},
                                     {"pubkey", key.pubkey_base64()},
                                     {"dangerousInsecureTransportProtocol", true}};
    if (setup.endpoints) config["endpoints"].push_back(server.url("/latest.json"));
    context.plugins = {{"updater", config}};
    // Has to come before the application is built: with `tray` set, the first silent check starts
    // along with the program and would otherwise find no release.
    if (setup.release) publish(*setup.release);

    // The builder takes ownership of the platform, so `sim` is a borrowed pointer and must not be
    // used once the application is gone.
    auto owned = std::make_unique<shell::sim::SimPlatform>(data.path());
    sim = owned.get();
    shell::Builder builder;
    builder.setup([this, setup](shell::App& app) -> shell::Status {
      // Registered ahead of create_tray, so that the events of the start-up check are caught too.
      app.listen("updater:status", [this](const std::string& payload) { record(payload); });
      if (!setup.tray_library) return shell::ok();
      TrayBaseConfig config;
      config.app_name = "Quillmere";
      if (auto init = tray_base_init(app, config); !init) return init;
      set_before_quit_hook(app, [this] { record("hook" + quitting() + cleaned_up()); });
      return setup.tray ? create_tray(app) : shell::ok();
    });
    app = *builder.build(std::move(owned), std::move(context),
                         {"/opt/quillmere/quillmere", "--start-minimised"});
    loop.emplace([this] { return app->run({}); });
    // Tests post work, drain and request exits right after construction, which needs a loop that
    // is already running.
    if (!sim->wait_ready()) throw std::runtime_error("the sim loop did not start");
  }
  // The loop must be joined before the members go. `lines` and `mutex` are declared last and so
  // destroyed first, while the loop's thread may still record into them.
  ~Rig() { stop(); }

  // Ends the loop unless it ended already; its exit code.
  int stop() {
    // A second call returns the stored code and leaves `sim` alone. The destructor relies on this
    // after a test has stopped the rig and dropped the application.
    if (!loop) return code;
    // A restart may have ended the loop already; its exit code is then kept, and no exit with 0 is
    // requested.
    if (sim->running()) sim->raise_exit_request(0);
    code = loop->join();
    loop.reset();
    return code;
  }

  UpdateFlowOptions options(bool installable = true, UpdateRoute route = UpdateRoute::Installer) {
    UpdateFlowOptions options;
    options.installable_build = installable;
    // With this off, a copy whose installer kind is "UNK" is only announced, even when
    // `installable` is true.
    options.install_unmarked = false;
    options.route = route;
    // The file is read at the moment of the call, which shows that the package is on disk by then.
    // The result is read from the rig at the same moment, so a test can set it after the rig is
    // built.
    options.open_package = [this](const std::filesystem::path& package) -> shell::Status {
      record("open " + updater::testing::read_file(package).substr(0, 17) + quitting());
      return open_result;
    };
    // The notes on quitting and clean-up prove the order on this route: the flag is set and the
    // shell cleaned up before the installer starts.
    options.start_installer = [this](const updater::PreparedInstaller& installer) -> shell::Status {
      record("start " + updater::testing::read_file(installer.package).substr(0, 17) + quitting() +
             cleaned_up());
      return start_result;
    };
    // Comes back instead of ending the process, so the flow carries on past the point where a real
    // program would be gone. That is why a restart, or an error event after "end 0", can be seen
    // in these tests.
    options.end_process = [this](int code) { record("end " + std::to_string(code)); };
    return options;
  }

  // A release of `version` whose package is `served`, signed over `signed_bytes`.
  void publish(const std::string& version, const std::string& served = kPackage,
               const std::string& signed_bytes = kPackage) {
    // The package is set before the manifest that names it, so a check running at the same time
    // cannot follow the new manifest to a path that still answers 404.
    server.set("/pkg/quillmere.deb", {200, served, "application/octet-stream"});
    // When `served` differs from `signed_bytes` the manifest itself is well formed, and the
    // mismatch shows up only once the downloaded bytes are checked against the signature.
    const nlohmann::ordered_json manifest = {{"version", version},
                                             {"pub_date", "2026-12-01T10:00:00Z"},
                                             {"url", server.url("/pkg/quillmere.deb")},
                                             {"signature", key.signature_base64(signed_bytes)}};
    server.set("/latest.json", {200, manifest.dump()});
  }

  void record(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  // Returns a copy taken under the lock, since other threads may go on recording while the caller
  // compares.
  Lines recorded() {
    std::lock_guard lock(mutex);
    return lines;
  }
  // Without the tray library there is no QuitFlag, which reads the same as not quitting.
  std::string quitting() {
    auto flag = app->state<QuitFlag>();
    return flag && flag->value.load() ? " while quitting" : "";
  }
  std::string cleaned_up() { return sim->clean_ups() > 0 ? " after clean-up" : ""; }
  // "title|body" of every box shown so far.
  Lines boxes() {
    // Boxes are shown by the main thread some time after the check asks for them, so its queue is
    // emptied first. After stop() there is no loop left to drain, and the boxes shown so far are
    // read as they are.
    if (loop) sim->drain();
    Lines out;
    for (const auto& box : sim->message_boxes()) out.push_back(box.title + "|" + box.body);
    return out;
  }

  const updater::testing::TestKey& key = updater::testing::test_key();
  // Declared before `app`, and so destroyed after it, as is the data folder the platform was
  // given. The application does not outlast its server or its files when the rig goes.
  ReleaseServer server;
  updater::testing::TempDir data;
  shell::sim::SimPlatform* sim = nullptr;
  std::shared_ptr<shell::App> app;
  std::optional<quillmere::testing::LoopThread> loop;
  int code = -1;
  shell::Status start_result = shell::ok();
  shell::Status open_result = shell::ok();
  std::mutex mutex;
  Lines lines;
};

class UpdateFlowTest : public ::testing::Test {
 protected:
  // Installer folders go to a folder of the test's own.
  void SetUp() override {
    (void)updater::testing::test_key();  // made once, so outside any test's own folder
    const char* old = std::getenv("TMPDIR");
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    saved_tmpdir_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    // A variable that was not set before is removed again, as an empty TMPDIR is not the same as
    // none. This runs before tmp_ is destroyed, so the variable does not go on naming a deleted
    // folder.
    saved_tmpdir_ ? setenv("TMPDIR", saved_tmpdir_->c_str(), 1) : unsetenv("TMPDIR");
  }

 private:
  updater::testing::TempDir tmp_;
  std::optional<std::string> saved_tmpdir_;
};

const std::string kNoRelease = "Could not fetch a valid release JSON from the remote";
const std::string kNoEndpoints = "Updater does not have any endpoints set.";
const std::string kBadSignature = "The signature verification failed";
// The flow puts "start installer: " in front of the error that the callback returned.
const std::string kCannotStart = "start installer: xdg-open: exited with status 4";
// Shown before the download's outcome is known, so a tampered package or a failed start leaves
// this box first and the failure box second.
const std::string kDownloading =
    "Quillmere — Update Available|Version 2.0.7 is available (you have 2.0.6).\n\n"
    "Downloading and installing…";

// Runs the outcomes of the installer route twice, silent and interactive, on a fresh rig each
// time. A silent check shows no boxes and reports "available" before it installs. An interactive
// one reports "checking" first, and when it goes on to install, the box takes the place of the
// "available" event.
TEST_F(UpdateFlowTest, EachOutcomeInBothModes) {
  std::string tampered = kPackage;
  // Turns one 'p' of the filler into a 'q': same length, same recorded prefix, but the signature
  // no longer matches.
  tampered[40] ^= 1;
  struct Case {
    const char* name;
    RigSetup setup;
    std::function<void(Rig&)> arrange;
    bool installable;
    // The events and boxes must match exactly and in order. `log` only names lines that must
    // occur, so an empty list checks nothing.
    Lines silent, interactive, boxes, log;
    // Set for the row that ends in a restart. A failed installer start also reaches "end 0", but
    // the program then runs on, so it stays false there.
    bool installs = false;
  };
  // An empty setup has an endpoint but no release, so the manifest's path answers 404 and the
  // check fails. The development build row publishes "v2.0.7" and expects the events and texts to
  // say 2.0.7 without the prefix.
  const Case cases[] = {
      {"updater unavailable",
       {.endpoints = false, .release = {}},
       [](Rig&) {},
       true,
       {status("error", kNoEndpoints)},
       {status("error", kNoEndpoints)},
       {"Quillmere — Check for Updates|Could not check for updates.\n\n" + kNoEndpoints},
       {"[updater] unavailable: " + kNoEndpoints}},
      {"check failed",
       {},
       [](Rig&) {},
       true,
       {status("error", kNoRelease)},
       {kChecking, status("error", kNoRelease)},
       {"Quillmere — Check for Updates|Could not check for updates.\n\n" + kNoRelease},
       {"[updater] check failed: " + kNoRelease}},
      {"no update",
       {},
       [](Rig& rig) { rig.publish("2.0.6"); },
       true,
       {status("uptodate", "2.0.6")},
       {kChecking, status("uptodate", "2.0.6")},
       {"Quillmere — Up to Date|You're running the latest version (2.0.6)."},
       {}},
      {"update, development build",
       {},
       [](Rig& rig) { rig.publish("v2.0.7"); },
       false,
       {status("available", "2.0.7")},
       {kChecking, status("available", "2.0.7")},
       {"Quillmere — Update Available|Version 2.0.7 is available (you have 2.0.6).\n\n"
        "Install a release build to apply updates."},
       {"[updater] found 2.0.6 -> 2.0.7, downloading…"}},
      {"update installed",
       {},
       [](Rig& rig) { rig.publish("2.0.7"); },
       true,
       {status("available", "2.0.7"), "hook while quitting",
        "start the 2.0.7 package while quitting after clean-up", "end 0"},
       {kChecking, "hook while quitting", "start the 2.0.7 package while quitting after clean-up",
        "end 0"},
       {kDownloading},
       {"[updater] found 2.0.6 -> 2.0.7, downloading…"},
       true},
      {"tampered package",
       {},
       [&](Rig& rig) { rig.publish("2.0.7", tampered); },
       true,
       {status("available", "2.0.7"), "hook while quitting", status("error", kBadSignature)},
       {kChecking, "hook while quitting", status("error", kBadSignature)},
       {kDownloading,
        "Quillmere — Update Failed|Could not install the update.\n\n" + kBadSignature},
       {"[updater] found 2.0.6 -> 2.0.7, downloading…",
        "[updater] install failed: " + kBadSignature}},
      {"installer cannot be started",
       {},
       [](Rig& rig) {
         rig.publish("2.0.7");
         rig.start_result = shell::fail("xdg-open: exited with status 4");
       },
       true,
       // Once cleaned up the program ends even so; here ending comes back.
       {status("available", "2.0.7"), "hook while quitting",
        "start the 2.0.7 package while quitting after clean-up", "end 0",
        status("error", kCannotStart)},
       {kChecking, "hook while quitting", "start the 2.0.7 package while quitting after clean-up",
        "end 0", status("error", kCannotStart)},
       {kDownloading, "Quillmere — Update Failed|Could not install the update.\n\n" + kCannotStart},
       {"[updater] install failed: " + kCannotStart}},
  };

  for (const auto& c : cases) {
    for (const bool interactive : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (interactive ? ", interactive" : ", silent"));
      Rig rig(c.setup);
      c.arrange(rig);
      ::testing::internal::CaptureStderr();
      // Runs on the test's own thread and returns when the flow is over, so the events can be
      // compared straight away without polling.
      check_for_updates(*rig.app, interactive, rig.options(c.installable));
      const std::string log = ::testing::internal::GetCapturedStderr();
      // Ending the process came back, so the program restarts instead: with its own arguments,
      // after the clean-up that ends every run.
      if (c.installs) {
        EXPECT_EQ(rig.stop(), shell::kRestartExitCode);
        EXPECT_EQ(rig.sim->restarts(), std::vector<Lines>{rig.app->args()});
        // One clean-up came before the installer was started, the other when the loop ended: 1 + 1
        // = 2.
        EXPECT_EQ(rig.sim->clean_ups(), 2);
      }

      EXPECT_EQ(rig.recorded(), interactive ? c.interactive : c.silent);
      EXPECT_EQ(rig.boxes(), interactive ? c.boxes : Lines{});
      for (const auto& line : c.log) EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
      if (c.installs) continue;
      // The program runs on: not quitting, the hook still registered for a later quit.
      EXPECT_TRUE(rig.sim->running());
      // The flag was set while the install was tried, as the hook's record shows, so a failed
      // install must have cleared it again.
      EXPECT_EQ(rig.quitting(), "");
      if (auto state = rig.app->state<TrayBaseState>()) {
        std::lock_guard lock(state->before_quit_hook_mutex);
        EXPECT_TRUE(state->before_quit_hook);
      }
    }
  }
}

TEST_F(UpdateFlowTest, WithoutTheTrayLibraryTitlesBeginWithTheProductName) {
  // No TrayBaseConfig is given here, so "Quillmere" is unknown to the flow and the title begins
  // with "Test" instead.
  Rig rig({.tray_library = false, .release = {}});
  rig.publish("2.0.6");
  check_for_updates(*rig.app, true, rig.options());
  EXPECT_EQ(rig.boxes(), Lines{"Test — Up to Date|You're running the latest version (2.0.6)."});
}

TEST_F(UpdateFlowTest, MessageBoxesAreShownOnTheMainThreadAndNeverWaitedFor) {
  Rig rig;
  rig.publish("2.0.6");
  std::promise<void> release;
  // Holds the main thread until `release` is set. The shared form of the future can be copied
  // along with the lambda.
  ASSERT_TRUE(rig.app->post([held = release.get_future().share()] { held.wait(); }));

  // The main thread is busy, yet the check runs to its end.
  auto check =
      std::async(std::launch::async, [&] { check_for_updates(*rig.app, true, rig.options()); });
  const bool finished = check.wait_for(10s) == std::future_status::ready;
  // Not a fatal check on purpose: leaving here would destroy `check`, whose destructor waits for
  // the task, while the main thread was still held.
  EXPECT_TRUE(finished) << "the check waited for the main thread";
  // Asks the sim directly, since boxes() would drain the loop and wait for the very thread that is
  // being held.
  EXPECT_EQ(rig.sim->message_boxes().size(), 0u);
  // The event has arrived although the main thread is blocked, so listeners do not depend on that
  // thread.
  EXPECT_EQ(rig.recorded().back(), status("uptodate", "2.0.6"));

  release.set_value();
  check.wait();
  EXPECT_EQ(rig.boxes().size(), 1u);
}

TEST_F(UpdateFlowTest, OverlappingChecksEachReportTheirOwnOutcome) {
  Rig rig;
  rig.publish("2.0.6");
  // Each check waits, once it has said it is checking, until the other has said so too.
  std::mutex mutex;
  std::condition_variable both;
  int checking = 0, overlapped = 0;
  rig.app->listen("updater:status", [&](const std::string& payload) {
    if (payload != kChecking) return;
    std::unique_lock lock(mutex);
    ++checking;
    both.notify_all();
    // If the second check began only after the first had ended, the first would time out here
    // uncounted and the second would find 2 at once, leaving `overlapped` at 1.
    if (both.wait_for(lock, 10s, [&] { return checking == 2; })) ++overlapped;
  });

  // Returns without waiting for the check, which runs as an interactive one; hence the "checking"
  // events and the boxes.
  start_update_check(*rig.app, rig.options());
  start_update_check(*rig.app, rig.options());
  ASSERT_TRUE(eventually([&] { return rig.recorded().size() == 4 && rig.boxes().size() == 2; }))
      << ::testing::PrintToString(rig.recorded());
  Lines events = rig.recorded();
  // The two checks interleave freely, so only the set of events is fixed, not their order.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (Lines{kChecking, kChecking, status("uptodate", "2.0.6"),
                           status("uptodate", "2.0.6")}));
  std::lock_guard lock(mutex);
  EXPECT_EQ(overlapped, 2);
}

TEST_F(UpdateFlowTest, PeriodicChecksAreSilentADayApartAndEndWithTheApplication) {
  auto rig = std::make_unique<Rig>();
  rig->publish("2.0.6");
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int sleeps = 0;
  auto options = rig->options();
  // The first call returns at once and lets a second check run; the second call blocks until the
  // test releases it. That gives exactly two checks, with 24 * 60 * 60 = 86400 seconds asked for
  // after each.
  options.sleep = [&](std::chrono::seconds period) {
    rig->record("sleep " + std::to_string(period.count()));
    std::unique_lock lock(mutex);
    if (++sleeps == 2) changed.wait(lock, [&] { return released; });
  };
  std::promise<void> ended;
  std::thread checker([&] {
    run_periodic_update_checks(rig->app, options);
    ended.set_value();
  });

  ASSERT_TRUE(eventually([&] { return rig->recorded().size() == 4; }));
  EXPECT_EQ(rig->recorded(), (Lines{status("uptodate", "2.0.6"), "sleep 86400",
                                    status("uptodate", "2.0.6"), "sleep 86400"}));
  EXPECT_EQ(rig->boxes(), Lines{});

  // Asleep, the checker does not keep the application alive; once it is gone, the checker ends.
  rig->stop();
  std::weak_ptr<shell::App> gone = rig->app;
  rig->app.reset();
  // The test's own pointer was the last one, so a checker that kept a strong reference through its
  // sleep would fail here.
  EXPECT_TRUE(gone.expired());
  {
    // Changed under the lock, so the checker cannot test the flag, miss the notification and then
    // wait for good.
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  const bool ended_in_time = ended.get_future().wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(ended_in_time);
  // Joined only once it is known to have ended, so a checker that is stuck fails the test instead
  // of hanging it.
  ended_in_time ? checker.join() : checker.detach();
}

// The names of this process's threads.
Lines thread_names() {
  // The kernel ends each comm entry with a newline, which is taken off so that whole names can be
  // compared.
  Lines names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = updater::testing::read_file(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

TEST_F(UpdateFlowTest, TheTrayStartsTheUpdaterThreadAndItsMenuAnInteractiveCheck) {
  // The release is given in the setup because the tray's checker starts while the rig is still
  // being built.
  Rig tray_rig({.tray = true, .release = "2.0.6"});
  // The silent check at start-up.
  ASSERT_TRUE(eventually([&] { return tray_rig.recorded().size() == 1; }));
  EXPECT_EQ(tray_rig.recorded(), Lines{status("uptodate", "2.0.6")});
  // Still listed after its first check, because the thread sleeps until the next one is due.
  EXPECT_NE(std::ranges::count(thread_names(), "updater"), 0);

  tray_rig.app->listen("tray:check-updates",
                       [&](const std::string& payload) { tray_rig.record("menu " + payload); });
  tray_rig.sim->click_menu_item(kTrayId, "check-updates");
  ASSERT_TRUE(eventually([&] { return tray_rig.boxes().size() == 1; }));
  // The menu's event and the check's own run side by side.
  Lines lines = tray_rig.recorded();
  // The first line belongs to the start-up check and keeps its place; the rest come from two
  // threads and are sorted before they are compared.
  std::sort(lines.begin() + 1, lines.end());
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()),
            (Lines{"menu null", kChecking, status("uptodate", "2.0.6")}));
  EXPECT_EQ(tray_rig.boxes(),
            Lines{"Quillmere — Up to Date|You're running the latest version (2.0.6)."});
}

// The Linux way: the package goes to the system's package installer while the program runs.
struct SystemPackageRig : Rig {
  // The package installer is replaced after the base rig is already running, which works because
  // neither the tray nor a release is set up, so no check can begin before that.
  explicit SystemPackageRig(shell::PackageInstallResult answer, std::string kind = "DEB")
      : Rig({.release = {}, .installer_kind = std::move(kind)}) {
    sim->set_package_installer([this, answer](const std::filesystem::path& package) {
      std::error_code ec;
      // Exactly owner_all, mode 0700, counts as private: any group or other permission drops the
      // words from the record and fails the comparison with kInstalling. With `ec` passed, a
      // folder that cannot be read does not throw.
      const auto mode = std::filesystem::status(package.parent_path(), ec).permissions();
      record("install " + updater::testing::read_file(package).substr(0, 17) +
             (mode == std::filesystem::perms::owner_all ? " from a private folder" : "") +
             quitting());
      // Stays empty when the flow never reaches the installer, and the tests use that to skip the
      // check on the folder.
      installed_from = package.parent_path();
      return answer;
    });
  }
  UpdateFlowOptions linux_options() { return options(true, UpdateRoute::SystemPackage); }
  std::size_t package_downloads() {
    std::size_t n = 0;
    // The comparison adds 1 for a request for the package and 0 for others, such as the manifest.
    for (const auto& request : server.requests()) n += request.path == "/pkg/quillmere.deb";
    return n;
  }
  void expect_runs_on() {
    EXPECT_TRUE(sim->running());
    EXPECT_EQ(quitting(), "");
    EXPECT_TRUE(sim->restarts().empty());
  }
  std::filesystem::path installed_from;
};

const std::string kInstalling = "install the 2.0.7 package from a private folder";
const std::string kDownloaded =
    "Quillmere — Update Downloaded|Version 2.0.7 was downloaded and opened in your software "
    "installer. Quillmere keeps running until it is restarted.";

TEST_F(UpdateFlowTest, ASilentCheckOnLinuxAnnouncesOnceAndItsClickInstalls) {
  SystemPackageRig rig({shell::PackageInstallOutcome::Installed, ""});
  rig.publish("2.0.7");
  ::testing::internal::CaptureStderr();
  check_for_updates(*rig.app, false, rig.linux_options());
  // The second check emits its event again but adds no notification for the same version.
  check_for_updates(*rig.app, false, rig.linux_options());
  const std::string log = ::testing::internal::GetCapturedStderr();

  // Announced once for the version, nothing downloaded, no box, the program runs on.
  EXPECT_EQ(rig.recorded(), (Lines{status("available", "2.0.7"), status("available", "2.0.7")}));
  const auto shown = rig.sim->notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Quillmere 2.0.7 is available");
  EXPECT_EQ(shown[0].body, "Version 2.0.7 is available (you have 2.0.6). Click to install it.");
  EXPECT_EQ(rig.package_downloads(), 0u);
  EXPECT_EQ(rig.boxes(), Lines{});
  EXPECT_NE(log.find("[updater] found 2.0.6 -> 2.0.7\n"), std::string::npos) << log;
  rig.expect_runs_on();

  // The click installs; once installed, the program restarts with its arguments after the hook.
  ASSERT_TRUE(rig.sim->click_notification(0));
  // The click starts the install on another thread, so the end of the loop is awaited here before
  // stop() is called; otherwise stop() could request a plain exit first.
  ASSERT_TRUE(eventually([&] { return !rig.sim->running(); }));
  EXPECT_EQ(rig.stop(), shell::kRestartExitCode);
  EXPECT_EQ(rig.sim->restarts(), std::vector<Lines>{rig.app->args()});
  // The hook comes after the install here, the reverse of the installer route: the program quits
  // only once the system's installer has succeeded.
  EXPECT_EQ(rig.recorded(), (Lines{status("available", "2.0.7"), status("available", "2.0.7"),
                                   kInstalling, "hook while quitting"}));
  EXPECT_FALSE(std::filesystem::exists(rig.installed_from));
  // The install's thread lets go of the application before the test ends.
  EXPECT_TRUE(eventually([&] { return rig.app.use_count() == 1; }));
}

TEST_F(UpdateFlowTest, InstallingOnLinuxByEachAnswerOfTheSystemsInstaller) {
  using Outcome = shell::PackageInstallOutcome;
  std::string tampered = kPackage;
  tampered[40] ^= 1;
  const std::string cancelled = "The installation was cancelled.";
  struct Case {
    const char* name;
    Outcome answer;
    bool tamper;
    // What the opener returns when the package is handed on to it; it matters only in the rows
    // whose records contain "open".
    shell::Status opened;
    Lines recorded, boxes;
    // The package must stay on disk after it was opened in another program, which may still be
    // reading it. In the other rows that reached the installer its folder is removed.
    bool restarts = false, keeps_package = false;
  };
  // Unavailable and Failed both fall back to opening the package, while Cancelled ends the
  // attempt, since the user has already said no. In the tampered row the answer is not used:
  // verification fails before the installer is called.
  const Case cases[] = {
      {"installed",
       Outcome::Installed,
       false,
       shell::ok(),
       {kChecking, kInstalling, "hook while quitting"},
       {kDownloading},
       true},
      {"no package installer",
       Outcome::Unavailable,
       false,
       shell::ok(),
       {kChecking, kInstalling, "open the 2.0.7 package", status("available", "2.0.7")},
       {kDownloading, kDownloaded},
       false,
       true},
      {"the installer failed",
       Outcome::Failed,
       false,
       shell::ok(),
       {kChecking, kInstalling, "open the 2.0.7 package", status("available", "2.0.7")},
       {kDownloading, kDownloaded},
       false,
       true},
      {"nobody takes the package",
       Outcome::Failed,
       false,
       shell::fail("xdg-open: exited with status 3"),
       {kChecking, kInstalling, "open the 2.0.7 package",
        status("error", "open package: xdg-open: exited with status 3")},
       {kDownloading,
        "Quillmere — Update Failed|Could not install the update.\n\n"
        "open package: xdg-open: exited with status 3"}},
      {"cancelled by the user",
       Outcome::Cancelled,
       false,
       shell::ok(),
       {kChecking, kInstalling, status("error", cancelled)},
       {kDownloading, "Quillmere — Update Failed|Could not install the update.\n\n" + cancelled}},
      {"tampered package",
       Outcome::Installed,
       true,
       shell::ok(),
       {kChecking, status("error", kBadSignature)},
       {kDownloading,
        "Quillmere — Update Failed|Could not install the update.\n\n" + kBadSignature}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text "detail" comes back with the installer's answer and is expected in none of the
    // events or boxes.
    SystemPackageRig rig({c.answer, "detail"});
    rig.publish("2.0.7", c.tamper ? tampered : kPackage);
    rig.open_result = c.opened;
    check_for_updates(*rig.app, true, rig.linux_options());
    if (c.restarts) {
      EXPECT_EQ(rig.stop(), shell::kRestartExitCode);
      EXPECT_EQ(rig.sim->restarts(), std::vector<Lines>{rig.app->args()});
    } else {
      rig.expect_runs_on();
    }
    EXPECT_EQ(rig.recorded(), c.recorded);
    EXPECT_EQ(rig.boxes(), c.boxes);
    EXPECT_TRUE(rig.sim->notifications().empty());
    if (!rig.installed_from.empty()) {
      EXPECT_EQ(std::filesystem::exists(rig.installed_from), c.keeps_package);
    }
  }
}

// Without stand-ins the flow asks the platform: its file opener for a package the system's
// installer did not take, its installer start on the installer's route.
TEST_F(UpdateFlowTest, ThePackageGoesToThePlatformsOpenerOrInstallerStart) {
  {
    SystemPackageRig rig({shell::PackageInstallOutcome::Unavailable, "none"});
    rig.publish("2.0.7");
    auto options = rig.linux_options();
    options.open_package = nullptr;
    check_for_updates(*rig.app, true, options);
    const auto opened = rig.sim->opened_files();
    ASSERT_EQ(opened.size(), 1u);
    // The file is read after the check has returned, so this also shows that the opened package
    // was left whole.
    EXPECT_EQ(updater::testing::read_file(opened[0]), kPackage);
    EXPECT_TRUE(rig.sim->started_installers().empty());
    rig.expect_runs_on();
  }
  {
    Rig rig;
    rig.publish("2.0.7");
    auto options = rig.options();
    options.start_installer = nullptr;
    // The callback that ends the process is still replaced, or the test program itself could end
    // here.
    check_for_updates(*rig.app, true, options);
    const auto started = rig.sim->started_installers();
    ASSERT_EQ(started.size(), 1u);
    // On this route the package is itself the program to run, with no parameters.
    EXPECT_EQ(started[0].program, started[0].package.string());
    EXPECT_EQ(started[0].parameters, "");
    EXPECT_TRUE(rig.sim->opened_files().empty());
  }
}

TEST_F(UpdateFlowTest, ABuildFromSourceOnlyAnnounces) {
  for (const auto route : {UpdateRoute::SystemPackage, UpdateRoute::Installer}) {
    for (const bool interactive : {false, true}) {
      SCOPED_TRACE(std::string(route == UpdateRoute::Installer ? "installer" : "system package") +
                   (interactive ? ", interactive" : ", silent"));
      // The installer would answer Installed if asked, so a flow that wrongly went on to install
      // would show up in the events, the downloads or a restart.
      SystemPackageRig rig({shell::PackageInstallOutcome::Installed, ""}, "UNK");
      rig.publish("2.0.7");
      check_for_updates(*rig.app, interactive, rig.options(true, route));
      const std::string text =
          "Version 2.0.7 is available (you have 2.0.6).\n\nThis copy was "
          "built from source and does not update itself. Get the new "
          "version from " +
          rig.server.url("/pkg/quillmere.deb");
      EXPECT_EQ(rig.boxes(), interactive ? Lines{"Quillmere — Update Available|" + text} : Lines{});
      // A silent check on Linux says so in a notification that installs nothing when clicked.
      const bool notifies = !interactive && route == UpdateRoute::SystemPackage;
      ASSERT_EQ(rig.sim->notifications().size(), notifies ? 1u : 0u);
      if (notifies) {
        // The click finds no action to run, unlike the notification of an installable package,
        // whose click is accepted.
        EXPECT_FALSE(rig.sim->click_notification(0));
      }
      Lines expected{status("available", "2.0.7")};
      if (interactive) expected.insert(expected.begin(), kChecking);
      EXPECT_EQ(rig.recorded(), expected);
      // The address in the text comes from the manifest alone; the package itself is not fetched.
      EXPECT_EQ(rig.package_downloads(), 0u);
      rig.expect_runs_on();
    }
  }
}

}  // namespace
}  // namespace quillmere::tray_base
