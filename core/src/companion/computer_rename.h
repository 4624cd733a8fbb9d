// ComputerRename: the page behind the rename window of this computer. It reads the
// computer's name from the account's computers list, keeps the draft the user types and
// saves it with a PATCH of the computer. Closing the page cancels its name read; a save
// under way completes, but publishes nothing. Log target "brivane_core::companion::rename".
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/call/api.h"
#include "core/src/companion/computer_name.h"
#include "core/src/error/core_error.h"
#include "core/src/page/opening_stream.h"
#include "core/src/page/page_registry.h"
#include "core/src/runtime/spawn.h"
#include "core/src/storage/state_database.h"

namespace brivane_core::companion {

inline constexpr std::string_view kRenameTarget = "brivane_core::companion::rename";

// The longest accepted computer name, in UTF-16 code units.
inline constexpr std::uint32_t kComputerNameLimit = kComputerNameMaxUnits;

enum class ComputerRenameState : std::int32_t {
  Unspecified = 0,
  Loading,
  Editing,
  Saving,
  Saved,
  Unavailable,
};

// "Loading", "Editing", ...
std::string_view state_name(ComputerRenameState state);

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

// What a page works with; the API is absent in an environment without a companion service.
struct ComputerRenameInputs {
  std::optional<call::Api> companion_api;
  std::shared_ptr<StateDatabase> database;
  boost::asio::any_io_executor executor;
};

class ComputerRename : public PageRecord<ComputerRenameStatus> {
 public:
  static constexpr std::string_view kTypeName = "brivane_core::companion::rename::ComputerRename";

  // A page that loads the name of `computer_id`: an empty name and draft, Loading.
  ComputerRename(PageId id, std::string computer_id, ComputerRenameInputs inputs = {});

  const std::string& computer_id() const { return computer_id_; }
  bool is_closed() const;

  // Spawns the name read, aborting one started before.
  static void start_loading(const std::shared_ptr<ComputerRename>& page);

  // Replaces the draft while Editing (clearing the error); kept out in any other state.
  void set_draft(std::string text);

  // Saves the trimmed draft when it can be saved; the status after the save has ended.
  static boost::asio::awaitable<ComputerRenameStatus> save(std::shared_ptr<ComputerRename> page);

  // The last published status.
  ComputerRenameStatus view() const { return state(); }

  // Keeps the page's task, so that closing the page cancels it.
  void hold_task(runtime::AbortHandle task);

  // The close hook: marks the page closed, then takes its task out and cancels it.
  void on_closed();

 private:
  static boost::asio::awaitable<void> read_computer_name(std::shared_ptr<ComputerRename> page);

  // Under state_mutex_: the trimmed draft when it can be saved.
  std::optional<std::string> draft_to_save() const;
  // Under state_mutex_: publishes the status of the page's state, unless it closed.
  void publish_locked();

  const std::string computer_id_;
  const ComputerRenameInputs inputs_;

  mutable std::mutex state_mutex_;
  std::string draft_;
  std::string name_;
  std::optional<CoreError> error_;
  ComputerRenameState state_ = ComputerRenameState::Loading;
  bool closed_ = false;

  // Never held together with state_mutex_.
  std::mutex task_mutex_;
  std::optional<runtime::AbortHandle> task_;
};

// Opens a page for `computer_id` and starts reading its name. An id that is not a computer
// id opens nothing: the stream's only item is Domain ComputerNotFound (404).
OpeningStream<ComputerRename> open_computer_rename(PageRegistry<ComputerRename>& registry, ComputerRenameInputs inputs,
                                                   std::string computer_id);

}  // namespace brivane_core::companion
