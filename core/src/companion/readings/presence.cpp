/*
 * Answers whether a device is in use by walking its consent records, and since when the user has
 * been away. The device walk opens the device's key, lists its records and compares two timestamps
 * in each, stopping at the first record in use or the first error. The idle reading combines the
 * last input tick, the lock state and the wall clock, and writes the caller's state only after
 * both system readings succeeded.
 */
#include "core/src/companion/readings/presence.h"

#include <fmt/format.h>

#include "platform/utf16.h"

namespace brivane_core::companion::readings {
namespace {

namespace registry = brivane_platform::registry;
using brivane_platform::RegistryStatus;

// A registry key's name fits 256 units with its NUL; the records of classic programs are
// named after their paths, which on some systems are longer, so a name that does not fit is
// read again into a buffer twice the size, up to the longest path a name may be.
constexpr std::size_t kNameCapacity = 256;
// This is 256 doubled seven times, so the last retry in list_subkeys uses exactly this capacity.
constexpr std::size_t kLongestNameCapacity = 32768;
constexpr std::uint32_t kIdleThreshold = 60000;
constexpr std::int64_t kStickiness = 2000;

ReadingError registry_error(std::string_view what, RegistryStatus status) {
  return ReadingError(fmt::format("{}: error {}", what, status));
}

// A record is in use while its last use has started and not stopped.
ReadingResult<bool> record_in_use(brivane_platform::ConsentStore& store, const brivane_platform::RegistryKey& parent,
                                  const std::string& record) {
  auto start = read_registry_qword(store, parent, record, "LastUsedTimeStart");
  if (!start) return registry_error("a device's record cannot be read", start.error());
  auto stop = read_registry_qword(store, parent, record, "LastUsedTimeStop");
  if (!stop) return registry_error("a device's record cannot be read", stop.error());
  // Both values must exist: start 133 with stop 0 is in use, while 133 with 134, or 133 with no
  // stop value, is not.
  return start->has_value() && **start != 0 && stop->has_value() && **stop == 0;
}

// Whether any record below `key` is in use.
ReadingResult<bool> any_record_in_use(brivane_platform::ConsentStore& store, const brivane_platform::RegistryKey& key,
                                      bool descend) {
  auto names = list_subkeys(store, key);
  if (!names) return registry_error("a device's records cannot be listed", names.error());
  for (const auto& name : *names) {
    if (descend && name == "NonPackaged") {
      // Classic programs: one record per program below this key.
      auto programs = open_registry_key(store, &key, name);
      if (!programs) return registry_error("a device's records cannot be opened", programs.error());
      // The key can vanish between listing and opening; it then has no records to offer and the
      // walk goes on.
      if (!programs->has_value()) continue;
      auto in_use = any_record_in_use(store, ***programs, false);
      if (!in_use || *in_use) return in_use;
      continue;
    }
    auto in_use = record_in_use(store, key, name);
    if (!in_use || *in_use) return in_use;
  }
  return false;
}

}  // namespace

std::expected<std::optional<std::unique_ptr<brivane_platform::RegistryKey>>, RegistryStatus> open_registry_key(
    brivane_platform::ConsentStore& store, const brivane_platform::RegistryKey* parent, std::string_view subkey) {
  std::unique_ptr<brivane_platform::RegistryKey> key;
  RegistryStatus status = store.open_key(parent, brivane_platform::utf16_from_utf8(subkey), key);
  if (status == registry::kFileNotFound) return std::nullopt;
  if (status != registry::kSuccess) return std::unexpected(status);
  // Success without a key is turned into an error, so callers may dereference a present result
  // unchecked.
  if (!key) return std::unexpected(registry::kGenFailure);
  return std::optional(std::move(key));
}

std::expected<std::optional<std::uint64_t>, RegistryStatus> read_registry_qword(
    brivane_platform::ConsentStore& store, const brivane_platform::RegistryKey& key, std::string_view subkey,
    std::string_view value) {
  std::uint64_t data = 0;
  RegistryStatus status =
      store.get_qword(key, brivane_platform::utf16_from_utf8(subkey), brivane_platform::utf16_from_utf8(value), data);
  if (status == registry::kFileNotFound) return std::nullopt;
  if (status != registry::kSuccess) return std::unexpected(status);
  return data;
}

std::expected<std::vector<std::string>, RegistryStatus> list_subkeys(brivane_platform::ConsentStore& store,
                                                                     const brivane_platform::RegistryKey& key) {
  std::vector<std::string> names;
  for (std::uint32_t index = 0;; ++index) {
    std::u16string name;
    RegistryStatus status = store.enum_key(key, index, kNameCapacity, name);
    // The same index is asked again, so no name is skipped. If even the largest buffer is too
    // small, kMoreData remains and the whole listing fails, dropping the names gathered so far.
    for (std::size_t capacity = kNameCapacity * 2; status == registry::kMoreData && capacity <= kLongestNameCapacity;
         capacity *= 2) {
      status = store.enum_key(key, index, capacity, name);
    }
    if (status == registry::kNoMoreItems) return names;
    if (status != registry::kSuccess) return std::unexpected(status);
    names.push_back(brivane_platform::utf8_from_utf16(name));
  }
}

ReadingResult<bool> device_in_use(brivane_platform::ConsentStore& store, std::string_view device) {
  auto key = open_registry_key(store, nullptr, fmt::format("{}\\{}", kConsentStoreKey, device));
  if (!key) return registry_error("a device's records cannot be opened", key.error());
  // A device that no application ever used has no key.
  if (!key->has_value()) return false;
  return any_record_in_use(store, ***key, true);
}

ReadingResult<std::uint32_t> idle_ms(brivane_platform::LastInput& input, brivane_platform::TickCount& ticks) {
  // The input tick must be read before the tick count. In the other order, an input arriving in
  // between would be the later of the two, and the unsigned difference would wrap to nearly 2^32
  // ms, about 49 days idle.
  auto last = input.last_input_tick();
  if (!last) return ReadingError(fmt::format("GetLastInputInfo failed: {}", last.error().text));
  // 32-bit arithmetic: the difference stays right across a wrap of the tick count.
  return static_cast<std::uint32_t>(ticks.tick_count() - *last);
}

ReadingResult<bool> session_locked(brivane_platform::SessionState& session) {
  auto flags = session.session_flags();
  if (!flags) return ReadingError(fmt::format("the session's state is not given: {}", flags.error().text));
  // An exact comparison: every other state, an unknown one included, counts as not locked.
  return *flags == brivane_platform::session::kStateLock;
}

ReadingResult<PresenceIdle> presence_idle(const PresenceSources& sources, std::optional<std::int64_t>& idle_since) {
  auto idle = idle_ms(sources.input, sources.ticks);
  if (!idle) return ReadingError(idle.error());
  auto locked = session_locked(sources.session);
  if (!locked) return ReadingError(locked.error());

  std::optional<std::int64_t> since;
  if (*idle >= kIdleThreshold) {
    // A clock set before 1970 counts as 0.
    std::int64_t now = std::max<std::int64_t>(sources.clock.unix_ms(), 0);
    since = now - static_cast<std::int64_t>(*idle);
    if (idle_since) {
      std::int64_t difference = *since > *idle_since ? *since - *idle_since : *idle_since - *since;
      // The comparison is with the value last given, not the last one computed, so small drifts in
      // one direction add up until they reach 2000 ms and the new value is taken.
      if (difference < kStickiness) since = idle_since;
    }
  }
  // Also runs when the user is not idle, storing none, so the next absence starts without an old
  // value to stick to.
  idle_since = since;
  return PresenceIdle{since, *locked};
}

}  // namespace brivane_core::companion::readings
