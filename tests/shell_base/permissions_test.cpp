/*
 * Checks which permission requests the shell grants to a page, and that notifications are prepared
 * when the window is created. Both tests run the whole shell on SimPlatform: one fires requests
 * and compares the answers with a table, the other reads the window's snapshot and then clicks a
 * notification. The click is answered on the shell's loop, so that test polls for its effect.
 */
#include "shell_base/permissions.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "../support/test_context.hpp"
#include "quillmere/config.hpp"
#include "shell_base/run_shell.hpp"
#include "window_shell/sim.hpp"

namespace quillmere {
namespace {

using shell::PermissionKind;
using shell::sim::SimPlatform;
using testing::LoopThread;
using testing::TempDir;

const std::string kGlobal(config::kGlobalServiceHost);
const std::string kChina(config::kChinaServiceHost);
const std::string kServiceDomain(config::kServiceDomains[0]);
// Entry 1 is the vendor's sign-in domain, which must get no permission although it stands in the
// same list as the service's domains.
const std::string kVendorDomain(config::kServiceDomains[1]);
const WebAppConfig kConfig{"Quillmere", "https://" + kGlobal + "/notes/"};

// The whole shell on the sim platform, started minimised so that only the test shows the window.
class Shell {
 public:
  explicit Shell(const std::filesystem::path& root) {
    auto platform = std::make_unique<SimPlatform>(root);
    sim = platform.get();
    loop.emplace([platform = std::move(platform)]() mutable {
      return run_shell(kConfig, testing::test_context(), std::move(platform),
                       {"quillmere", "--start-minimised"});
    });
    EXPECT_TRUE(sim->wait_ready());
  }
  ~Shell() {
    // Two requests, because the first is intercepted to save the session and the second ends the
    // loop.
    sim->raise_exit_request(0);
    sim->raise_exit_request(0);
  }
  SimPlatform* sim = nullptr;
  std::optional<LoopThread> loop;
};

TEST(PermissionTest,
     TheServicesOwnPagesMayNotifyAndReadTheClipboardAndNobodyGetsLocationCameraOrMicrophone) {
  TempDir dir;
  Shell shell(dir.path());
  struct Case {
    PermissionKind kind;
    std::string page;
    bool granted;
  };
  const std::string service = "https://" + kGlobal + "/notes/";
  const std::vector<Case> cases = {
      {PermissionKind::ClipboardRead, service, true},
      {PermissionKind::ClipboardRead, "https://" + kChina + "/mail/", true},
      {PermissionKind::ClipboardRead, "https://" + kServiceDomain + "/", true},
      {PermissionKind::ClipboardRead, "https://WWW." + kServiceDomain + "/notes/", true},
      // The same hosts without TLS, the vendor's sign-in pages and other sites are not the service.
      {PermissionKind::ClipboardRead, "http://" + kGlobal + "/notes/", false},
      {PermissionKind::ClipboardRead, "https://idmsa." + kVendorDomain + "/signin", false},
      {PermissionKind::ClipboardRead, "https://" + kGlobal + ".elsewhere.test/", false},
      {PermissionKind::ClipboardRead, "https://elsewhere.test/", false},
      {PermissionKind::ClipboardRead, "quillmere://localhost/index.html", false},
      {PermissionKind::ClipboardRead, "", false},
      {PermissionKind::Geolocation, service, false},
      {PermissionKind::Camera, service, false},
      {PermissionKind::Microphone, service, false},
      {PermissionKind::Other, service, false},
      {PermissionKind::Notifications, service, true},
      {PermissionKind::Notifications, "http://" + kGlobal + "/notes/", false},
      {PermissionKind::Notifications, "https://elsewhere.test/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell.sim->fire_permission_request("main", {c.kind, c.page}), c.granted)
        << static_cast<int>(c.kind) << " " << c.page;
  }
}

TEST(PermissionTest, TheServicesOriginsMayNotifyFromTheStartAndAClickShowsTheWindow) {
  TempDir dir;
  Shell shell(dir.path());
  auto main = shell.sim->window("main");
  ASSERT_NE(main, nullptr);
  const auto state = main->snapshot();
  // Origins are scheme and host without a path. The comparison includes their order, and the
  // vendor's domain is not among them.
  EXPECT_EQ(state.notification_origins,
            (std::vector<std::string>{"https://" + kGlobal, "https://" + kChina,
                                      "https://" + kServiceDomain,
                                      "https://" + std::string(config::kServiceDomains[2])}));
  EXPECT_TRUE(state.spell_checking);
  // The window must start hidden, or the click below would prove nothing.
  ASSERT_FALSE(state.visible);

  shell.sim->click_page_notification("main");
  bool shown = false;
  // Polls for at least five seconds before giving up, and leaves as soon as the window is visible.
  for (int i = 0; i < 500 && !shown; ++i) {
    shell.sim->drain();
    shown = main->snapshot().visible;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace quillmere
