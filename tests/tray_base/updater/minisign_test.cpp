// Signatures made by the minisign tool with a key made for the test.
#include "tray_base/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace quillmere::tray_base::updater {
namespace {

using testing::base64;
using testing::bytes_of;
using testing::TestKey;
using testing::unbase64;

// Line `index` of a minisign file, and the file with that line replaced.
std::string line_of(const std::string& file, int index) {
  std::istringstream in(file);
  std::string line;
  // Counts from zero: 0 is the untrusted comment, 1 the signature or key, 2 the trusted comment
  // and 3 the global signature.
  for (int i = 0; i <= index; ++i) std::getline(in, line);
  return line;
}
std::string with_line(const std::string& file, int index, const std::string& replacement) {
  std::istringstream in(file);
  std::string line, out;
  // Every line gets its line feed back, so a replacement is passed without one.
  for (int i = 0; std::getline(in, line); ++i) out += (i == index ? replacement : line) + "\n";
  return out;
}
// The file with the decoded bytes of line `index` changed by `edit`.
std::string with_edited_line(const std::string& file, int index,
                             const std::function<void(std::string&)>& edit) {
  // Decoding and encoding again keeps the line valid base64, so a refusal comes from the changed
  // bytes and not from the encoding.
  std::string bytes = unbase64(line_of(file, index));
  edit(bytes);
  return with_line(file, index, base64(bytes));
}

// Holds two different keys and one package that the tests sign afresh.
class Minisign : public ::testing::Test {
 protected:
  // Takes the signature file as plain text and encodes it, since verify_package expects both files
  // in base64. The default key is fetched by a call because a static function cannot use the
  // member of that name.
  static shell::Status check(const std::string& signature_file, const std::string& data,
                             const TestKey& key = testing::test_key()) {
    return verify_package(key.pubkey_base64(), base64(signature_file), bytes_of(data));
  }

  const TestKey& key = testing::test_key();
  const TestKey& other_key = testing::other_test_key();
  const std::string package =
      std::string("MZ\x90\x00", 4) + " an installer, or so it says" + std::string(5000, 'x');
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheTool) {
  const std::string prehashed = key.signature_file(package);
  const std::string legacy = key.signature_file(package, /*legacy=*/true);
  // The tool signs prehashed by default; make sure both forms are really exercised.
  EXPECT_EQ(unbase64(line_of(prehashed, 1)).substr(0, 2), "ED");
  // The first two bytes name the algorithm: "ED" signs a hash of the data, "Ed" the data itself.
  EXPECT_EQ(unbase64(line_of(legacy, 1)).substr(0, 2), "Ed");
  EXPECT_TRUE(check(prehashed, package)) << check(prehashed, package).error();
  EXPECT_TRUE(check(legacy, package)) << check(legacy, package).error();

  // parse_signature takes the file itself, not its base64 form, and returns the trusted comment
  // without its label.
  const auto parsed = parse_signature(key.signature_file(package, false, "release 2.0.7"));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed->prehashed);
  EXPECT_EQ(parsed->trusted_comment, "release 2.0.7");
  // Files written on Windows may end their lines with CR LF.
  std::string crlf;
  for (const char c : prehashed) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(check(crlf, package));
}

TEST_F(Minisign, RefusesChangedDataCommentsAndKeys) {
  // Both forms go through the same checks, because they differ in what is signed and either could
  // let a change through alone.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string sig = key.signature_file(package, legacy);
    std::string tampered = package;
    tampered[package.size() / 2] ^= 1;
    EXPECT_EQ(check(sig, tampered).error(), "The signature verification failed");
    EXPECT_EQ(check(sig, package + "x").error(), "The signature verification failed");
    // The trusted comment is covered by the global signature.
    EXPECT_EQ(check(with_line(sig, 2, "trusted comment: something else"), package).error(),
              "The signature verification failed");
    EXPECT_EQ(check(with_edited_line(sig, 3, [](std::string& b) { b[0] ^= 1; }), package).error(),
              "The signature verification failed");
    // The line holds 2 bytes of algorithm, 8 of key id and 64 of signature. Byte 20 lies in the
    // signature, so the algorithm and id still match and the check itself has to fail.
    EXPECT_EQ(check(with_edited_line(sig, 1, [](std::string& b) { b[20] ^= 1; }), package).error(),
              "The signature verification failed");
    EXPECT_EQ(check(sig, package, other_key).error(),
              "The signature was created with a different key than the one provided");
  }
  // Another key that claims our key's id is still another key.
  const std::string impostor = with_edited_line(key.public_key_file(), 1, [&](std::string& b) {
    // Bytes 2 to 9 are the key id. With the signer's id copied in, the comparison of ids passes,
    // so the refusal has to come from the signature and the message differs from the one for a
    // plainly different key.
    b.replace(2, 8, unbase64(line_of(other_key.public_key_file(), 1)).substr(2, 8));
  });
  const std::string sig = other_key.signature_file(package);
  EXPECT_EQ(verify_package(base64(impostor), base64(sig), bytes_of(package)).error(),
            "The signature verification failed");
}

TEST_F(Minisign, ReportsMalformedFilesWithMinisignsTexts) {
  const std::string sig = key.signature_file(package);
  const std::string pub = key.public_key_file();
  const std::string kInvalid = "Invalid encoding in minisign data";
  // Signature files cut short, lines without their expected label, and decoded lines of the wrong
  // length share one message. Changing the second algorithm byte keeps the length right, so that
  // case gets past the layout check and reports the algorithm instead.
  const std::pair<std::string, std::string> bad_signatures[] = {
      {"", kInvalid},
      {sig.substr(0, sig.find('\n') + 1), kInvalid},
      {with_line(sig, 0, "comment: x"), kInvalid},
      {with_line(sig, 1, "not*base64"), kInvalid},
      {with_line(sig, 2, "comment: x"), kInvalid},
      {with_line(sig, 3, base64("short")), kInvalid},
      {with_edited_line(sig, 1, [](std::string& b) { b.pop_back(); }), kInvalid},
      {with_edited_line(sig, 1, [](std::string& b) { b[1] = 'x'; }),
       "This signature algorithm is not supported by this implementation"},
  };
  for (const auto& [file, error] : bad_signatures) {
    EXPECT_EQ(check(file, package).error(), error) << file;
  }

  // The comment line is required even though it carries no key data. "ED" is accepted in a
  // signature but not in a public key, which has to say "Ed".
  const std::pair<std::string, std::string> bad_keys[] = {
      {pub.substr(pub.find('\n') + 1), kInvalid},  // the key line alone
      {with_line(pub, 1, "RWQ"), kInvalid},
      {with_edited_line(pub, 1, [](std::string& b) { b += "x"; }), kInvalid},
      {with_edited_line(pub, 1, [](std::string& b) { b[1] = 'D'; }),
       "Unexpected signature algorithm"},
  };
  for (const auto& [file, error] : bad_keys) {
    EXPECT_EQ(verify_package(base64(file), base64(sig), bytes_of(package)).error(), error) << file;
  }
}

TEST_F(Minisign, TheTwoFilesMustBeBase64) {
  const std::string sig = base64(key.signature_file(package));
  // Decoding is strict: the raw file, a stray character at the end, a missing last character and a
  // leading space are each refused, with nothing skipped or trimmed.
  for (const std::string& not_base64 :
       {key.signature_file(package), sig + "!", sig.substr(0, sig.size() - 1), " " + sig}) {
    EXPECT_EQ(verify_package(key.pubkey_base64(), not_base64, bytes_of(package)).error(),
              "The signature is not valid base64: it must be the contents of the package's "
              "signature file, as a string");
  }
  // The public key is given as its raw file here while the signature is good, so the message has
  // to name the key.
  EXPECT_TRUE(verify_package(key.public_key_file(), sig, bytes_of(package))
                  .error()
                  .starts_with("The updater public key is not valid base64"));
}

}  // namespace
}  // namespace quillmere::tray_base::updater
