// Scripted stand-ins for the small system sources of the readings: each answers what the
// test put in its `answer` (any failure included) and counts its calls.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/interface_table.h"
#include "platform/last_input.h"
#include "platform/power_status.h"
#include "platform/session_state.h"
#include "platform/tick_count.h"

namespace brivane_platform::testing {

class ScriptedInterfaceTable final : public InterfaceTable {
 public:
  std::expected<std::vector<InterfaceRow>, std::uint32_t> answer = std::vector<InterfaceRow>{};
  int calls = 0;
  std::expected<std::vector<InterfaceRow>, std::uint32_t> get_if_table2() override {
    ++calls;
    return answer;
  }
};

class ScriptedPowerStatus final : public PowerStatusSource {
 public:
  std::expected<SystemPowerStatus, OsError> answer = SystemPowerStatus{};
  int calls = 0;
  std::expected<SystemPowerStatus, OsError> get_system_power_status() override {
    ++calls;
    return answer;
  }
};

class ScriptedDrives final : public Drives {
 public:
  std::expected<std::vector<std::u16string>, OsError> roots = std::vector<std::u16string>{};
  // Roots not listed here are DriveType::NoRootDir.
  std::map<std::u16string, DriveType> types;
  // Roots not listed here fail with ENOENT's text.
  std::map<std::u16string, std::expected<DiskFreeSpace, OsError>> space;
  // Each root asked for, in order and with repeats, including those whose answer was a failure.
  std::vector<std::u16string> space_asked;

  // A fixed volume with its space, in one step.
  void add_fixed(const std::u16string& root, DiskFreeSpace free_space) {
    // When the listing is scripted to fail there is no list to extend, yet the type and the space
    // are still stored. Adding a root twice lists it twice, with the later space for both.
    if (roots) roots->push_back(root);
    types[root] = DriveType::Fixed;
    space[root] = free_space;
  }

  std::expected<std::vector<std::u16string>, OsError> logical_drive_strings() override { return roots; }
  DriveType drive_type(std::u16string_view root) override {
    auto found = types.find(std::u16string(root));
    return found == types.end() ? DriveType::NoRootDir : found->second;
  }
  std::expected<DiskFreeSpace, OsError> disk_free_space(std::u16string_view root) override {
    space_asked.emplace_back(root);
    auto found = space.find(std::u16string(root));
    // The text is written out here, so it is the same on every platform the tests run on.
    if (found == space.end()) return std::unexpected(OsError{2, "No such file or directory (os error 2)"});
    return found->second;
  }
};

class ScriptedTickCount final : public TickCount {
 public:
  // Stands still until the test changes it. It has 64 bits while the last input tick has 32, so a
  // test can script a wrap: with ticks at 2^32 + 100 and the last input at 2^32 - 10, a 32-bit
  // subtraction gives 110.
  std::uint64_t ticks = 0;
  std::uint64_t tick_count64() override { return ticks; }
};

class ScriptedLastInput final : public LastInput {
 public:
  std::expected<std::uint32_t, OsError> answer = 0u;
  std::expected<std::uint32_t, OsError> last_input_tick() override { return answer; }
};

class ScriptedSessionState final : public SessionState {
 public:
  // The raw 32-bit flags, unlocked at first; a test may also put in values that match no known
  // state.
  std::expected<std::uint32_t, OsError> answer = session::kStateUnlock;
  int calls = 0;
  std::expected<std::uint32_t, OsError> session_flags() override {
    ++calls;
    return answer;
  }
};

}  // namespace brivane_platform::testing
