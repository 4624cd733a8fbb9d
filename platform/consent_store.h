// The privacy consent store: registry keys under the current user's hive that record, per
// device ("microphone", "webcam"), which applications used it and when. Shaped like the
// Windows registry calls that read it, with their statuses (Win32 error codes), so that the
// presence logic walks it the same way on every system.
//
// Layout below "Software\Microsoft\Windows\CurrentVersion\CapabilityAccessManager\ConsentStore\<device>":
// one subkey per packaged application and "NonPackaged", whose subkeys are classic
// programs; each such record may hold the REG_QWORD values "LastUsedTimeStart" and
// "LastUsedTimeStop" (file times). A record whose start is set and whose stop is 0 is in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brivane_platform {

using RegistryStatus = std::int32_t;

namespace registry {
inline constexpr RegistryStatus kSuccess = 0;
inline constexpr RegistryStatus kFileNotFound = 2;
inline constexpr RegistryStatus kAccessDenied = 5;
inline constexpr RegistryStatus kNotEnoughMemory = 8;
inline constexpr RegistryStatus kGenFailure = 31;
inline constexpr RegistryStatus kMoreData = 234;
inline constexpr RegistryStatus kNoMoreItems = 259;
inline constexpr RegistryStatus kUnsupportedType = 1630;
}  // namespace registry

// An open key; destroying it closes it (RegCloseKey).
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
};

class ConsentStore {
 public:
  virtual ~ConsentStore() = default;

  // RegOpenKeyExW for reading: `subkey` (a path with backslashes) below `parent`, or below
  // the current user's hive when `parent` is null. kFileNotFound when it does not exist.
  virtual RegistryStatus open_key(const RegistryKey* parent, std::u16string_view subkey,
                                  std::unique_ptr<RegistryKey>& key) = 0;
  // RegEnumKeyExW: the name of the subkey at `index` into a buffer of `capacity` units
  // including the NUL; kMoreData when it does not fit, kNoMoreItems past the last one.
  virtual RegistryStatus enum_key(const RegistryKey& key, std::uint32_t index, std::size_t capacity,
                                  std::u16string& name) = 0;
  // RegGetValueW restricted to REG_QWORD: the value `value` of the subkey `subkey` of `key`.
  // kFileNotFound when the subkey or the value does not exist, kUnsupportedType when the
  // value is of another type.
  virtual RegistryStatus get_qword(const RegistryKey& key, std::u16string_view subkey, std::u16string_view value,
                                   std::uint64_t& data) = 0;
};

std::shared_ptr<ConsentStore> system_consent_store();

}  // namespace brivane_platform
