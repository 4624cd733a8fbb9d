// The updater's own parts: the release feed, the package checks against a key made here,
// and staging and applying in an install root.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "apps/companion/src/shell/install_layout.h"
#include "apps/companion/src/shell/update_feed.h"
#include "apps/companion/src/shell/update_install.h"
#include "apps/companion/src/shell/update_package.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace brivane_companion {
namespace {

namespace fs = std::filesystem;
using brivane_platform::testing::file_bytes;

// Writes lowercase digits because the feed parser refuses 'A' to 'F'.
std::string hex(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += fmt::format("{:02x}", bytes[i]);
  return text;
}

// A signing key of the test's own, standing in for the release key.
class ReleaseSigner {
 public:
  // Each signer generates a fresh key pair, so two signers never stand for the same key in a test.
  // The checks are EXPECT and not ASSERT, because a fatal assertion returns from its function and
  // cannot be used in a constructor.
  ReleaseSigner() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
    // With a null pointer, keygen allocates the key itself; key_ then takes ownership of it.
    EVP_PKEY* made = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen_init(context.get()), 1);
    EXPECT_EQ(EVP_PKEY_keygen(context.get(), &made), 1);
    key_.reset(made);
    // Goes in as the buffer's size and comes back as the number of bytes written.
    std::size_t length = public_key_.size();
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &length), 1);
  }
  const UpdatePublicKey& public_key() const { return public_key_; }

  // Mirrors verify_ed25519: a null digest type and the whole message in one call, as Ed25519
  // requires. `length` must start at the buffer's size of 64, or OpenSSL refuses to write the
  // signature.
  std::array<std::uint8_t, 64> sign(std::string_view message) const {
    std::array<std::uint8_t, 64> signature{};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::size_t length = signature.size();
    EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()), 1);
    EXPECT_EQ(EVP_DigestSign(context.get(), signature.data(), &length,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()),
              1);
    return signature;
  }

  // The feed entry of `package` as `version`, signed.
  FeedRelease release(std::string version, std::string_view package) const {
    FeedRelease release;
    release.version = std::move(version);
    release.package = "brivane_companion-" + release.version;
    release.size = package.size();
    SHA256(reinterpret_cast<const unsigned char*>(package.data()), package.size(), release.sha256.data());
    // Signing comes last because the signed text is built from the version, package name, size and
    // digest set above. A field changed afterwards makes the signature fail.
    release.signature = sign(signed_release_text(release));
    return release;
  }

 private:
  // A function pointer used as deleter has no useful default, so it is given here even though the
  // key is still null.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
  UpdatePublicKey public_key_{};
};

// The doubled braces are fmt's escape for single ones. The size stands without quotes, since the
// parser accepts only a JSON integer there.
std::string feed_entry(const FeedRelease& release) {
  return fmt::format(R"({{"version":"{}","package":"{}","size":{},"sha256":"{}","signature":"{}"}})", release.version,
                     release.package, release.size, hex(release.sha256.data(), 32), hex(release.signature.data(), 64));
}

// The newest release stands in the middle of the feed, so neither taking the first entry nor
// taking the last would pass.
TEST(ReleaseFeedTest, ReadsEntriesAndPicksTheNewestNewerRelease) {
  ReleaseSigner signer;
  const auto older = signer.release("0.1.1", "old");
  const auto newer = signer.release("0.1.10", "newer");
  const auto next = signer.release("0.1.3", "next");
  auto feed = parse_release_feed(R"({"releases":[)" + feed_entry(older) + "," + feed_entry(newer) + "," +
                                 feed_entry(next) + "]}");
  ASSERT_TRUE(feed) << feed.error();
  ASSERT_EQ(feed->size(), 3u);
  // Comparing whole entries also shows that digest and signature survive the way to hex and back.
  EXPECT_EQ((*feed)[1], newer);
  // From 0.1.2, the entry 0.1.1 is skipped, 0.1.10 is taken, and 0.1.3 does not replace it.
  EXPECT_EQ(newest_release_after(*feed, "0.1.2"), newer);  // 10 > 3 as numbers, not as text
  // The running version itself is not newer, so there is nothing to update to.
  EXPECT_EQ(newest_release_after(*feed, "0.1.10"), std::nullopt);
  EXPECT_EQ(newest_release_after({}, "0.1.2"), std::nullopt);
  EXPECT_EQ(compare_versions("0.1", "0.1.0"), 0);
  EXPECT_LT(compare_versions("0.9.9", "1.0"), 0);
}

// Each entry built here breaks one field and keeps the others well formed. The parser stops at the
// first bad field, so the message must name exactly the broken one.
TEST(ReleaseFeedTest, RefusesWhatIsNoFeedOrNamesAnythingButAPlainFile) {
  // Digest and signature need only the right length and digits here, because parsing does not
  // verify them.
  const std::string digest(64, 'a');
  const std::string signature(128, 'b');
  // Version, package and size are inserted as raw JSON, so callers bring their own quotes; this is
  // how the size can be -1.
  const auto entry = [&](std::string version, std::string package, std::string size, std::string sha, std::string sig) {
    return fmt::format(R"({{"releases":[{{"version":{},"package":{},"size":{},"sha256":"{}","signature":"{}"}}]}})",
                       version, package, size, sha, sig);
  };
  struct Case {
    std::string feed;
    std::string error;
  };
  // The last feed is one byte over the limit and consists of spaces. It would fail as JSON too, so
  // its message shows that the size is tested before parsing.
  const std::vector<Case> cases = {
      {"not json", "the feed is not JSON: "},
      {"[]", "the feed has no list of releases"},
      {R"({"releases":[1]})", "release 1: is not an object"},
      {entry("\"0.1.x\"", "\"p\"", "1", digest, signature), "release 1: has no version"},
      {entry("\"1.2.3.4.5\"", "\"p\"", "1", digest, signature), "release 1: has no version"},
      {entry("\"0.1.3\"", "\"../brivane_companion\"", "1", digest, signature), "release 1: has no package file name"},
      {entry("\"0.1.3\"", "\"..\"", "1", digest, signature), "release 1: has no package file name"},
      {entry("\"0.1.3\"", "\"p\"", "-1", digest, signature), "release 1: has no size"},
      {entry("\"0.1.3\"", "\"p\"", "1", digest.substr(2), signature), "release 1: has no SHA-256"},
      {entry("\"0.1.3\"", "\"p\"", "1", std::string(64, 'A'), signature), "release 1: has no SHA-256"},
      {entry("\"0.1.3\"", "\"p\"", "1", digest, "zz" + signature.substr(2)), "release 1: has no signature"},
      {std::string(kReleaseFeedLimit + 1, ' '), "the feed is larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feed.substr(0, 120));
    auto parsed = parse_release_feed(c.feed);
    ASSERT_FALSE(parsed);
    // Only the start is compared, because the JSON case ends in the library's own wording.
    EXPECT_TRUE(parsed.error().starts_with(c.error)) << parsed.error();
  }
}

// Each failing case is built to pass the checks that run before the one it aims at, so the
// reported kind shows which check refused it.
TEST(UpdatePackageTest, OnlyASignedPackageOfTheRightSizeAndDigestPasses) {
  ReleaseSigner signer, stranger;
  const std::string package = "#!/bin/sh\necho new release\n";
  const auto release = signer.release("0.1.3", package);
  EXPECT_TRUE(check_package(release, package, signer.public_key()));

  using Kind = UpdateError::Kind;
  auto tampered = release;
  // The signature was made over a text with 0.1.3, and check_package rebuilds that text with
  // 0.2.0.
  tampered.version = "0.2.0";  // the entry changed after signing
  auto other_digest = stranger.release("0.1.3", "something else");
  // The size is set to that of the real package and the entry is signed again, with the expected
  // key. Size and signature therefore pass, and only the digest comparison can fail.
  other_digest.size = package.size();
  other_digest.signature = signer.sign(signed_release_text(other_digest));  // signed, but not this package
  struct Case {
    const char* name;
    FeedRelease release;
    std::string package;
    UpdatePublicKey key;
    Kind kind;
  };
  // The short package also has the wrong digest, but SizeMismatch is expected because the size is
  // compared first.
  const std::vector<Case> cases = {
      {"another key", release, package, stranger.public_key(), Kind::BadSignature},
      {"entry changed", tampered, package, signer.public_key(), Kind::BadSignature},
      {"short", release, package.substr(1), signer.public_key(), Kind::SizeMismatch},
      {"digest", other_digest, package, signer.public_key(), Kind::ChecksumMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_package(c.release, c.package, c.key);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind, c.kind);
  }
  EXPECT_EQ(update_error_text({Kind::SizeMismatch, {}}), "a package downloaded does not have its size");
  EXPECT_EQ(update_error_text({Kind::ChecksumMismatch, {}}), "a package downloaded does not match its checksum");
  EXPECT_EQ(update_error_text({Kind::PackageMissing, {}}), "a package is missing from the app's directory");
  // Other is the one kind whose text reaches the user unchanged.
  EXPECT_EQ(update_error_text({Kind::Other, "the feed's own words"}), "the feed's own words");
}

// Each test gets its own fixture object and so its own temporary folder. The root inside it does
// not exist until a test stages a release or creates it.
class InstallRootTest : public ::testing::Test {
 protected:
  fs::path root() const { return folder_ / "root"; }
  brivane_platform::testing::TempDir folder_;
};

TEST_F(InstallRootTest, ApplyingPointsCurrentAtTheNewReleaseAndKeepsTheOld) {
  ASSERT_TRUE(stage_release(root(), "0.1.2", "old program"));
  ASSERT_TRUE(apply_staged_release(root(), "0.1.2"));
  EXPECT_EQ(current_version(root()), "0.1.2");
  EXPECT_TRUE(runs_from_install_layout(installed_program(root(), "0.1.2")));

  ASSERT_TRUE(stage_release(root(), "0.1.3", "new program"));
  EXPECT_EQ(current_version(root()), "0.1.2") << "staging alone changes nothing";
  ASSERT_TRUE(apply_staged_release(root(), "0.1.3"));
  EXPECT_EQ(current_version(root()), "0.1.3");
  // Reading through the link shows that it leads to the new program, beyond what current_version
  // reports.
  EXPECT_EQ(file_bytes(root() / "current" / "brivane_companion"), "new program");
  EXPECT_EQ(file_bytes(root() / "manifest.json"), "{\"current\":\"0.1.3\"}\n");
  // The older folder must survive, since a process started from it may still be running.
  EXPECT_EQ(file_bytes(installed_program(root(), "0.1.2")), "old program");
  // The execute bit comes from the owner_all permissions that stage_release passes when it writes
  // the file.
  EXPECT_NE(fs::status(installed_program(root(), "0.1.3")).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(InstallRootTest, AnInterruptedUpdateLeavesTheOldReleaseRunnable) {
  ASSERT_TRUE(stage_release(root(), "0.1.2", "old program"));
  ASSERT_TRUE(apply_staged_release(root(), "0.1.2"));
  // What a stop at each step leaves behind: a half-written staging folder, and a new link
  // made but not yet renamed over "current".
  fs::create_directories(root() / "0.1.3.staging");
  std::ofstream(root() / "0.1.3.staging" / "brivane_companion") << "half";
  // The link's target does not exist yet; creating a symbolic link does not check that.
  fs::create_symlink("0.1.3", root() / "current.next");
  EXPECT_EQ(current_version(root()), "0.1.2");
  // The program exists only under "0.1.3.staging" and not under "0.1.3", so the call is refused
  // before it touches either link.
  EXPECT_FALSE(apply_staged_release(root(), "0.1.3")) << "a release that was never completed is applied";
  EXPECT_EQ(current_version(root()), "0.1.2");
  EXPECT_EQ(file_bytes(root() / "current" / "brivane_companion"), "old program");

  // The next attempt starts over and completes.
  ASSERT_TRUE(stage_release(root(), "0.1.3", "new program"));
  // This succeeds only if the leftover "current.next" is removed first, since a link cannot be
  // created over an existing one.
  ASSERT_TRUE(apply_staged_release(root(), "0.1.3"));
  EXPECT_EQ(file_bytes(root() / "current" / "brivane_companion"), "new program");
  // Staging ends with a rename, so the folder is gone under its old name without a separate
  // cleanup.
  EXPECT_FALSE(fs::exists(root() / "0.1.3.staging"));
}

// Both names start with a dot, so their first part is empty and is_release_version refuses them
// before a path is built. Joined to the root, "../evil" would be a folder beside it, which is what
// the last line looks for.
TEST_F(InstallRootTest, RefusesVersionsThatCouldNameAnotherFolder) {
  EXPECT_FALSE(stage_release(root(), "../evil", "x"));
  EXPECT_FALSE(apply_staged_release(root(), ".."));
  EXPECT_FALSE(fs::exists(folder_ / "evil"));
}

}  // namespace
}  // namespace brivane_companion
