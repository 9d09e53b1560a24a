/*
 * Checks how cookies pass between the web view and the stored records: the filtering and defaults
 * on the way out, the repairs on the way back, the apply, and the deletions. The ToStoredCookie
 * and PrepareRestoredCookies tests call the conversions directly; the others run against the
 * simulated platform, script a failure or delay in jar, make one call and then read the jar, the
 * file or stderr. The test body runs beside the thread that holds the app's loop, so it can block
 * on calls that the main thread has to answer. Error texts and log lines are compared whole, so
 * rewording a message means changing it here too.
 */
#include "shell_base/session/cookie_transfer.hpp"

#include <latch>

#include "session_fixture.hpp"

namespace quillmere::testing {
namespace {

using shell::SameSite;
using shell::sim::CookieStep;
using CookieTransferTest = SessionTest;

// Floored to whole seconds because expiration_date counts whole seconds; a finer clock could put a
// correct expiry just outside the bounds.
std::int64_t now_seconds() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
      .time_since_epoch()
      .count();
}

// Within a few seconds of 180 days after the moment of the call.
void expect_default_expiry(std::int64_t expiry, std::int64_t before) {
  // The caller reads the clock before converting and this function reads it again afterwards, so
  // the two bounds enclose the moment of the conversion even if a second ticks over in between.
  // 180 days × 86400 s = 15552000.
  EXPECT_GE(expiry, before + 15552000);
  EXPECT_LE(expiry, now_seconds() + 15552000);
}

TEST(ToStoredCookieTest, KeepsTheServiceCookiesWithTheirDomainsTidied) {
  const std::int64_t before = now_seconds();
  // Only name, value and domain are set, so the path, flags, SameSite and expiry expected below
  // are the defaults to_stored_cookie fills in. The url is derived from the domain, without its
  // leading dot.
  WebViewCookie session{"s", "v", "." + kServiceDomain};  // nothing else reported
  auto kept = to_stored_cookie(session);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->domain, "." + kServiceDomain);
  EXPECT_EQ(kept->path, "/");
  EXPECT_EQ(kept->url, "https://" + kServiceDomain + "/");
  EXPECT_TRUE(kept->secure);
  EXPECT_FALSE(kept->http_only);
  EXPECT_EQ(kept->same_site, "lax");
  expect_default_expiry(kept->expiration_date, before);

  struct Case {
    std::string domain, stored;
  };
  const std::vector<Case> domains = {
      {kVendorDomain, "." + kVendorDomain},
      {"." + kVendorDomain, "." + kVendorDomain},
      {".www." + kServiceDomain, "www." + kServiceDomain},
      {"WWW." + kChinaServiceDomain, "www." + kChinaServiceDomain},
  };
  for (const auto& c : domains) {
    auto cookie = to_stored_cookie({"n", "v", c.domain});
    ASSERT_TRUE(cookie) << c.domain;
    EXPECT_EQ(cookie->domain, c.stored);
  }
  // The domain alone decides, so even the sign-in cookie's name does not get these in. "evil"
  // joined straight onto the domain would pass a plain suffix comparison, and the domain followed
  // by ".example" would pass a prefix one; a cookie without a domain is refused as well.
  for (std::optional<std::string> other :
       {std::optional<std::string>("example.org"),
        std::optional<std::string>("evil" + kServiceDomain),
        std::optional<std::string>("." + kServiceDomain + ".example"),
        std::optional<std::string>()}) {
    EXPECT_FALSE(to_stored_cookie({kWebAuth, "v", other})) << other.value_or("(no domain)");
  }
}

TEST(ToStoredCookieTest, FlagsExpiryPathAndSameSiteAsReported) {
  auto cookie = web_cookie("n", "v", "www." + kServiceDomain);
  cookie.path = "";
  cookie.secure = false;
  cookie.http_only = true;
  // A reported expiry is carried over as seconds since the epoch even when it is long past: 1234
  // stays 1234 and does not turn into the 180-day default.
  cookie.expires = std::chrono::sys_seconds(std::chrono::seconds(1234));
  // None is stored as "no_restriction", not "none", and a policy that was not reported falls back
  // to "lax".
  const std::vector<std::pair<std::optional<SameSite>, std::string>> same_sites = {
      {SameSite::Strict, "strict"},
      {SameSite::None, "no_restriction"},
      {SameSite::Lax, "lax"},
      {std::nullopt, "lax"}};
  for (const auto& [policy, text] : same_sites) {
    cookie.same_site = policy;
    auto kept = to_stored_cookie(cookie);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->same_site, text);
    EXPECT_EQ(kept->path, "") << "a path reported empty stays empty";
    EXPECT_EQ(kept->url, "https://www." + kServiceDomain + "/");
    EXPECT_FALSE(kept->secure);
    EXPECT_TRUE(kept->http_only);
    EXPECT_EQ(kept->expiration_date, 1234);
  }
}

TEST(PrepareRestoredCookiesTest, RestoredCookiesGoBackPersistentAndNotYetExpired) {
  const std::int64_t before = now_seconds();
  // This record needs repair in several places: url and path are missing, the domain has spaces
  // and capitals, and the expiry is one second in the past, which must be replaced by the default
  // or the web view would get an expired cookie.
  StoredCookie old{"",    "n",        "v",     " WWW." + kServiceDomain + " ", "", false,
                   false, before - 1, "Strict"};
  StoredCookie kept = stored("k", "v", kVendorDomain);
  // A url that is present stays, even though it does not match the domain; the domain itself still
  // gets its leading dot, and an expiry in the future is left alone.
  kept.url = "https://somewhere/else";
  std::vector cookies = {old, kept};
  prepare_restored_cookies(cookies);
  EXPECT_EQ(cookies[0].domain, "www." + kServiceDomain);
  EXPECT_EQ(cookies[0].path, "/");
  EXPECT_EQ(cookies[0].url, "https://www." + kServiceDomain + "/");
  expect_default_expiry(cookies[0].expiration_date, before);
  EXPECT_EQ(cookies[0].same_site, "Strict") << "kept as stored; only the apply reads it";
  EXPECT_EQ(cookies[1].domain, "." + kVendorDomain);
  EXPECT_EQ(cookies[1].url, "https://somewhere/else");
  EXPECT_EQ(cookies[1].expiration_date, kept.expiration_date);
}

TEST_F(CookieTransferTest, ReadingKeepsOnlyTheServiceCookiesInTheOrderReported) {
  // "b" is reported before "a", so a result sorted by name would fail, and the foreign cookie sits
  // between them to show that dropping it does not disturb the order.
  jar->replace_all({web_cookie("b", "2", "www." + kVendorDomain),
                    web_cookie(kWebAuth, "elsewhere", "example.org"),
                    web_cookie("a", "1", "." + kServiceDomain)});
  auto cookies = read_web_view_cookies(*main);
  ASSERT_TRUE(cookies);
  ASSERT_EQ(cookies->size(), 2u);
  EXPECT_EQ((*cookies)[0].name, "b");
  EXPECT_EQ((*cookies)[1].name, "a");
  // Another site's sign-in cookie proves nothing.
  EXPECT_EQ(web_view_has_sign_in_cookie(*main), false);
  // This is kWebAuth's name in lower case, so the sign-in check has to ignore case in names.
  jar->put(web_cookie("x-apple-webauth-token", "t", kServiceDomain));
  EXPECT_EQ(web_view_has_sign_in_cookie(*main), true);

  // A failed read must come back as an error from both calls. If the check answered false instead,
  // a caller could not tell a broken engine from a signed-out user.
  jar->fail_read("engine gone");
  EXPECT_EQ(read_web_view_cookies(*main).error(), "cookies(): engine gone");
  EXPECT_EQ(web_view_has_sign_in_cookie(*main).error(), "cookies(): engine gone");
}

// Some web engines keep a Set-Cookie header's bytes as sent, and JSON holds UTF-8 text only: such a
// cookie is left out, and the sign-in beside it is still saved.
TEST_F(CookieTransferTest, ACookieWhoseTextIsNotUtf8IsLeftOutOfTheSave) {
  // web_cookie always sets the path to "/", so a cookie with a bad path needs its own helper.
  const auto with_path = [](std::string path) {
    auto c = web_cookie("p", "1", "." + kServiceDomain);
    c.path = std::move(path);
    return c;
  };
  // The bad bytes sit in a different place each time: value, name, a sequence cut short (\xe6
  // opens a three-byte character and only one more byte follows), path and domain. "wide" holds
  // valid multi-byte text and must stay, so a filter that allowed only ASCII would fail here.
  jar->replace_all({web_cookie(kWebAuth, "token", "." + kServiceDomain),
                    web_cookie("latin", "caf\xe9", "." + kServiceDomain),
                    web_cookie("caf\xe9", "v", "." + kServiceDomain),
                    web_cookie("cut", "\xe6\x97", "." + kServiceDomain), with_path("/caf\xe9"),
                    web_cookie("host", "v", "\xe9." + kServiceDomain),
                    web_cookie("wide", "caf\u00e9 \u65e5", "." + kServiceDomain)});
  auto cookies = read_web_view_cookies(*main);
  ASSERT_TRUE(cookies);
  std::vector<std::string> names;
  for (const auto& c : *cookies) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{kWebAuth, "wide"}));
  ASSERT_TRUE(save_cookies(*app, *main));
  EXPECT_EQ(on_disk(), *cookies);
}

TEST_F(CookieTransferTest, AppliedCookiesCarryEveryStoredFieldIntoTheWebView) {
  // The four records cover the SameSite spellings: "Strict" falls back to Lax, "no_restriction"
  // and "none" both give None, and "strict" gives Strict. The second also turns both flags off and
  // changes the path, so hard-coded values would show.
  StoredCookie strict = stored("s", "1", "." + kServiceDomain);
  strict.same_site = "Strict";
  StoredCookie none = stored("n", "2", "www." + kVendorDomain);
  none.same_site = "no_restriction";
  none.secure = false;
  none.http_only = false;
  none.path = "/p";
  StoredCookie none_too = stored("m", "3", "." + kVendorDomain);
  none_too.same_site = "none";
  StoredCookie strict_exact = stored("t", "4", "." + kVendorDomain);
  strict_exact.same_site = "strict";
  // Adds that complete in a later main-thread task, as the engine's do.
  jar->complete_adds_later(true);
  // The count is right only if the apply waits for the late completions; answering as soon as the
  // adds were issued would report fewer than 4.
  EXPECT_EQ(apply_cookies_to_web_view(*app, *main, {strict, none, none_too, strict_exact}), 4u);
  const auto cookies = jar->all();
  ASSERT_EQ(cookies.size(), 4u);
  EXPECT_EQ(cookies[0].same_site, SameSite::Lax) << "only the exact \"strict\" is strict";
  EXPECT_EQ(cookies[0].domain, "." + kServiceDomain);
  EXPECT_EQ(cookies[0].expires->time_since_epoch().count(), strict.expiration_date);
  EXPECT_EQ(cookies[0].secure, true);
  EXPECT_EQ(cookies[0].http_only, true);
  EXPECT_EQ(cookies[1].same_site, SameSite::None);
  EXPECT_EQ(cookies[1].path, "/p");
  EXPECT_EQ(cookies[1].secure, false);
  EXPECT_EQ(cookies[1].http_only, false);
  EXPECT_EQ(cookies[2].same_site, SameSite::None);
  EXPECT_EQ(cookies[3].same_site, SameSite::Strict);
}

TEST_F(CookieTransferTest, APartlyFailedApplyCountsWhatWentInAndLogsTheFirstFailure) {
  // Failures are scripted per step and cookie name. Of the five records "a" and "c" go in, "b" and
  // "d" fail, and the nameless one is skipped without counting as either, which gives "applied 2,
  // 2 failed". Only the failure of "b", the first, is quoted.
  jar->fail_step(CookieStep::SameSite, "b", "E_INVALIDARG");
  jar->fail_step(CookieStep::Add, "d", "refused");
  ::testing::internal::CaptureStderr();
  auto applied = apply_cookies_to_web_view(
      *app, *main,
      {stored("a", "1", "." + kServiceDomain), stored("b", "2", "." + kServiceDomain),
       stored("", "skipped", "." + kServiceDomain), stored("c", "3", "." + kServiceDomain),
       stored("d", "4", "." + kServiceDomain)});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[cookies] webview2 applied 2, 2 failed (e.g. SetSameSite b: E_INVALIDARG)\n");
  EXPECT_EQ(applied, 2u);
}

TEST_F(CookieTransferTest, AnApplyWithNothingAppliedFailsWithEveryFailure) {
  struct Case {
    CookieStep step;
    std::string word;
  };
  // Pairs each step with the call name that its error must begin with.
  const std::vector<Case> steps = {
      {CookieStep::Create, "CreateCookie"},    {CookieStep::Expires, "SetExpires"},
      {CookieStep::HttpOnly, "SetIsHttpOnly"}, {CookieStep::Secure, "SetIsSecure"},
      {CookieStep::SameSite, "SetSameSite"},   {CookieStep::Add, "AddOrUpdateCookie"},
  };
  for (const auto& c : steps) {
    // Both cookies fail at the same step, so nothing goes in and the result is an error listing
    // both failures joined by "; ", where a partial success would log only the first.
    jar->fail_step(c.step, "a", "step " + c.word + " failed");
    jar->fail_step(c.step, "b", "again");
    EXPECT_EQ(apply_cookies_to_web_view(
                  *app, *main,
                  {stored("a", "1", "." + kServiceDomain), stored("b", "2", "." + kVendorDomain)})
                  .error(),
              c.word + " a: step " + c.word + " failed; " + c.word + " b: again");
    // This round's failures are lifted before the next; left in place, an earlier step would fail
    // first and its name would appear in the error instead.
    jar->fail_step(c.step, "a", "");
    jar->fail_step(c.step, "b", "");
  }
  // Records without a name or a domain are skipped, and if none remain the apply fails just as it
  // does for an empty list, rather than succeeding with a count of 0.
  StoredCookie no_domain = stored("a", "1", "");
  EXPECT_EQ(
      apply_cookies_to_web_view(*app, *main, {stored("", "1", "." + kServiceDomain), no_domain})
          .error(),
      "no cookies to apply");
  EXPECT_EQ(apply_cookies_to_web_view(*app, *main, {}).error(), "no cookies to apply");
  // Without the manager no cookie is reached, so the error names the manager and no cookie.
  jar->fail_manager("no profile");
  EXPECT_EQ(
      apply_cookies_to_web_view(*app, *main, {stored("a", "1", "." + kServiceDomain)}).error(),
      "CookieManager: no profile");
  EXPECT_TRUE(jar->all().empty());
}

TEST_F(CookieTransferTest, AnApplyWaitsForTheMainThreadOnlySoLong) {
  std::latch busy(1);
  // Occupies the main thread until the latch opens, so the apply's own task stays queued behind it
  // and the 30 ms run out.
  sim->post([&] { busy.wait(); });
  const std::vector cookies = {stored("a", "1", "." + kServiceDomain)};
  EXPECT_EQ(apply_cookies_to_web_view(*app, *main, cookies, 30ms).error(),
            "cookie set wait: no answer within 30 ms");
  // The latch has to open before drain(), which could not finish behind the blocked task, and the
  // drain has to come before the jar is read, since the late apply runs only then.
  busy.count_down();
  sim->drain();
  EXPECT_EQ(jar->all().size(), 1u) << "applied later all the same; the answer went nowhere";

  // On the main thread itself the apply could only time out.
  auto on_main = sim->invoke([&] { return apply_cookies_to_web_view(*app, *main, cookies); });
  EXPECT_EQ(on_main.error(), "cookie set wait: called on the main thread");

  // Here the task cannot even be handed over, which is reported differently from a wait that runs
  // out.
  sim->refuse_posts(true);
  EXPECT_EQ(apply_cookies_to_web_view(*app, *main, cookies).error(),
            "with_webview: the main thread takes no more tasks");
  EXPECT_EQ(read_web_view_cookies(*main).error(), "cookies(): the main thread takes no more tasks");
  sim->refuse_posts(false);
}

TEST_F(CookieTransferTest, DeletingTouchesOnlyTheServiceCookiesAndClearingTakesEverything) {
  const auto other = web_cookie("keep", "1", "example.org");
  const auto a = web_cookie("a", "1", "." + kServiceDomain);
  const auto b = web_cookie("b", "2", "www." + kChinaVendorDomain);
  jar->replace_all({a, other, b});
  delete_service_cookies(*main);
  // The service's cookies are deleted one by one in the order reported; the foreign one is never
  // tried.
  EXPECT_EQ(jar->deleted(), (std::vector{a, b}));
  EXPECT_EQ(jar->all(), std::vector{other});
  clear_browsing_data(*main);
  EXPECT_TRUE(jar->all().empty());
  EXPECT_EQ(jar->clears(), 1);

  jar->replace_all({a, other, b});
  // The expected log has the delete failure twice, once for each service cookie, so one failed
  // delete does not stop the next, and the clear still runs and logs its own failure.
  jar->fail_delete("busy");
  jar->fail_clear("disk full");
  ::testing::internal::CaptureStderr();
  delete_service_cookies(*main);
  clear_browsing_data(*main);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[cookies] delete failed: busy\n[cookies] delete failed: busy\n"
            "[cookies] clear browsing data: disk full\n");
  jar->fail_read("gone");
  ::testing::internal::CaptureStderr();
  delete_service_cookies(*main);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a failed read stops silently";
}

TEST_F(CookieTransferTest, TheWebViewsCookieCallsRefuseTheMainThread) {
  const std::string refused = "called on the main thread, which has to answer it";
  // invoke() runs the body on the main thread. Each call must return an error there, because
  // waiting would block the very thread that has to deliver the answer.
  sim->invoke([&] {
    EXPECT_EQ(main->cookies().error(), refused);
    EXPECT_EQ(main->delete_cookie(web_cookie("a", "1", kServiceDomain)).error(), refused);
    EXPECT_EQ(main->clear_browsing_data().error(), refused);
  });
}

}  // namespace
}  // namespace quillmere::testing
