// HandOver: what a later start hands to the running instance, one line over the local
// socket: "link {}", "activate" or "e2e {}", each followed by a line feed.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/local_socket.h"

namespace brivane_companion {

struct HandOver {
  // In the order of the first three messages of the app's inbox.
  enum class Kind { Link, Activate, E2e };
  Kind kind = Kind::Activate;
  std::string text;  // the link or the acceptance command; empty for Activate

  static HandOver link(std::string link) { return {Kind::Link, std::move(link)}; }
  static HandOver activate() { return {Kind::Activate, {}}; }
  static HandOver e2e(std::string command) { return {Kind::E2e, std::move(command)}; }

  // The line to send, line feed included.
  std::string line() const;

  bool operator==(const HandOver&) const = default;
};

// A later start's line may be at most this long, and must arrive within this time: the
// reader never holds memory or a thread for a peer that sends without end or not at all.
inline constexpr std::size_t kHandOverLineLimit = 64 * 1024;
inline constexpr std::chrono::milliseconds kHandOverTimeLimit = std::chrono::seconds(5);

// The received bytes (everything up to and including the first line feed, or up to the
// peer's close) as a HandOver. Fails with "it did not read: {}" (not UTF-8), "it ended before
// its line did" or "the app does not take it". White space (Unicode's) is trimmed from the
// end only.
std::expected<HandOver, std::string> parse_hand_over(std::string_view received);

// Reads one line from the connection through a buffer of 8192 bytes and closes it; a line
// over the limit, or one that takes longer than `time_limit`, fails with "it did not read: {}".
std::expected<HandOver, std::string> read_hand_over(brivane_platform::LocalStream& connection,
                                                    std::chrono::milliseconds time_limit = kHandOverTimeLimit);

}  // namespace brivane_companion
