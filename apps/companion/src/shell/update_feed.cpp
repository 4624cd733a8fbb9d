/*
 * Turns the feed's JSON text into checked entries, picks the one to update to and rebuilds the
 * text that its signature covers. parse_release_feed lets an entry through only when its version,
 * file name, size, digest and signature have the right form, so newest_release_after can compare
 * versions without checking them again. One bad entry rejects the whole feed. No signature is
 * verified here: signed_release_text supplies the message, and its bytes must be the same where a
 * release is signed and where it is checked.
 */
#include "apps/companion/src/shell/update_feed.h"

#include <fmt/format.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <charconv>

namespace brivane_companion {

namespace {

// The length test comes first, so the loop can read two characters per byte without leaving the
// text. Only lowercase digits pass: "0a" gives 0 * 16 + 10 = 10, while "0A" fails. On failure the
// bytes before the bad pair are already written, so the caller must drop `out`.
template <std::size_t N>
bool read_hex(std::string_view text, std::array<std::uint8_t, N>& out) {
  if (text.size() != 2 * N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

// No slash is allowed, so a name cannot lead into another folder. "." and ".." need their own test
// because dots are otherwise accepted.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Gives at least one number, even for empty text. A part without leading digits, or one too large
// for 64 bits, leaves `number` at 0, so callers that care must test with is_release_version first.
std::vector<std::uint64_t> version_numbers(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    std::uint64_t number = 0;
    std::from_chars(part.data(), part.data() + part.size(), number);
    numbers.push_back(number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return numbers;
}

const boost::json::string* string_field(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value ? value->if_string() : nullptr;
}

}  // namespace

// An empty part fails, which refuses "", "1." and ".1". Nine digits reach 999999999 at most, so
// version_numbers cannot overflow on an accepted text. Leading zeros pass: "0.1.03" compares equal
// to "0.1.3".
bool is_release_version(std::string_view text) {
  int parts = 0;
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    if (part.empty() || part.size() > 9 || ++parts > 4) return false;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

int compare_versions(std::string_view a, std::string_view b) {
  auto left = version_numbers(a);
  auto right = version_numbers(b);
  // The shorter list is filled up with zeros: "0.1" becomes 0, 1, 0 and equals "0.1.0".
  const auto length = std::max(left.size(), right.size());
  left.resize(length);
  right.resize(length);
  for (std::size_t i = 0; i < length; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

std::expected<std::vector<FeedRelease>, std::string> parse_release_feed(std::string_view text) {
  if (text.size() > kReleaseFeedLimit) return std::unexpected(std::string("the feed is larger than 1 MiB"));
  boost::system::error_code error;
  boost::json::parse_options options;
  // A feed needs three levels (object, list, entry); deeper nesting than 8 ends as a parse error.
  options.max_depth = 8;
  const auto document = boost::json::parse(text, error, {}, options);
  if (error) return std::unexpected(fmt::format("the feed is not JSON: {}", error.message()));
  const auto* root = document.if_object();
  const auto* list = root ? root->if_contains("releases") : nullptr;
  if (!list || !list->is_array()) return std::unexpected(std::string("the feed has no list of releases"));

  std::vector<FeedRelease> releases;
  std::size_t index = 0;
  for (const auto& entry : list->get_array()) {
    ++index;
    const auto fail = [&](std::string_view what) {
      return std::unexpected(fmt::format("release {}: {}", index, what));
    };
    const auto* object = entry.if_object();
    if (!object) return fail("is not an object");
    FeedRelease release;
    const auto* version = string_field(*object, "version");
    if (!version || !is_release_version(*version)) return fail("has no version");
    release.version = std::string(*version);
    const auto* package = string_field(*object, "package");
    if (!package || !is_plain_file_name(*package)) return fail("has no package file name");
    release.package = std::string(*package);
    const auto* size = object->if_contains("size");
    // The parser stores an integer as signed when it fits and as unsigned only above that range,
    // so both kinds are accepted. -1 fails, and so does 1.0, which is a double.
    if (!size || !(size->is_uint64() || (size->is_int64() && size->get_int64() >= 0))) return fail("has no size");
    release.size = size->is_uint64() ? size->get_uint64() : static_cast<std::uint64_t>(size->get_int64());
    const auto* digest = string_field(*object, "sha256");
    if (!digest || !read_hex(*digest, release.sha256)) return fail("has no SHA-256");
    const auto* signature = string_field(*object, "signature");
    if (!signature || !read_hex(*signature, release.signature)) return fail("has no signature");
    releases.push_back(std::move(release));
  }
  return releases;
}

std::optional<FeedRelease> newest_release_after(const std::vector<FeedRelease>& releases, std::string_view running) {
  const FeedRelease* newest = nullptr;
  for (const auto& release : releases) {
    if (compare_versions(release.version, running) <= 0) continue;
    // The strict comparison keeps the first of two entries with equal versions.
    if (!newest || compare_versions(release.version, newest->version) > 0) newest = &release;
  }
  return newest ? std::optional<FeedRelease>(*newest) : std::nullopt;
}

// Accepted versions and file names contain no newline, so one field cannot run into the next. Any
// change to this layout, even to the digest's letter case, makes existing signatures fail.
std::string signed_release_text(const FeedRelease& release) {
  std::string digest;
  for (auto byte : release.sha256) digest += fmt::format("{:02x}", byte);
  return fmt::format("brivane-companion release\n{}\n{}\n{}\n{}\n", release.version, release.package, release.size,
                     digest);
}

}  // namespace brivane_companion
