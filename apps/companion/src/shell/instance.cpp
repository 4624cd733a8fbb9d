/*
 * Makes one process the running instance of a data folder and carries the lines of later starts to
 * it. The lock file decides in claim_instance: its holder passes the claim on to serve_instance,
 * while a process that finds it taken connects to the socket and writes its line. On the other
 * side the line passes from the accept thread to a reader thread and then to the sink. The lock is
 * taken before the socket listens, so a sender can meet a held lock with nobody listening yet; its
 * retries cover that gap.
 */
#include "apps/companion/src/shell/instance.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "core/log-file/src/log.h"
#include "platform/check.h"
#include "platform/os_error.h"
#include "platform/user_folders.h"

namespace brivane_companion {

namespace platform = brivane_platform;

namespace {

constexpr auto kStep = std::chrono::milliseconds(100);
constexpr auto kRelaunchWait = std::chrono::seconds(9);  // more than this many whole seconds
constexpr auto kAnswerWait = std::chrono::seconds(3);    // this many whole seconds or more

std::chrono::seconds whole_seconds_since(std::chrono::steady_clock::time_point first, const ClaimWaits& waits) {
  return std::chrono::floor<std::chrono::seconds>(waits.now() - first);
}

InstanceClaim hand_over_to_running(const std::filesystem::path& socket_path, const HandOver& hand_over,
                                   const ClaimWaits& waits) {
  const auto first = waits.now();
  for (;;) {
    auto connection = platform::LocalStream::connect(socket_path);
    if (connection) {
      // Only connecting is retried. A failed write ends the attempt, since part of the line may
      // already have gone out.
      if (auto written = connection->write_all(hand_over.line()); !written) {
        return std::unexpected(
            fmt::format("the running BRIVANE Companion did not take the message: {}", written.error().text));
      }
      // No reply is read: a line that the running process then drops still counts as handed over
      // here.
      return InstanceHandedOver{};
    }
    if (whole_seconds_since(first, waits) >= kAnswerWait) {
      return std::unexpected(fmt::format("the running BRIVANE Companion does not answer: {}", connection.error().text));
    }
    waits.sleep(kStep);
  }
}

// The thread is detached and nothing waits for it, so the body must own what it uses; the callers
// move or copy everything into it.
template <typename F>
void start_thread(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error&) {
    BRIVANE_CHECK(false, "a thread of the single instance cannot start");
  }
}

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up would otherwise widen to a negative number and
    // flip the upper bits of the hash as well.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The hash is over the path as written, so "/a/b" and "/a/./b" give different sockets. Both
// processes must spell the data folder alike to meet.
std::string instance_socket_name(const std::filesystem::path& data_dir, bool is_release) {
  return fmt::format("{}-{:016x}", is_release ? "brivane-companion" : "brivane-companion-dev",
                     fnv1a_64(data_dir.native()));
}

std::expected<std::filesystem::path, std::string> instance_socket_path(const std::filesystem::path& data_dir,
                                                                       bool is_release) {
  const auto folder = platform::user_runtime_directory().value_or(data_dir);
  auto path = folder / instance_socket_name(data_dir, is_release);
  if (path.native().size() > platform::local_socket_path_limit()) {
    return std::unexpected(fmt::format("the app's socket cannot be named: {}", platform::os_error_text(ENAMETOOLONG)));
  }
  return path;
}

ClaimWaits real_claim_waits() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); }};
}

InstanceClaim claim_instance(const std::filesystem::path& data_dir, bool is_release, const HandOver& hand_over,
                             bool relaunched, const ClaimWaits& waits) {
  auto lock = platform::InstanceLock::open(data_dir / "instance.lock");
  if (!lock) return std::unexpected(fmt::format("the app's lock file cannot be opened: {}", lock.error().text));
  auto socket_path = instance_socket_path(data_dir, is_release);
  if (!socket_path) return std::unexpected(socket_path.error());

  const auto first = waits.now();
  for (;;) {
    auto locked = lock->try_lock();
    if (!locked) return std::unexpected(fmt::format("the app's lock file cannot be locked: {}", locked.error().text));
    if (*locked) return InstanceClaimed{std::move(*socket_path), std::move(*lock)};
    // A plain later start leaves after one try. For a relaunch the time is checked after the try,
    // so the lock gets a last chance once the wait is over.
    if (!relaunched || whole_seconds_since(first, waits) > kRelaunchWait) break;
    waits.sleep(kStep);
  }
  // The answer wait starts its own clock, so a relaunch can take about 13 s before it fails.
  auto handed = hand_over_to_running(*socket_path, hand_over, waits);
  return handed;  // the lock file closes here
}

std::expected<void, std::string> serve_instance(const InstanceClaimed& claim, LaterStartSink sink) {
  // Opened on the calling thread so that a failure reaches the caller; only the accepting moves to
  // the new thread.
  auto listener = platform::LocalListener::listen(claim.socket_path);
  if (!listener) return std::unexpected(fmt::format("the app's socket cannot be opened: {}", listener.error().text));
  start_thread([listener = std::move(*listener), sink = std::move(sink)]() mutable {
    accept_later_starts(std::move(listener), std::move(sink));
  });
  return {};
}

void accept_later_starts(platform::LocalListener listener, LaterStartSink sink) {
  for (;;) {
    auto connection = listener.accept();
    if (!connection) {
      brivane_log::warn(kInstanceLogTarget, "Companion: a later start's connection failed: {}",
                        connection.error().text);
      // A peer of another user was turned away; any other failure (out of descriptors, say)
      // may repeat at once, so the loop pauses before it waits again.
      if (connection.error().code != EACCES) std::this_thread::sleep_for(kStep);
      continue;
    }
    // Each reader gets its own copy of the sink, because the loop still needs its own for the next
    // connection. A slow peer holds up only its own reader.
    start_thread(
        [connection = std::move(*connection), sink]() mutable { take_later_start(std::move(connection), sink); });
  }
}

void take_later_start(platform::LocalStream connection, const LaterStartSink& sink,
                      std::chrono::milliseconds time_limit) {
  auto hand_over = read_hand_over(connection, time_limit);
  if (!hand_over) {
    brivane_log::warn(kInstanceLogTarget, "Companion: a later start's message is dropped: {}", hand_over.error());
    return;
  }
  sink(std::move(*hand_over));
}

}  // namespace brivane_companion
