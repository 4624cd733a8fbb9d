// The processor's physical cores and moving the calling thread onto one of them.
//
// The cores come as the system's variable-length processor-core records: for each core a
// 4-byte relationship (0, processor core) and a 4-byte record size, a flags byte (1 when the
// core runs two or more threads), an efficiency class byte, 20 reserved bytes, a 2-byte group
// count and then that many group affinities of 16 bytes each (an 8-byte mask of the core's
// logical processors in that group, a 2-byte group number, 6 reserved bytes). A group holds
// at most 64 logical processors: logical processor n is bit n % 64 of group n / 64.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "platform/os_error.h"

namespace brivane_platform {

inline constexpr int kErrorInsufficientBuffer = 122;

struct GroupAffinity {
  std::uint64_t mask = 0;
  std::uint16_t group = 0;
  friend bool operator==(const GroupAffinity&, const GroupAffinity&) = default;
};

class ProcessorTopology {
 public:
  virtual ~ProcessorTopology() = default;
  // Fills `buffer` with the core records and sets `length` to their size in bytes. A buffer
  // smaller than that (an empty one included) fails with kErrorInsufficientBuffer and sets
  // `length` to the size needed.
  virtual std::expected<void, OsError> core_records(std::span<std::uint8_t> buffer, std::uint32_t& length) = 0;
};

// The records of these cores, each given by its logical processors (ascending), in order.
std::vector<std::uint8_t> build_core_records(std::span<const std::vector<unsigned>> cores);

class ThreadAffinity {
 public:
  // The logical processors the thread may run on before a move, to go back to.
  struct Saved {
    std::vector<std::uint64_t> bits;
  };
  virtual ~ThreadAffinity() = default;
  // Moves the calling thread onto the processors of `target`.
  virtual std::expected<Saved, OsError> move_to(GroupAffinity target) = 0;
  virtual std::expected<void, OsError> restore(const Saved& saved) = 0;
};

// The cores as /sys/devices/system/cpu lists them: each online processor's thread siblings.
std::shared_ptr<ProcessorTopology> system_processor_topology();
std::shared_ptr<ThreadAffinity> system_thread_affinity();

}  // namespace brivane_platform
