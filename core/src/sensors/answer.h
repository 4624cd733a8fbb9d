// Answer: the sensors helper's answer to one request line, as both programs know it: the
// helper writes it (answer_json.h), the companion's pipe client reads it.
//
// The request words: "cpu.temp", "cpu.energy", "fans", "frames", "version" and
// "game.fps {pid}"; anything else is answered Refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brivane_core::sensors {

enum class FanHeader : std::uint8_t { Cpu = 0, Case = 1 };

// What has to be set up before the helper can read something.
enum class SetupNeed : std::uint8_t { InstallPawnio = 0, RestrictedPawnio = 1, ReinstallHelper = 2 };

// Why a processor is not read.
enum class ProcessorKind : std::uint8_t { Amd = 0, Other = 1, Unreachable = 2 };

// The debug names: "InstallPawnio", ...; "Amd", "Other", "Unreachable".
std::string_view setup_need_name(SetupNeed need);
std::string_view processor_kind_name(ProcessorKind kind);

struct BoardFan {
  FanHeader header = FanHeader::Cpu;
  std::optional<double> rpm;  // none when the chip gives no speed
  friend bool operator==(const BoardFan&, const BoardFan&) = default;
};

// Degrees Celsius: the package, and one entry per physical core (none for a core without
// a valid value).
struct Temperature {
  double package = 0;
  std::vector<std::optional<double>> cores;
  friend bool operator==(const Temperature&, const Temperature&) = default;
};

// The processor package's raw energy counter, which wraps at 2^32.
struct Energy {
  std::uint32_t count = 0;
  double joules_per_count = 0;
  friend bool operator==(const Energy&, const Energy&) = default;
};

struct Fans {
  std::vector<BoardFan> fans;
  friend bool operator==(const Fans&, const Fans&) = default;
};

struct NoFanChip {
  friend bool operator==(const NoFanChip&, const NoFanChip&) = default;
};

// Frames per second of one process: within the last second, and the low rate of the
// frames the helper holds.
struct Frames {
  double fps = 0;
  double fps_low = 0;
  friend bool operator==(const Frames&, const Frames&) = default;
};

struct NoFrames {
  friend bool operator==(const NoFrames&, const NoFrames&) = default;
};

struct Counting {
  friend bool operator==(const Counting&, const Counting&) = default;
};

struct NeedsSetup {
  SetupNeed setup = SetupNeed::InstallPawnio;
  friend bool operator==(const NeedsSetup&, const NeedsSetup&) = default;
};

struct Unsupported {
  ProcessorKind processor = ProcessorKind::Amd;
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};

struct Unreadable {
  friend bool operator==(const Unreadable&, const Unreadable&) = default;
};

struct Refused {
  friend bool operator==(const Refused&, const Refused&) = default;
};

struct Version {
  std::string version;
  friend bool operator==(const Version&, const Version&) = default;
};

// The twelve answers, in their declared order.
using Answer = std::variant<Temperature, Energy, Fans, NoFanChip, Frames, NoFrames, Counting, NeedsSetup, Unsupported,
                            Unreadable, Refused, Version>;

}  // namespace brivane_core::sensors
