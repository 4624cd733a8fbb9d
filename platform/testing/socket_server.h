// A scripted Unix-socket server for tests of the sensors pipe: it listens at a path, reads
// each client's request line and writes the answer a test gave it, and records every byte
// it received.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace brivane_platform::testing {

class ScriptedSocketServer {
 public:
  struct Options {
    int backlog = 16;
    // false: connections are never accepted, so they stay in the backlog.
    bool accept = true;
    // false: the socket is bound but nobody listens on it.
    bool listen = true;
  };

  ScriptedSocketServer(std::filesystem::path path, Options options);
  ~ScriptedSocketServer();
  ScriptedSocketServer(const ScriptedSocketServer&) = delete;
  ScriptedSocketServer& operator=(const ScriptedSocketServer&) = delete;

  // What the server writes once it has read a line feed (or the client ended its side).
  // close_after false: the server keeps the connection open until the client ends it.
  void set_answer(std::string bytes, bool close_after = true);

  // Connects clients of its own, never accepted, until the backlog is full.
  void fill_backlog();

  // Every byte received, over all connections, in order.
  std::string received() const;
  std::size_t accepted() const;
  // Waits (at most 10 s) until `count` connections were served and closed.
  bool wait_for_handled(std::size_t count) const;

 private:
  void serve();
  void handle(int connection);

  std::filesystem::path path_;
  Options options_;
  UniqueFd listener_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  std::vector<UniqueFd> fillers_;
  mutable std::mutex mutex_;
  std::string answer_;
  bool close_after_ = true;
  std::string received_;
  std::size_t accepted_ = 0;
  std::size_t handled_ = 0;
  mutable std::condition_variable handled_changed_;
  std::thread thread_;
};

// A server run by a child process as another user: the child binds `path` as root, drops to
// `uid`, listens, accepts one connection and reports how many bytes it received once the
// client ends the connection. Needs root.
class ForeignOwnerServer {
 public:
  ForeignOwnerServer(std::filesystem::path path, std::uint32_t uid);
  ~ForeignOwnerServer();
  ForeignOwnerServer(const ForeignOwnerServer&) = delete;
  ForeignOwnerServer& operator=(const ForeignOwnerServer&) = delete;

  bool listening() const { return listening_; }
  // Waits (at most 10 s) for the child's count; none when it reported nothing.
  std::optional<std::size_t> bytes_received();

 private:
  int pid_ = -1;
  UniqueFd report_;
  bool listening_ = false;
};

}  // namespace brivane_platform::testing
