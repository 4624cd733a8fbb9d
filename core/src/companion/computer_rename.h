// ComputerRename: the page behind the rename window of one listed computer. It loads the
// computer's name, then edits and saves a draft; closing the page cancels its task.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/error/core_error.h"
#include "core/src/page/page_registry.h"
#include "core/src/runtime/spawn.h"

namespace brivane_core::companion {

// The longest accepted computer name, in UTF-16 code units.
inline constexpr std::uint32_t kComputerNameLimit = 64;

enum class ComputerRenameState : std::int32_t {
  Unspecified = 0,
  Loading,
  Editing,
  Saving,
  Saved,
  Unavailable,
};

// What the page publishes.
struct ComputerRenameStatus {
  std::string draft;  // as typed
  std::string name;   // the name last read or saved
  std::optional<CoreError> error;
  PageId page_id = 0;
  ComputerRenameState state = ComputerRenameState::Unspecified;
  std::uint32_t max_length = kComputerNameLimit;
  bool can_save = false;
  bool operator==(const ComputerRenameStatus&) const = default;
};

class ComputerRename : public PageRecord<ComputerRenameStatus> {
 public:
  static constexpr std::string_view kTypeName = "ComputerRename";

  // A page that loads the name of `computer_id`: an empty name and draft, Loading.
  ComputerRename(PageId id, std::string computer_id);

  const std::string& computer_id() const { return computer_id_; }
  bool is_closed() const;

  // Keeps the page's task, so that closing the page cancels it.
  void hold_task(runtime::AbortHandle task);

  // The close hook: marks the page closed, then takes its task out and cancels it.
  void on_closed();

 private:
  const std::string computer_id_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::optional<runtime::AbortHandle> task_;
};

}  // namespace brivane_core::companion
