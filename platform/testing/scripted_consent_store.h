// A scripted consent store: an in-memory registry tree that a test fills key by key, where
// any open, enumeration or value read can be made to fail with any status, and where the
// keys still open can be counted.
//
//   ScriptedConsentStore store;
//   store.set_qword("...\\ConsentStore\\microphone\\NonPackaged\\C:#app.exe", "LastUsedTimeStart", 1);
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/consent_store.h"

namespace brivane_platform::testing {

class ScriptedConsentStore final : public ConsentStore {
 public:
  ScriptedConsentStore();

  // Adds a key and its parents; paths are backslash-separated, below the current user's hive.
  void add_key(std::string_view path);
  void set_qword(std::string_view key_path, std::string_view value, std::uint64_t data);
  // A value of a type other than REG_QWORD.
  void set_text(std::string_view key_path, std::string_view value);
  void fail_open(std::string_view path, RegistryStatus status);
  void fail_enum(std::string_view path, RegistryStatus status);
  void fail_read(std::string_view key_path, std::string_view value, RegistryStatus status);

  // Keys opened and not yet closed.
  int open_keys() const;

  RegistryStatus open_key(const RegistryKey* parent, std::u16string_view subkey,
                          std::unique_ptr<RegistryKey>& key) override;
  RegistryStatus enum_key(const RegistryKey& key, std::uint32_t index, std::size_t capacity,
                          std::u16string& name) override;
  RegistryStatus get_qword(const RegistryKey& key, std::u16string_view subkey, std::u16string_view value,
                           std::uint64_t& data) override;

 private:
  struct State;
  class Key;
  std::shared_ptr<State> state_;
};

}  // namespace brivane_platform::testing
