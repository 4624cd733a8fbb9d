/*
 * Drives one rename page from Loading to Editing, Saving and Saved, or to Unavailable when the
 * name cannot be read. Opening checks the id, registers the page and spawns a read that looks the
 * computer up in the account's list. Typing and saving then change the fields under state_mutex_,
 * and each change ends in publish_locked. A save holds that lock only before and after its
 * request; in between, the state Saving keeps other edits and saves out.
 */
#include "core/src/companion/computer_rename.h"

#include <fmt/format.h>

#include "core/log-file/src/log.h"
#include "core/src/companion/computers.h"
#include "core/src/json/writer.h"
#include "core/src/net/percent_encode.h"

namespace brivane_core::companion {

namespace asio = boost::asio;

namespace {

// An empty name and draft, loading.
ComputerRenameStatus first_state(PageId id) {
  ComputerRenameStatus status;
  status.page_id = id;
  status.state = ComputerRenameState::Loading;
  return status;
}

// One error for an id that is malformed and for an id the account's list lacks; a 404 to the
// rename carries the same domain code.
CoreError not_found() { return CoreError::domain(DomainErrorCode::ComputerNotFound, 404); }

// The id is encoded as one path segment, so a slash in it cannot change the path. Clearing the
// statuses first leaves 404 as the one status mapped to a domain error. It is not resendable
// because a rename whose answer was lost may already have been applied.
net::Endpoint rename_endpoint(std::string_view computer_id, std::string_view name) {
  json::Writer body;
  body.begin_object().member("name", name).end_object();
  net::Endpoint endpoint(net::HttpMethod::Patch, "computers/" + net::percent_encode_segment(computer_id));
  endpoint.statuses.clear();
  endpoint.status(404, DomainErrorCode::ComputerNotFound).json_text(body.take());
  endpoint.resendable = false;
  return endpoint;
}

}  // namespace

std::string_view state_name(ComputerRenameState state) {
  switch (state) {
    case ComputerRenameState::Unspecified: return "Unspecified";
    case ComputerRenameState::Loading: return "Loading";
    case ComputerRenameState::Editing: return "Editing";
    case ComputerRenameState::Saving: return "Saving";
    case ComputerRenameState::Saved: return "Saved";
    case ComputerRenameState::Unavailable: return "Unavailable";
  }
  // Reached only with a value outside the enum, such as one cast from an integer.
  return "Unspecified";
}

ComputerRename::ComputerRename(PageId id, std::string computer_id, ComputerRenameInputs inputs)
    : PageRecord(id, first_state(id)), computer_id_(std::move(computer_id)), inputs_(std::move(inputs)) {}

OpeningStream<ComputerRename> open_computer_rename(PageRegistry<ComputerRename>& registry, ComputerRenameInputs inputs,
                                                   std::string computer_id) {
  // Answered before the registry is touched, so a malformed id creates no page and starts no read.
  if (!call::is_computer_id(computer_id)) return OpeningStream<ComputerRename>::single(fail(not_found()));
  auto [page, stream] = registry.open(std::move(computer_id), std::move(inputs));
  // The read's task needs the shared_ptr that the registry hands out, so it starts here and not in
  // the constructor.
  ComputerRename::start_loading(page);
  return OpeningStream<ComputerRename>(std::move(stream));
}

bool ComputerRename::is_closed() const {
  std::lock_guard lock(state_mutex_);
  return closed_;
}

void ComputerRename::start_loading(const std::shared_ptr<ComputerRename>& page) {
  auto task = runtime::spawn(page->inputs_.executor, [page]() { return read_computer_name(page); });
  page->hold_task(std::move(task));
}

asio::awaitable<void> ComputerRename::read_computer_name(std::shared_ptr<ComputerRename> page) {
  auto listing = list_computers(page->inputs_.companion_api, page->inputs_.database);
  auto listed = co_await std::move(listing);
  // Starts as not found, so a listing that succeeds without this id makes the page Unavailable.
  Result<std::string> name = fail(not_found());
  if (!listed) {
    name = fail(std::move(listed).error());
  } else {
    for (auto& computer : *listed) {
      if (computer.id == page->computer_id_) {
        name = std::move(computer.name);
        break;
      }
    }
  }
  // Locked only after the await: the coroutine may resume on another thread, and a std::mutex must
  // be unlocked by the thread that locked it.
  std::lock_guard lock(page->state_mutex_);
  if (name) {
    brivane_log::debug(kRenameTarget, "Computer rename {}: computer {}'s name read", page->id(), page->computer_id_);
    // Copied first and moved second; the other order would leave the name with a moved-from
    // string.
    page->name_ = *name;
    page->draft_ = std::move(*name);
    page->state_ = ComputerRenameState::Editing;
  } else {
    brivane_log::info(kRenameTarget, "Computer rename {}: computer {}'s name cannot be read: {}", page->id(),
                      page->computer_id_, name.error().to_string());
    page->error_ = std::move(name).error();
    page->state_ = ComputerRenameState::Unavailable;
  }
  page->publish_locked();
}

void ComputerRename::set_draft(std::string text) {
  std::lock_guard lock(state_mutex_);
  if (state_ != ComputerRenameState::Editing) {
    brivane_log::debug(kRenameTarget, "Computer rename {}: the draft is kept while {}", id(), state_name(state_));
    return;
  }
  draft_ = std::move(text);
  error_.reset();
  brivane_log::debug(kRenameTarget, "Computer rename {}: the draft changed", id());
  publish_locked();
}

// Publishing and saving share this check, so can_save agrees with what save would do. With the
// name "Desk", a draft of " Desk " gives nothing to save and " Desk 2 " gives "Desk 2".
std::optional<std::string> ComputerRename::draft_to_save() const {
  if (state_ != ComputerRenameState::Editing) return std::nullopt;
  const auto trimmed = trim_name(draft_);
  if (!is_valid_name(trimmed) || trimmed == name_) return std::nullopt;
  return std::string(trimmed);
}

asio::awaitable<ComputerRenameStatus> ComputerRename::save(std::shared_ptr<ComputerRename> page) {
  std::string new_name;
  {
    // The check and the change to Saving happen under one lock, so of two saves at the same time
    // only the first sends a request; the second finds nothing to save.
    std::lock_guard lock(page->state_mutex_);
    auto to_save = page->draft_to_save();
    if (!to_save) {
      brivane_log::debug(kRenameTarget, "Computer rename {}: nothing to save", page->id());
      co_return page->view();
    }
    page->state_ = ComputerRenameState::Saving;
    page->error_.reset();
    page->publish_locked();
    new_name = std::move(*to_save);
  }
  brivane_log::debug(kRenameTarget, "Computer rename {}: saving computer {}'s name", page->id(), page->computer_id_);
  Result<void> saved;
  std::string account_id;
  // A missing service or a signed-out user ends like a failed request. The account id is copied
  // out because taken is gone by the time the result is logged.
  if (auto taken = call::companion_account(page->inputs_.companion_api); !taken) {
    saved = fail(std::move(taken).error());
  } else {
    account_id = taken->second;
    auto calling = taken->first.call(rename_endpoint(page->computer_id_, new_name));
    saved = co_await std::move(calling);
  }
  std::lock_guard lock(page->state_mutex_);
  if (saved) {
    brivane_log::info(kComputersTarget, "Companion: computer {} of account {} was renamed", page->computer_id_,
                      account_id);
    page->name_ = std::move(new_name);
    // The draft stays as typed, and neither set_draft nor save acts on a Saved page.
    page->state_ = ComputerRenameState::Saved;
  } else {
    brivane_log::info(kRenameTarget, "Computer rename {}: renaming computer {} failed: {}", page->id(),
                      page->computer_id_, saved.error().to_string());
    page->error_ = std::move(saved).error();
    // Back to Editing with the draft untouched, so the user can try again; the error stays until
    // the next accepted draft or save.
    page->state_ = ComputerRenameState::Editing;
  }
  page->publish_locked();
  co_return page->view();
}

void ComputerRename::publish_locked() {
  // closed_ is set under the same mutex, so nothing is published once on_closed has passed its
  // first step.
  if (closed_) return;
  ComputerRenameStatus status;
  status.draft = draft_;
  status.name = name_;
  status.error = error_;
  status.page_id = id();
  status.state = state_;
  status.can_save = draft_to_save().has_value();
  publish(std::move(status));
}

// Safe against a close at the same moment: this stores the handle and then checks closed_, while
// on_closed sets closed_ and then takes the handle. Whichever comes second sees the other's step,
// and the exchange gives the handle to just one of them to abort.
void ComputerRename::hold_task(runtime::AbortHandle task) {
  std::optional<runtime::AbortHandle> before;
  {
    std::lock_guard lock(task_mutex_);
    before = std::exchange(task_, std::move(task));
  }
  if (before) before->abort();
  if (is_closed()) {
    std::optional<runtime::AbortHandle> late;
    {
      std::lock_guard lock(task_mutex_);
      late = std::exchange(task_, std::nullopt);
    }
    if (late) late->abort();
  }
}

void ComputerRename::on_closed() {
  {
    std::lock_guard lock(state_mutex_);
    closed_ = true;
  }
  std::optional<runtime::AbortHandle> task;
  {
    std::lock_guard lock(task_mutex_);
    task = std::exchange(task_, std::nullopt);
  }
  if (task) task->abort();
}

}  // namespace brivane_core::companion
