// HardwareError: what one failed hardware access of the sensors helper gives back. The readers
// only read; what a kind leads to (remembering a reading as out of reach, keeping or dropping a
// reader or a board) is the pipe server's decision.
#pragma once

#include <cstdint>
#include <string>

namespace brivane_sensors::pawnio {

enum class HardwareErrorKind : std::uint8_t {
  OutOfReach = 0,  // the hardware refused the access on this computer; asking again will not help
  Busy = 1,        // another program held the hardware at that moment; later may succeed
  ReadFailed = 2,  // anything else: a failed driver call, a failed wait, a value that makes no sense
};

struct HardwareError {
  HardwareErrorKind kind = HardwareErrorKind::ReadFailed;
  std::string message;
  friend bool operator==(const HardwareError&, const HardwareError&) = default;
};

}  // namespace brivane_sensors::pawnio
