// The single instance: one app process per data folder. The first process locks
// "instance.lock" in its data folder and listens on a local socket named after that folder;
// a later start finds the lock taken, sends its HandOver line to the running process and
// ends. The running process reads each line on a thread of its own and hands it on.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "apps/companion/src/shell/hand_over.h"
#include "platform/instance_lock.h"
#include "platform/local_socket.h"

namespace brivane_companion {

inline constexpr std::string_view kInstanceLogTarget = "brivane_companion::instance";

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

// "{base}-{hash:016x}": the base "brivane-companion" (release) or "brivane-companion-dev",
// the hash over the data folder's path text.
std::string instance_socket_name(const std::filesystem::path& data_dir, bool is_release);

// Where the socket lies: the user's private runtime folder, else the data folder. Fails with
// "the app's socket cannot be named: {}" when the path is too long for a socket.
std::expected<std::filesystem::path, std::string> instance_socket_path(const std::filesystem::path& data_dir,
                                                                       bool is_release);

// The claim that this process is the one instance. Keep it for as long as the process runs:
// destroying it lets go of the lock.
struct InstanceClaimed {
  std::filesystem::path socket_path;
  brivane_platform::InstanceLock lock;
};
struct InstanceHandedOver {};
using InstanceClaim = std::expected<std::variant<InstanceClaimed, InstanceHandedOver>, std::string>;

// How the claim waits; tests drive both.
struct ClaimWaits {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
ClaimWaits real_claim_waits();

// Locks the data folder's "instance.lock" or, when another process holds it, hands `hand_over`
// to that process (trying for about 3 s). With `relaunched` it first waits about 10 s, in steps
// of 100 ms, for the other process to let go. Failures: "the app's lock file cannot be
// opened: {}", "the app's socket cannot be named: {}", "the app's lock file cannot be locked:
// {}", "the running BRIVANE Companion does not answer: {}", "the running BRIVANE Companion
// did not take the message: {}".
InstanceClaim claim_instance(const std::filesystem::path& data_dir, bool is_release, const HandOver& hand_over,
                             bool relaunched, const ClaimWaits& waits = real_claim_waits());

// Where the lines of later starts go: the app's inbox. Called on the reader threads, so it
// must be safe to call from any thread, and must not block.
using LaterStartSink = std::function<void(HandOver)>;

// Listens on the claim's socket and starts the accept thread, which lives until the process
// ends. Fails with "the app's socket cannot be opened: {}".
std::expected<void, std::string> serve_instance(const InstanceClaimed& claim, LaterStartSink sink);

// The accept thread: one reader thread per connection; a failed accept is logged and the loop
// goes on.
void accept_later_starts(brivane_platform::LocalListener listener, LaterStartSink sink);

// One reader thread: reads the line and hands it to the sink, or logs why it was dropped.
void take_later_start(brivane_platform::LocalStream connection, const LaterStartSink& sink,
                      std::chrono::milliseconds time_limit = kHandOverTimeLimit);

}  // namespace brivane_companion
