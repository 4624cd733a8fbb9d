/*
 * Keeps the registry as a flat map from full path to node, so opening, enumerating and reading all
 * come down to building a path and looking it up. An opened key holds its path and a share of the
 * state rather than a copy of its node, so a test can change values or failures while keys are
 * open. Scripted failures are looked up before the tree and stay in force for later calls on the
 * same path. Paths are held in UTF-8 and converted at the interface, which speaks UTF-16.
 */
#include "platform/testing/scripted_consent_store.h"

#include <algorithm>
#include <optional>

#include "platform/utf16.h"

namespace brivane_platform::testing {

struct ScriptedConsentStore::State {
  struct Value {
    bool qword = true;
    std::uint64_t data = 0;
  };
  struct Node {
    // Kept in UTF-16 because enum_key hands them out as they are; the position here is the
    // enumeration index.
    std::vector<std::u16string> children;  // in the order they were added
    std::map<std::string, Value> values;
  };
  std::map<std::string, Node> nodes;  // by full path
  std::map<std::string, RegistryStatus> open_failures;
  std::map<std::string, RegistryStatus> enum_failures;
  std::map<std::pair<std::string, std::string>, RegistryStatus> read_failures;
  int open_keys = 0;
};

// Counts itself in when made and out when destroyed, which is what open_keys reports. Its share of
// the state keeps that count valid even if the key outlives the store.
class ScriptedConsentStore::Key final : public RegistryKey {
 public:
  Key(std::shared_ptr<State> state, std::string path) : state_(std::move(state)), path_(std::move(path)) {
    ++state_->open_keys;
  }
  ~Key() override { --state_->open_keys; }
  const std::string& path() const { return path_; }

 private:
  std::shared_ptr<State> state_;
  std::string path_;
};

namespace {

// An empty side adds no separator: "" and "A" give "A", "A" and "" give "A", "A" and "B" give
// "A\B". An empty subkey therefore means the parent key itself.
std::string join(std::string_view parent, std::string_view child) {
  if (parent.empty()) return std::string(child);
  if (child.empty()) return std::string(parent);
  return std::string(parent) + "\\" + std::string(child);
}

}  // namespace

// The root node has the empty path and must exist first, so that top-level keys have a parent to
// be listed under.
ScriptedConsentStore::ScriptedConsentStore() : state_(std::make_shared<State>()) { state_->nodes[""]; }

void ScriptedConsentStore::add_key(std::string_view path) {
  std::string parent;
  std::size_t start = 0;
  // For "A\B" the rounds see "A" (start 0) and "B" (start 2), then start is 4, past the size of 3,
  // and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(start, end - start);
    std::string full = join(parent, name);
    // A key already there is not listed again, so keys that share a parent do not make it appear
    // twice in an enumeration.
    if (!state_->nodes.contains(full)) {
      state_->nodes[full];
      state_->nodes[parent].children.push_back(utf16_from_utf8(name));
    }
    parent = full;
    start = end + 1;
  }
}

void ScriptedConsentStore::set_qword(std::string_view key_path, std::string_view value, std::uint64_t data) {
  add_key(key_path);
  state_->nodes[std::string(key_path)].values[std::string(value)] = {true, data};
}

void ScriptedConsentStore::set_text(std::string_view key_path, std::string_view value) {
  add_key(key_path);
  state_->nodes[std::string(key_path)].values[std::string(value)] = {false, 0};
}

void ScriptedConsentStore::fail_open(std::string_view path, RegistryStatus status) {
  state_->open_failures[std::string(path)] = status;
}
void ScriptedConsentStore::fail_enum(std::string_view path, RegistryStatus status) {
  state_->enum_failures[std::string(path)] = status;
}
void ScriptedConsentStore::fail_read(std::string_view key_path, std::string_view value, RegistryStatus status) {
  state_->read_failures[{std::string(key_path), std::string(value)}] = status;
}
int ScriptedConsentStore::open_keys() const { return state_->open_keys; }

RegistryStatus ScriptedConsentStore::open_key(const RegistryKey* parent, std::u16string_view subkey,
                                              std::unique_ptr<RegistryKey>& key) {
  std::string base = parent ? static_cast<const Key*>(parent)->path() : std::string();
  std::string path = join(base, utf8_from_utf16(subkey));
  // Checked before existence, so a test can make the open of a key it never added fail with a
  // chosen status.
  if (auto failure = state_->open_failures.find(path); failure != state_->open_failures.end()) return failure->second;
  if (!state_->nodes.contains(path)) return registry::kFileNotFound;
  key = std::make_unique<Key>(state_, path);
  return registry::kSuccess;
}

RegistryStatus ScriptedConsentStore::enum_key(const RegistryKey& key, std::uint32_t index, std::size_t capacity,
                                              std::u16string& name) {
  const std::string& path = static_cast<const Key&>(key).path();
  if (auto failure = state_->enum_failures.find(path); failure != state_->enum_failures.end()) return failure->second;
  const auto& children = state_->nodes[path].children;
  if (index >= children.size()) return registry::kNoMoreItems;
  // The capacity must also hold the closing NUL: a name of 5 units needs 6. On a refusal `name` is
  // left as it was.
  if (children[index].size() + 1 > capacity) return registry::kMoreData;
  name = children[index];
  return registry::kSuccess;
}

RegistryStatus ScriptedConsentStore::get_qword(const RegistryKey& key, std::u16string_view subkey,
                                               std::u16string_view value, std::uint64_t& data) {
  std::string path = join(static_cast<const Key&>(key).path(), utf8_from_utf16(subkey));
  std::string value_name = utf8_from_utf16(value);
  if (auto failure = state_->read_failures.find({path, value_name}); failure != state_->read_failures.end()) {
    return failure->second;
  }
  auto node = state_->nodes.find(path);
  if (node == state_->nodes.end()) return registry::kFileNotFound;
  auto found = node->second.values.find(value_name);
  if (found == node->second.values.end()) return registry::kFileNotFound;
  // A value made by set_text exists but has the wrong type, which callers see as a different
  // status from a missing one.
  if (!found->second.qword) return registry::kUnsupportedType;
  data = found->second.data;
  return registry::kSuccess;
}

}  // namespace brivane_platform::testing
