/*
 * Pins down how a cookie list becomes text, how that text is sealed into a file and read back, and
 * which names and domains count as the service's. The format, name and domain tests call pure
 * functions, while the store tests go through a simulated platform and look at the bytes on disk.
 * The store remembers the set it last wrote or restored, and a save is judged against that memory
 * as well as against the file. Order inside a store test therefore matters: an earlier save, reset
 * or direct file write decides whether the next save writes at all.
 */
#include "shell_base/session/cookie_store.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include "session_fixture.hpp"
#include "shell_base/service_domain.hpp"

namespace quillmere::testing {
namespace {

using CookieStoreTest = SessionTest;

TEST(CookieFormatTest, WritesTheLayoutByteForByte) {
  // Values are given by position, in the order of the JSON keys expected below. The escape \x01
  // ends at é because that is not a hex digit; a letter from a to f in its place would be taken
  // into the escape and change the byte.
  StoredCookie a{"https://icloud.com/",
                 "X-APPLE-WEBAUTH-TOKEN",
                 "v\"1\\\x01é",
                 ".icloud.com",
                 "/",
                 true,
                 false,
                 -5,
                 "lax"};
  StoredCookie b{"https://www.icloud.com/x",
                 "n",
                 "",
                 "www.icloud.com",
                 "/x",
                 false,
                 true,
                 9223372036854775807,
                 "no_restriction"};
  // The comparison covers indentation, key order and the missing newline after the last bracket.
  // Quote, backslash and control byte 1 are escaped, while é stays as raw UTF-8.
  EXPECT_EQ(*cookies_text({a, b}), R"([
  {
    "url": "https://icloud.com/",
    "name": "X-APPLE-WEBAUTH-TOKEN",
    "value": "v\"1\\\u0001é",
    "domain": ".icloud.com",
    "path": "/",
    "secure": true,
    "httpOnly": false,
    "expirationDate": -5,
    "sameSite": "lax"
  },
  {
    "url": "https://www.icloud.com/x",
    "name": "n",
    "value": "",
    "domain": "www.icloud.com",
    "path": "/x",
    "secure": false,
    "httpOnly": true,
    "expirationDate": 9223372036854775807,
    "sameSite": "no_restriction"
  }
])");
  EXPECT_EQ(*cookies_text({}), "[]");
  // Reading back must give equal cookies, including the negative expiry and the largest signed
  // 64-bit one, which a detour through floating point would round.
  EXPECT_EQ(parse_cookies_text(*cookies_text({a, b})), (std::vector<StoredCookie>{a, b}));
  // Text that is not UTF-8 cannot be written as JSON: the serialiser's own words come back.
  a.value = "\xff";
  auto failed = cookies_text({a});
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("UTF-8"), std::string::npos);
}

// Names and values a hostile or careless service may set come back from the file as they went in,
// sealed or plain.
TEST_F(CookieStoreTest, AwkwardNamesAndValuesComeBackUnchanged) {
  std::string every_code_point;  // U+0001 to U+00FF, the upper half as two-byte UTF-8
  for (char32_t c = 1; c <= 0xFF; ++c) {
    if (c < 0x80) {
      every_code_point += static_cast<char>(c);
    } else {
      // Lead byte, then continuation byte. For U+00E9, 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 &
      // 0x3F is 0x29, giving 0xA9: the pair C3 A9.
      every_code_point += static_cast<char>(0xC0 | (c >> 6));
      every_code_point += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // The piece is 17 bytes, so the loop stops after 241 rounds at 4097 bytes, with 241 quotes that
  // each need an escape.
  std::string long_text;
  while (long_text.size() < 4096) long_text += "0123456789abcdef\"";
  struct Case {
    std::string what, name, value;
  };
  const std::vector<Case> cases = {
      {"quotes", "q\"uote\"", "\"a quoted value\""},
      {"backslashes", "back\\slash", "\\\\\\\"\\u0041\\"},
      {"JSON in a value", "inject", R"(", "name": "X-APPLE-WEBAUTH-TOKEN", "value": "x"}, {")"},
      {"every code point from 1 to 255", "junk", every_code_point},
      {"every code point in a name", every_code_point, "v"},
      {"more than one byte a character", "wide", "é日😀\u2028\u2029\ufeff"},
      {"4 KB of text", "long", long_text},
      {"256 KB of text", "longer",
       [&] {
         // Adds 4097 bytes a round and stops after 64 rounds at 262208, just past 256 KB.
         std::string t;
         while (t.size() < 256 * 1024) t += long_text;
         return t;
       }()},
      {"an empty value", "empty", ""},
  };
  // Leads each list, so an awkward cookie that spoils its neighbour shows up. In the failing saves
  // further down it also matters that a sign-in is present: a list without one can be passed over
  // with success, which would hide the encoding error.
  const auto sign_in = stored(kWebAuth, "token", "." + kServiceDomain);
  for (const auto& c : cases) {
    const std::vector cookies = {sign_in, stored(c.name, c.value, "." + kServiceDomain)};
    ASSERT_TRUE(store_cookies(*app, cookies)) << c.what;
    EXPECT_TRUE(file_bytes(file()).starts_with(shell::sim::SimDataProtector::kHeader)) << c.what;
    EXPECT_EQ(on_disk(), cookies) << c.what << ", sealed";
    // Goes round the store, so its memory still holds this case's set. The next case has another
    // name and value and is therefore written, not skipped as unchanged.
    write_bytes(file(), *cookies_text(cookies));
    EXPECT_EQ(on_disk(), cookies) << c.what << ", plain";
  }
  // Bytes that are not UTF-8 have no JSON form: the save fails and the file keeps the last list.
  const std::string before = file_bytes(file());
  // In turn: a byte UTF-8 never uses, a lead byte with nothing after it, a three-byte lead
  // followed by a plain letter, and an encoded surrogate (U+D800).
  for (const std::string bad : {"\xff", "\xc3", "a\xe9z", "\xed\xa0\x80"}) {
    EXPECT_FALSE(store_cookies(*app, {sign_in, stored("bad", bad, "." + kServiceDomain)}));
    EXPECT_FALSE(store_cookies(*app, {sign_in, stored(bad, "v", "." + kServiceDomain)}));
    EXPECT_EQ(file_bytes(file()), before);
  }
}

TEST(CookieFormatTest, ReadingIsStrictAboutTheNineKeysAndLenientAboutTheRest) {
  // Eight of the nine keys; the expiry is left out so that each case can supply its own spelling
  // of it.
  const std::string good =
      R"("url": "u", "name": "n", "value": "v", "domain": "d", "path": "/", "secure": true, )"
      R"("httpOnly": false, "sameSite": "lax")";
  // Pastes both arguments in as raw JSON, so extra has to begin with its own comma.
  auto element = [&](std::string expiry, std::string extra = "") {
    return "[{" + good + ", \"expirationDate\": " + expiry + extra + "}]";
  };
  struct Case {
    std::string what, text;
    bool loads;
  };
  // An expiry must be written as an integer, not merely equal one: 1.0 and 1e3 fail, and
  // 9223372036854775808 is one past the signed 64-bit limit. Repeating an unknown key is harmless,
  // but repeating a cookie key rejects the text. One bad element rejects the whole list; that case
  // strips the brackets from a good element with substr and adds an object that has just a name.
  const std::vector<Case> cases = {
      {"an integer expiry", element("1700000000"), true},
      {"a negative expiry", element("-1"), true},
      {"the largest signed 64-bit expiry", element("9223372036854775807"), true},
      {"an extra key", element("1", R"(, "priority": {"a": [1, 2]})"), true},
      {"keys in another order",
       R"([{"sameSite": "lax", "expirationDate": 1, "path": "/", )"
       R"("domain": "d", "value": "v", "name": "n", "url": "u", )"
       R"("httpOnly": true, "secure": false}])",
       true},
      {"an extra key twice", element("1", R"(, "x": 1, "x": 2)"), true},
      {"a fractional expiry", element("1.5"), false},
      {"an expiry with a fraction of zero", element("1.0"), false},
      {"an expiry with an exponent", element("1e3"), false},
      {"an expiry beyond 64 bits", element("9223372036854775808"), false},
      {"an expiry as text", element("\"1\""), false},
      {"a flag as text",
       R"([{"url": "u", "name": "n", "value": "v", "domain": "d", )"
       R"("path": "/", "secure": "true", "httpOnly": false, )"
       R"("expirationDate": 1, "sameSite": "lax"}])",
       false},
      {"a cookie key twice", element("1", R"(, "name": "m")"), false},
      {"no sameSite",
       R"([{"url": "u", "name": "n", "value": "v", "domain": "d", "path": "/", )"
       R"("secure": true, "httpOnly": false, "expirationDate": 1}])",
       false},
      {"one bad element among good ones",
       "[" + element("1").substr(1, element("1").size() - 2) + ", {\"name\": \"n\"}]", false},
      {"an object at the top", "{" + good + ", \"expirationDate\": 1}", false},
      {"not JSON", "[{", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_cookies_text(c.text).has_value(), c.loads) << c.what;
  }
}

TEST_F(CookieStoreTest, AFileLoadsOnlyWhenItHoldsCookies) {
  const auto cookie = stored(kWebAuth, "token", "." + kServiceDomain);
  EXPECT_FALSE(on_disk()) << "a missing file";
  write_bytes(file(), "[]");
  // An empty list reads the same as no file, so the "[]" left by a reset means nothing to restore.
  EXPECT_FALSE(on_disk()) << "an empty list";
  write_bytes(file(), *cookies_text({cookie}));
  EXPECT_EQ(on_disk(), std::vector{cookie}) << "a plain file is still read";
  write_bytes(file(), *sim->protector().protect(*cookies_text({cookie})));
  EXPECT_EQ(on_disk(), std::vector{cookie}) << "a sealed file";
  sim->protector().fail_unprotect("not this user's");
  EXPECT_FALSE(on_disk()) << "a seal that does not open";
}

TEST_F(CookieStoreTest, ASaveWritesTheListSealedAndLeavesNoTemporaryFile) {
  const std::vector cookies = {stored(kWebAuth, "token", "." + kServiceDomain),
                               stored("other", "1", "www." + kServiceDomain)};
  ASSERT_TRUE(store_cookies(*app, cookies));
  const std::string bytes = file_bytes(file());
  EXPECT_TRUE(bytes.starts_with(shell::sim::SimDataProtector::kHeader));
  // The header alone would not show that the contents are hidden, so the cookie's value is
  // searched for too.
  EXPECT_EQ(bytes.find("token"), std::string::npos);
  EXPECT_EQ(*sim->protector().unprotect(bytes), *cookies_text(cookies));
  // One entry in the folder means the temporary file was renamed into place, not copied and left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data()), {}), 1);
}

TEST_F(CookieStoreTest, AnUnchangedSetIsNotWrittenAgain) {
  auto cookie = stored("a", "1", "." + kServiceDomain);
  ASSERT_TRUE(store_cookies(*app, {cookie}));
  // A marker in place of the file shows whether a later save writes.
  write_bytes(file(), "[]");
  // Succeeds and leaves the marker: the store compares with the set it remembers, not with what
  // the file now holds.
  ASSERT_TRUE(store_cookies(*app, {cookie}));
  cookie.expiration_date += 3600;
  cookie.path = "/elsewhere";
  cookie.secure = !cookie.secure;
  ASSERT_TRUE(store_cookies(*app, {cookie}));
  EXPECT_EQ(file_bytes(file()), "[]") << "path, flags and expiry alone never cause a write";
  cookie.value = "2";
  ASSERT_TRUE(store_cookies(*app, {cookie}));
  // Once the value changes the whole cookie is written, so the path, flag and expiry held back by
  // the earlier save arrive with it.
  EXPECT_EQ(on_disk(), std::vector{cookie});
}

TEST_F(CookieStoreTest, StoredSignInCookiesAreReplacedOnlyByAListWithSignInCookies) {
  const std::vector signed_in = {stored(kWebAuth, "token", "." + kServiceDomain)};
  ASSERT_TRUE(store_cookies(*app, signed_in));
  const std::string before = file_bytes(file());
  for (const auto& lost :
       {std::vector<StoredCookie>{}, std::vector{stored("other", "1", "." + kServiceDomain)}}) {
    // Keeping the old file counts as success, so a true result does not prove that the list was
    // written.
    EXPECT_TRUE(store_cookies(*app, lost));
    EXPECT_EQ(file_bytes(file()), before);
  }
  // A sign-in cookie in lower case is a sign-in cookie all the same.
  const std::vector lower = {stored("x-apple-ds-web-session-token", "s", "." + kServiceDomain)};
  ASSERT_TRUE(store_cookies(*app, lower));
  EXPECT_EQ(on_disk(), lower);

  // A reset is not bound by the rule that protects stored sign-ins. It leaves a plain "[]", after
  // which a list without a sign-in is accepted again.
  ASSERT_TRUE(reset_stored_cookies(*app));
  EXPECT_EQ(file_bytes(file()), "[]");
  const std::vector other = {stored("other", "1", "." + kServiceDomain)};
  ASSERT_TRUE(store_cookies(*app, other));
  EXPECT_EQ(on_disk(), other);
}

TEST_F(CookieStoreTest, AFileThatDoesNotParseProtectsNothing) {
  // Cut off inside the object. The sign-in name is there in the bytes, but protection depends on a
  // parsed list, so the next save may overwrite it.
  write_bytes(file(), "[{\"name\": \"X-APPLE-WEBAUTH-TOKEN\"");
  const std::vector other = {stored("other", "1", "." + kServiceDomain)};
  ASSERT_TRUE(store_cookies(*app, other));
  EXPECT_EQ(on_disk(), other);
}

TEST_F(CookieStoreTest, RestoredCookiesCountAsWritten) {
  const std::vector cookies = {stored(kWebAuth, "token", "." + kServiceDomain)};
  // Records the set without touching the disk. The file's absence afterwards shows that the save
  // found nothing new to write.
  note_restored_cookies(*app, cookies);
  ASSERT_TRUE(store_cookies(*app, cookies));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(CookieStoreTest, AFailedWriteIsTriedAgainByTheNextSave) {
  const std::vector cookies = {stored(kWebAuth, "token", "." + kServiceDomain)};
  sim->protector().fail_protect("no key");
  // Sealing fails while the temporary file is being written, before the rename, so cookies.json
  // never appears.
  EXPECT_EQ(store_cookies(*app, cookies).error(), "write tmp: no key");
  EXPECT_FALSE(std::filesystem::exists(file()));
  sim->protector().fail_protect("");
  // The same list must go through now. Had the failed save been remembered as written, the
  // unchanged check would skip this one.
  ASSERT_TRUE(store_cookies(*app, cookies));
  EXPECT_EQ(on_disk(), cookies);
}

// An outage is not a lost key: what the store seals after it must open the file sealed before.
TEST_F(CookieStoreTest, ASecretStoreOutageKeepsTheSealedFileAndTheKeyForTheNextSave) {
  const std::vector signed_in = {stored(kWebAuth, "token", "." + kServiceDomain)};
  ASSERT_TRUE(store_cookies(*app, signed_in));
  const int key = sim->protector().key();
  const std::string before = file_bytes(file());

  sim->protector().set_outage("no reply");
  EXPECT_FALSE(read_stored_cookies(file(), sim->protector())) << "an outage, not an empty file";
  ::testing::internal::CaptureStderr();
  // Both lists are held back, even the one with a newer sign-in, since during the outage the
  // stored file cannot be opened to compare or resealed with its key.
  for (const auto& list : {std::vector{stored("other", "1", "." + kServiceDomain)},
                           std::vector{stored(kWebAuth, "newer", "." + kServiceDomain)}}) {
    EXPECT_TRUE(store_cookies(*app, list));
    EXPECT_EQ(file_bytes(file()), before);
  }
  // Two saves were held back but one line is expected: the same outage is not reported again for
  // each save.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[cookies] save: cookies.json is kept until the secret store answers: no reply\n");

  sim->protector().set_outage("");
  const std::vector newer = {stored(kWebAuth, "newer", "." + kServiceDomain)};
  // This list was already offered during the outage. It is written now, so a held-back save must
  // not be remembered as done.
  ASSERT_TRUE(store_cookies(*app, newer)) << "the next save asks the store again";
  EXPECT_EQ(sim->protector().key(), key);
  EXPECT_EQ(on_disk(), newer);

  // A store that answers but holds no key is no outage: the next save seals with a new one.
  sim->protector().forget_key();
  // With the key gone the old file can never be opened, so there is nothing left to protect and
  // the next save may replace it.
  EXPECT_FALSE(on_disk());
  const std::vector again = {stored(kWebAuth, "again", "." + kServiceDomain)};
  ASSERT_TRUE(store_cookies(*app, again));
  EXPECT_NE(sim->protector().key(), key);
  EXPECT_EQ(on_disk(), again);
}

TEST_F(CookieStoreTest, AFailedRenameLeavesTheTemporaryFileBehind) {
  // A directory of that name, not empty, cannot be replaced by a file.
  std::filesystem::create_directories(file() / "x");
  const std::vector cookies = {stored("a", "1", "." + kServiceDomain)};
  auto saved = store_cookies(*app, cookies);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("rename: ")) << saved.error();
  // The name ends in the writer's process id, which is what later lets stale copies be told from
  // those still in use.
  const auto tmp = data() / ("cookies.tmp." + std::to_string(getpid()));
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp));
  // The reset reports a different step: it fails on writing cookies.json itself, not on a rename.
  EXPECT_TRUE(reset_stored_cookies(*app).error().starts_with("write cookies.json: "));
}

TEST_F(CookieStoreTest, ADataFolderThatCannotBeMadeFailsTheSaveAndTheReset) {
  std::filesystem::create_directories(dir.path());
  // A regular file takes the folder's path, so both operations stop at creating the folder, before
  // any cookie file is opened.
  write_bytes(data(), "a file where the folder should be");
  const std::vector cookies = {stored("a", "1", "." + kServiceDomain)};
  auto saved = store_cookies(*app, cookies);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("mkdir: ")) << saved.error();
  EXPECT_TRUE(reset_stored_cookies(*app).error().starts_with("mkdir: "));
}

TEST_F(CookieStoreTest, TemporaryFilesOfWritersThatAreGoneAreRemoved) {
  // The id of a process that has ended and been reaped.
  const pid_t child = fork();
  // Plain exit would run the parent's exit handlers and flush its copied output buffers a second
  // time in the child.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Reaping matters: until it is waited for, an ended child still holds its process id and would
  // look alive.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  struct Case {
    std::string name;
    bool removed;
  };
  // A file goes when its whole suffix is the id of a process that no longer exists. An empty
  // suffix, trailing letters or a number too large for 64 bits is not an id, so those files stay,
  // as do those of living processes.
  const std::vector<Case> cases = {
      {"cookies.tmp." + std::to_string(child), true},
      {"cookies.tmp." + std::to_string(getpid()), false},  // this process may be writing it
      {"cookies.tmp." + std::to_string(getppid()), false},
      {"cookies.tmp.", false},
      {"cookies.tmp." + std::to_string(child) + "x", false},
      {"cookies.tmp.99999999999999999999", false},
      {"settings.json.tmp", false},
      {"cookies.json", false},
  };
  for (const auto& c : cases) write_bytes(data() / c.name, "sealed copy of an old session");
  remove_stale_temporary_files(*app);
  for (const auto& c : cases) {
    EXPECT_EQ(std::filesystem::exists(data() / c.name), !c.removed) << c.name;
  }
}

TEST(CookieStorePathTest, WithoutADataFolderEveryFileOperationFails) {
  auto platform = std::make_unique<SimPlatform>();
  auto app = shell::Builder().build(std::move(platform), test_context(), {"quillmere"});
  ASSERT_TRUE(app.has_value());
  const std::string expected = "app_data_dir: no per-user data directory";
  EXPECT_EQ(cookie_store_path(**app).error(), expected);
  // Even an empty list reports the missing folder: the path is needed before the store can decide
  // that there is nothing to write.
  EXPECT_EQ(store_cookies(**app, {}).error(), expected);
  EXPECT_EQ(reset_stored_cookies(**app).error(), expected);
  EXPECT_FALSE(china_host_from_stored_cookies(**app));
}

TEST_F(CookieStoreTest, ASaveReadBeforeAResetDoesNotLandAfterIt) {
  const std::vector cookies = {stored(kWebAuth, "token", "." + kServiceDomain)};
  // Taken before the reset, as a save does when it reads its cookies and a sign-out overtakes it.
  const auto resets = cookie_file_resets(*app);
  ASSERT_TRUE(reset_stored_cookies(*app));
  // Dropped, yet reported as success: the reset has moved the count past the one passed in.
  // Without this check a late save would bring back the session just signed out of.
  ASSERT_TRUE(store_cookies(*app, cookies, resets));
  EXPECT_EQ(file_bytes(file()), "[]");
  // The same list with a fresh count is written, so the dropped save was not remembered as
  // written.
  ASSERT_TRUE(store_cookies(*app, cookies, cookie_file_resets(*app)));
  EXPECT_EQ(on_disk(), cookies);
}

TEST_F(CookieStoreTest, TheChinaRegionHostComesFromAChinaRegionSignInCookie) {
  struct Case {
    std::vector<StoredCookie> cookies;
    bool china;
  };
  // One cookie must have both a sign-in name and a China region domain; either alone is not
  // enough. The whole list is searched, leading dots are ignored, and a sub-host such as "setup."
  // counts, but "not" glued to the domain does not, since a match has to start at a dot.
  const std::vector<Case> cases = {
      {{stored(kWebAuth, "t", "." + kChinaServiceDomain)}, true},
      {{stored("other", "1", "." + kServiceDomain),
        stored(kSessionToken, "s", "setup." + kChinaVendorDomain)},
       true},
      {{stored("x-apple-webauth-token", "t", ".." + kChinaServiceDomain)}, true},
      {{stored(kWebAuth, "t", "." + kServiceDomain)}, false},
      {{stored("other", "1", "." + kChinaServiceDomain)}, false},
      {{stored(kWebAuth, "t", "not" + kChinaServiceDomain)}, false},
  };
  EXPECT_FALSE(china_host_from_stored_cookies(*app)) << "no file";
  for (const auto& c : cases) {
    write_bytes(file(), *cookies_text(c.cookies));
    auto host = china_host_from_stored_cookies(*app);
    EXPECT_EQ(host.has_value(), c.china) << c.cookies.back().domain;
    if (host) {
      // The answer is the configured host, whichever domain or sub-host the cookie carried.
      EXPECT_EQ(*host, config::kChinaServiceHost);
    }
  }
}

TEST(CookieNamesTest, SignInCookiesAreKnownByNameInAnyCase) {
  for (const char* name :
       {"X-APPLE-WEBAUTH-TOKEN", "x-apple-webauth-token", "X-Apple-DS-Web-Session-Token"}) {
    EXPECT_TRUE(is_sign_in_cookie(name)) << name;
  }
  // The whole name has to match: a trailing space or a shared prefix is not enough.
  for (const char* name : {"X-APPLE-WEBAUTH-USER", "X-APPLE-WEBAUTH-TOKEN ", ""}) {
    EXPECT_FALSE(is_sign_in_cookie(name)) << name;
  }
}

TEST(CookieDomainTest, NormalisedDomainsMarkTheServiceDomainsAsDomainCookies) {
  std::string mixed = kServiceDomain;
  mixed[0] = static_cast<char>(std::toupper(mixed[0]));
  // White space is trimmed, including the no-break and ideographic spaces, and letters are
  // lowered. A bare service domain then gains a leading dot, one that has it is not given a
  // second, and sub-hosts and foreign domains get none.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" \t" + mixed + "\u00a0\u3000", "." + kServiceDomain},
      {kChinaVendorDomain, "." + kChinaVendorDomain},
      {"WWW." + kServiceDomain, "www." + kServiceDomain},
      {"." + kVendorDomain, "." + kVendorDomain},
      {"Example.ORG", "example.org"},
      {" \n ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_cookie_domain(in), out) << in;
}

TEST(CookieDomainTest, ServiceDomainsAndTheirSubHostsOnly) {
  // Leading dots and case are ignored. The service domain must end the host and begin at a dot, so
  // neither "not" in front of it nor ".example" after it passes.
  const std::vector<std::pair<std::string, bool>> cases = {
      {kServiceDomain, true},
      {"..." + kVendorDomain, true},
      {"a.b." + kChinaServiceDomain, true},
      {"WWW." + kChinaVendorDomain, true},
      {"not" + kServiceDomain, false},
      {kServiceDomain + ".example", false},
      {"", false},
  };
  for (const auto& [host, service] : cases) EXPECT_EQ(is_service_domain(host), service) << host;
}

}  // namespace
}  // namespace quillmere::testing
