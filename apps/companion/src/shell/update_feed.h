// The release feed: a JSON document at the feed's address that lists the published
// releases, each with its version, its package's file name beside the feed, the package's
// size and SHA-256, and an Ed25519 signature that binds those to the version:
//
//   {"releases": [{"version": "0.1.3", "package": "brivane_companion-0.1.3",
//                  "size": 123456, "sha256": "<64 hex digits>", "signature": "<128 hex digits>"}]}
//
// The feed and the packages come from the same place, so neither size nor digest proves
// anything alone: only the signature, checked with the public key built into the program,
// does.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivane_companion {

// A feed is a short list; anything far larger is not one.
inline constexpr std::size_t kReleaseFeedLimit = 1048576;

struct FeedRelease {
  std::string version;  // dotted numbers: "0.1.3"
  std::string package;  // a plain file name beside the feed
  std::uint64_t size = 0;
  std::array<std::uint8_t, 32> sha256{};
  std::array<std::uint8_t, 64> signature{};
  bool operator==(const FeedRelease&) const = default;
};

// The releases of a feed, or why it is not one ("the feed is not JSON: ...", "release {}: ...").
std::expected<std::vector<FeedRelease>, std::string> parse_release_feed(std::string_view text);

// Whether `text` is a version: one to four dot-separated decimal numbers of at most nine
// digits each.
bool is_release_version(std::string_view text);

// Compares two versions number by number (missing numbers count as 0): <0, 0 or >0.
int compare_versions(std::string_view a, std::string_view b);

// The newest release newer than `running`, if any.
std::optional<FeedRelease> newest_release_after(const std::vector<FeedRelease>& releases, std::string_view running);

// The text the signature covers.
std::string signed_release_text(const FeedRelease& release);

}  // namespace brivane_companion
