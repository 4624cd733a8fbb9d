/*
 * Keeps one account's computer linked to the companion service until an error ends the run. Each
 * turn of the loop finds or registers the computer's id, opens the link with an access token,
 * serves it, and sorts the outcome into a TryEnd: stop, wait and retry, or go round at once. The
 * loop carries three things from turn to turn: the reading sources, the count of waits, and
 * whether the service has confirmed the id. That last flag decides what a 404 means. Progress is
 * published to the page before each step that may take long.
 */
#include "core/src/companion/companion_session.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/log-file/src/log.h"
#include "core/src/companion/computer_name.h"
#include "core/src/companion/link.h"
#include "core/src/companion/link_open.h"
#include "core/src/companion/readings/reading_setup.h"
#include "core/src/companion/registration.h"
#include "core/src/storage/computer_id.h"
#include "platform/computer_name.h"
#include "platform/os_name.h"

namespace brivane_core::companion {

namespace asio = boost::asio;

std::chrono::seconds backoff_delay(std::uint32_t attempts) {
  // The index is clamped to the last entry: 0 gives 1 s, 2 gives 5 s, and 5 or more gives 30 s.
  return kBackoffDelays[std::min<std::size_t>(attempts, kBackoffDelays.size() - 1)];
}

bool is_final(const CoreError& error) {
  // Codes not named here count as worth a retry, ComputerRemoved and CompanionReplaced among them,
  // so code that must stop on those has to set the final error itself.
  if (error.as<Unauthorized>() || error.as<InvalidRequest>()) return true;
  if (const auto* domain = error.as<DomainFailure>()) {
    return domain->code == DomainErrorCode::SessionExpired || domain->code == DomainErrorCode::ComputerLimitReached;
  }
  return false;
}

std::string computer_name_or_default() {
  auto name = brivane_platform::computer_name();
  // A name that is absent or is not well-formed UTF-8 gives way to the system's name. Length and
  // white space are not checked here.
  if (name && is_well_formed_utf8(*name)) return std::move(*name);
  return std::string(brivane_platform::kOsName);
}

// Used both when a confirmed id meets a 404 and when a running link reports the removal; either
// way the result becomes the session's final error.
CoreError forget_removed_computer(StateDatabase& database, std::string_view account_id, std::string_view computer_id) {
  brivane_log::info(kCompanionTarget, "Companion: computer {} was removed from account {}", computer_id, account_id);
  if (auto forgotten = forget_computer_id(database, account_id); !forgotten) {
    brivane_log::warn(kCompanionTarget, "Companion: forgetting removed computer {} failed: {}", computer_id,
                      forgotten.error().to_string());
  }
  return CoreError::domain(DomainErrorCode::ComputerRemoved, 4001);
}

asio::awaitable<void> CompanionSession::backoff(std::string computer_id, CoreError error, CompanionRun& page,
                                                std::uint32_t& attempts, runtime::Clock& clock) {
  // The delay is read before the count goes up, so the first wait after a reset uses entry 0.
  const auto delay = backoff_delay(attempts);
  // Stops at the maximum, since wrapping to 0 would bring back the 1 s delay.
  if (attempts < std::numeric_limits<std::uint32_t>::max()) ++attempts;
  const std::int64_t now_ms = std::max<std::int64_t>(clock.unix_ms(), 0);
  const std::int64_t delay_ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
  // Compares by subtraction because the sum itself could overflow. With a clock at 1000000 ms and
  // a 5 s delay the retry time is 1005000; near the top of the range it sticks at the maximum.
  const std::int64_t retry_at_ms = now_ms > std::numeric_limits<std::int64_t>::max() - delay_ms
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : now_ms + delay_ms;
  brivane_log::info(kCompanionTarget, "Companion: connecting again in {} s after: {}", delay.count(),
                    error.to_string());
  // Moves the error away, so the log line has to come first. Publishing before the sleep lets the
  // page show the retry time during the wait.
  page.publish_state(Retrying{std::move(computer_id), std::move(error), retry_at_ms});
  co_await clock.sleep_for(delay);
}

namespace {

// The outcome of one try at the link, for the session's loop.
struct TryEnd {
  // Looked at before retry_after. If both are empty, the loop starts its next turn without
  // waiting.
  std::optional<CoreError> final_error;  // the session ends with it
  std::optional<CoreError> retry_after;  // back off with it, then the next turn
  bool reset_backoff = false;
};

class SessionLoop {
 public:
  SessionLoop(std::string account_id, std::shared_ptr<CompanionRun> page, const CompanionRunRequest& request,
              const CompanionRunInputs& inputs)
      : account_id_(std::move(account_id)), page_(std::move(page)), request_(request), in_(inputs) {}

  asio::awaitable<CoreError> run();

 private:
  // A stored id, or a new one; the error of a failed read or registration.
  asio::awaitable<Result<std::string>> computer_id();
  // Opens the link (with one refresh of a refused token) and serves it.
  asio::awaitable<TryEnd> link(const std::string& computer_id);
  // Sorts an error by is_final into one of the two fields, never both.
  TryEnd failed(CoreError error) const {
    if (is_final(error)) return TryEnd{std::move(error), std::nullopt};
    return TryEnd{std::nullopt, std::move(error)};
  }

  std::string account_id_;
  std::shared_ptr<CompanionRun> page_;
  // Held by reference, as are the inputs, so the caller's objects must live until the run ends.
  const CompanionRunRequest& request_;
  const CompanionRunInputs& in_;
  std::string name_;
  // Empty until run() fills it. link() dereferences it without a check, so set-up must come first.
  std::optional<readings::ReadingSources> sources_;
  // Set once a registration succeeds or a link opens, and not cleared afterwards. It limits
  // registering anew after a 404 to an id that this session has not yet seen accepted.
  bool id_confirmed_ = false;
  std::uint32_t attempts_ = 0;
};

asio::awaitable<CoreError> SessionLoop::run() {
  name_ = computer_name_or_default();
  auto setting_up = readings::set_up_readings(request_.readings);
  sources_.emplace(co_await std::move(setting_up));
  for (;;) {
    page_->publish_state(Connecting{});
    auto id = co_await computer_id();
    if (!id) {
      if (is_final(id.error())) co_return std::move(id).error();
      brivane_log::info(kRegistrationTarget, "Companion: registering this computer with account {} failed: {}",
                        account_id_, id.error().to_string());
      // No id exists yet, so the retry state carries an empty one.
      co_await CompanionSession::backoff({}, std::move(id).error(), *page_, attempts_, *in_.clock);
      continue;
    }
    // Published a second time, now that the id is known.
    page_->publish_state(Connecting{*id});
    TryEnd end = co_await link(*id);
    if (end.final_error) co_return std::move(*end.final_error);
    // The reset precedes the wait: with attempts_ at 4, a reset makes the next wait 1 s instead of
    // 20 s.
    if (end.reset_backoff) attempts_ = 0;
    if (end.retry_after)
      co_await CompanionSession::backoff(*id, std::move(*end.retry_after), *page_, attempts_, *in_.clock);
  }
}

asio::awaitable<Result<std::string>> SessionLoop::computer_id() {
  // Two layers: a failed read is an error, while an empty value means that no id is stored and
  // leads to registration.
  auto stored = computer_id_of(*in_.database, account_id_);
  if (!stored) co_return fail(std::move(stored).error());
  if (*stored) {
    brivane_log::debug(kCompanionTarget, "Companion: account {} has this computer as {}", account_id_, **stored);
    co_return std::move(**stored);
  }
  auto registering = register_computer(*in_.companion_api, *in_.database, account_id_, name_, request_.app_version);
  auto registered = co_await std::move(registering);
  if (registered) id_confirmed_ = true;
  co_return registered;
}

asio::awaitable<TryEnd> SessionLoop::link(const std::string& computer_id) {
  const std::string address = link_address(in_.companion_url, computer_id);
  auto token = co_await in_.auth_session->access_token();
  if (!token) co_return failed(std::move(token).error());
  if (!*token) co_return TryEnd{CoreError::unauthorized(), std::nullopt};

  const net::HttpClient& tls_from = in_.companion_api->service();
  auto opening = open_link(tls_from, in_.clock, address, **token, in_.user_agent);
  auto opened = co_await std::move(opening);
  // A 401 gets one refresh and one more try; a second 401 is final. Any other error from the
  // second try falls through to the handling below, as a first one would.
  if (!opened && opened.error().refused_status == 401u) {
    brivane_log::info(kLinkTarget, "Companion: the link refused the access token; refreshing it and connecting again");
    auto refreshed = co_await in_.auth_session->refresh(**token);
    if (!refreshed) co_return failed(std::move(refreshed).error());
    if (!*refreshed) co_return TryEnd{CoreError::unauthorized(), std::nullopt};
    auto reopening = open_link(tls_from, in_.clock, address, **refreshed, in_.user_agent);
    opened = co_await std::move(reopening);
    if (!opened && opened.error().refused_status == 401u) co_return TryEnd{CoreError::unauthorized(), std::nullopt};
  }

  if (!opened) {
    LinkOpenError error = std::move(opened).error();
    if (error.refused_status == 404u) {
      // Example: stored id A meets a 404 unconfirmed, is forgotten, and the next turn registers B.
      // If B meets a 404 as well, it is already confirmed, so the session ends with
      // ComputerRemoved.
      if (id_confirmed_)
        co_return TryEnd{forget_removed_computer(*in_.database, account_id_, computer_id), std::nullopt};
      brivane_log::info(kCompanionTarget, "Companion: the service does not know computer {}; registering it again",
                        computer_id);
      if (auto forgotten = forget_computer_id(*in_.database, account_id_); !forgotten) {
        // Ends the session even if the error is not final by is_final: the old id may still be
        // stored, and the next turn, coming without a wait, could meet the same 404 over and over.
        co_return TryEnd{std::move(forgotten).error(), std::nullopt};
      }
      co_return TryEnd{};  // the next turn registers anew, at once
    }
    co_return failed(std::move(error.error));
  }

  id_confirmed_ = true;
  page_->publish_state(Linked{computer_id, {}});
  LinkEnd end;
  {
    // The connection belongs to this block, so it is destroyed before the reason for the end is
    // acted on.
    net::WebSocket connection = std::move(*opened);
    auto running = Link::run(connection, LinkInputs{computer_id, request_.app_version, *sources_, *page_, *in_.clock});
    end = co_await std::move(running);
  }
  // Three of the ends are final and bypass failed(), which would retry them. Only Broke leaves the
  // switch, to back off with the link's error.
  switch (end.kind) {
    case LinkEnd::Kind::CompanionOutdated:
      co_return TryEnd{CoreError::domain(DomainErrorCode::CompanionOutdated, 4000), std::nullopt};
    case LinkEnd::Kind::CompanionReplaced:
      co_return TryEnd{CoreError::domain(DomainErrorCode::CompanionReplaced, 4002), std::nullopt};
    case LinkEnd::Kind::ComputerRemoved:
      co_return TryEnd{forget_removed_computer(*in_.database, account_id_, computer_id), std::nullopt};
    case LinkEnd::Kind::Broke: break;
  }
  co_return TryEnd{std::nullopt, std::move(end.error), end.demanded};
}

}  // namespace

asio::awaitable<CoreError> CompanionSession::run(std::string account_id, std::shared_ptr<CompanionRun> page,
                                                 const CompanionRunRequest& request, const CompanionRunInputs& inputs) {
  // The loop lives in this coroutine's frame, because the awaited run() uses its members until it
  // finishes.
  SessionLoop loop(std::move(account_id), std::move(page), request, inputs);
  auto running = loop.run();
  CoreError error = co_await std::move(running);
  co_return error;
}

}  // namespace brivane_core::companion
