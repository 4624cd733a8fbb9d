// The texts the app shows about errors, the link and the account, and the short form of an
// error in the shell's log lines. Pure functions: no state, no failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/account/account_state.h"
#include "core/src/error/core_error.h"

namespace brivane_companion {

// What the texts need of a companion run's status: its state and that state's fields. The
// bridge fills it from the run's published status.
struct RunStatusView {
  enum class State { Connecting, Linked, Retrying, Stopped };
  State state = State::Connecting;
  std::size_t readings = 0;       // Linked: the number of readings the link follows
  std::int64_t retry_at_ms = 0;   // Retrying: when the link is tried again
  brivane_core::CoreError error;  // Retrying and Stopped
};

// The user sentence for an error (a static text).
std::string_view error_message(const brivane_core::CoreError& error);

// The short form for log lines: "unknown", "{code} (HTTP {status})" or the kind's name.
std::string error_log_text(const brivane_core::CoreError& error);

// A server code's bare name ("ComputerRemoved"); a value out of range is "Unspecified".
std::string_view domain_error_code_text(brivane_core::DomainErrorCode code);

// The detail of the tray's link line; empty without a status and while connecting.
std::string link_status_text(const std::optional<RunStatusView>& status);

// "BRIVANE Companion", and when signed in " · " and a word for the link's state.
std::string tray_tooltip(bool signed_in, const std::optional<RunStatusView>& status);

// "Add This Computer Again" after ComputerRemoved, "Connect Again" otherwise.
std::string_view run_again_label(const brivane_core::CoreError& error);

// The profile's e-mail address when there is one, else "Signed in".
std::string account_label(const std::optional<brivane_core::auth::AccountProfile>& profile);

// "Your account will be deleted on {%B %-d, %Y}." in local time, or "... soon." when the time
// is no calendar date.
std::string deletion_date_text(std::int64_t deletion_ms);

// The local time forms of the two sentences above: "%H:%M:%S" and "%B %-d, %Y" with English
// month names; none when the time is outside the calendar's range.
std::optional<std::string> local_clock_text(std::int64_t unix_ms);
std::optional<std::string> local_date_text(std::int64_t unix_ms);

}  // namespace brivane_companion
