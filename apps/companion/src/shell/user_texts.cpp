/*
 * Turns error values, link states, profile fields and timestamps into fixed English wording for
 * the user interface. error_message picks a static sentence by the kind of error, with a table
 * indexed by server code for domain failures, and link_status_text reuses it for a stopped link.
 * Timestamps pass through calendar_time; when it rejects one, the clock and date texts return
 * nullopt and the sentences around them say "soon" instead. The data shared between the functions
 * is constant, so calls need no order.
 */
#include "apps/companion/src/shell/user_texts.h"

#include <fmt/format.h>

#include <array>
#include <variant>

#include "core/src/error/error_log_text.h"
#include "platform/local_time.h"

namespace brivane_companion {

using brivane_core::CoreError;
using brivane_core::DomainErrorCode;

namespace {

// These three are named because the table and error_message both draw on them or several codes
// share them; changing one changes every place that shows it.
constexpr std::string_view kTryAgain = "Something went wrong. Try again.";
constexpr std::string_view kSignedOut = "You were signed out.";
constexpr std::string_view kRemoved = "Removed from your account.";

// The sentence of each server code, by its value.
constexpr std::array<std::string_view, brivane_core::kDomainErrorCodeCount> kDomainSentences = {
    kTryAgain,                                // Unspecified
    kTryAgain,                                // EmailTooFrequent
    kTryAgain,                                // IncorrectEmailOrCode
    "Sign-in failed. Try again.",             // SignInRejected
    "Sign-in expired.",                       // SignInExpired
    kSignedOut,                               // SessionExpired
    kSignedOut,                               // SessionNotFound
    "This account was deleted.",              // AccountDeletionFinal
    kTryAgain,                                // EmailAlreadyUsed
    kTryAgain,                                // OldHashMismatch
    kTryAgain,                                // ConfigTooLarge
    kTryAgain,                                // InvalidChallenge
    kTryAgain,                                // InvalidHardwareId
    "This account is closed.",                // UserIsNotActive
    kTryAgain,                                // ValidationError
    kTryAgain,                                // DeviceNotFound
    kTryAgain,                                // DeviceConfigNotFound
    kTryAgain,                                // AttachmentNotFound
    kTryAgain,                                // UserNotFound
    kTryAgain,                                // SimulatorNotFound
    kTryAgain,                                // SimulatorLinkedElsewhere
    kTryAgain,                                // AttachmentTooLarge
    kTryAgain,                                // AttachmentNotWebp
    kTryAgain,                                // NicknameAlreadyTaken
    "Too many computers on your account.",    // ComputerLimitReached
    kRemoved,                                 // ComputerRemoved
    "Connected from another app.",            // CompanionReplaced
    "Update required.",                       // CompanionOutdated
    kRemoved,                                 // ComputerNotFound
    kTryAgain,                                // ComputerGrantLimitReached
    kTryAgain,                                // ComputerGrantRevoked
    "Not available yet.",                     // CompanionNotDeployed
    "Claude Code isn't installed.",           // ClaudeCodeNotInstalled
    "Claude Code's settings can't be read.",  // ClaudeCodeSettingsInvalid
    kTryAgain,                                // StoreAppNotListed
    kTryAgain,                                // StoreShareLinkShowsNoVersion
    kTryAgain,                                // AppVersionNotServed
};

// January sits at index 0, while the calendar month counts from 1, so readers subtract one.
constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};

// The calendar range of the date and time formatter the texts were written for.
constexpr int kFirstYear = -262143;
constexpr int kLastYear = 262142;

// Both year limits are inclusive. A timestamp can fit in 64 bits and still lie millions of years
// away, so the conversion's own failure and the year check both end in nullopt.
std::optional<brivane_platform::LocalTime> calendar_time(std::int64_t unix_ms) {
  auto local = brivane_platform::local_time(unix_ms);
  if (!local || local->year < kFirstYear || local->year > kLastYear) return std::nullopt;
  return local;
}

}  // namespace

std::string_view error_message(const CoreError& error) {
  // A default-constructed error has no kind, as in a RunStatusView whose error was never filled
  // in.
  if (!error.kind()) return kTryAgain;
  if (const auto* domain = error.as<brivane_core::DomainFailure>()) {
    // The stored code may be a number outside the known list, so it goes through the integer form
    // once more: 40 or -1 comes back as Unspecified, which is 0. This keeps the index below inside
    // the table.
    const auto code = brivane_core::domain_error_code_from_value(static_cast<std::int32_t>(domain->code));
    // The position in the table is the code's value, so a new code needs its sentence at exactly
    // that index. Entries left out at the end would still compile and give empty texts.
    return kDomainSentences[static_cast<std::size_t>(code)];
  }
  if (error.as<brivane_core::TransportFailure>()) return "Can't reach BRIVANE.";
  if (error.as<brivane_core::Unauthorized>()) return kSignedOut;
  if (error.as<brivane_core::StorageFailure>()) return "Couldn't save on this computer.";
  // Kinds without a sentence of their own, such as Http or Decoding, end here.
  return kTryAgain;
}

// The namespace prefix matters: without it the lookup would find this function itself, which has
// the same name.
std::string error_log_text(const CoreError& error) { return brivane_core::error_log_text(error); }

std::string_view domain_error_code_text(DomainErrorCode code) { return brivane_core::domain_error_code_name(code); }

std::optional<std::string> local_clock_text(std::int64_t unix_ms) {
  const auto local = calendar_time(unix_ms);
  if (!local) return std::nullopt;
  // The milliseconds are dropped, not rounded: 1709647629250 in UTC gives 14:07:09.
  return fmt::format("{:02}:{:02}:{:02}", local->hour, local->minute, local->second);
}

std::optional<std::string> local_date_text(std::int64_t unix_ms) {
  const auto local = calendar_time(unix_ms);
  if (!local) return std::nullopt;
  // The sign is written apart from the digits because a width of 4 would count it: -5 would become
  // "-005" instead of "-0005". Year 100 becomes "0100". Negating is free of overflow since
  // calendar_time has bounded the year.
  const auto year = local->year < 0 ? fmt::format("-{:04}", -local->year) : fmt::format("{:04}", local->year);
  return fmt::format("{} {}, {}", kMonths[static_cast<std::size_t>(local->month - 1)], local->day, year);
}

std::string link_status_text(const std::optional<RunStatusView>& status) {
  if (!status) return "";
  switch (status->state) {
    case RunStatusView::State::Connecting: return "";
    case RunStatusView::State::Linked:
      // Zero and one have their own wording; the plural form starts at two.
      if (status->readings == 0) return "Not in use";
      if (status->readings == 1) return "Sending 1 reading";
      return fmt::format("Sending {} readings", status->readings);
    case RunStatusView::State::Retrying: {
      const auto clock = local_clock_text(status->retry_at_ms);
      // A retry time outside the calendar still gives a usable line, only without the clock.
      return clock ? fmt::format("Trying again at {}", *clock) : "Trying again soon";
    }
    case RunStatusView::State::Stopped: return std::string(error_message(status->error));
  }
  // Each case above returns, so this is reached only if state holds none of the four enumerators.
  return "";
}

std::string tray_tooltip(bool signed_in, const std::optional<RunStatusView>& status) {
  if (!signed_in) return "BRIVANE Companion";
  // This word stands both for a missing status and for the Connecting state, which leaves it
  // unchanged below.
  std::string_view word = "Connecting…";
  if (status) {
    switch (status->state) {
      case RunStatusView::State::Connecting: break;
      case RunStatusView::State::Linked: word = "Connected"; break;
      case RunStatusView::State::Retrying: word = "Offline"; break;
      case RunStatusView::State::Stopped: word = "Not connected"; break;
    }
  }
  return fmt::format("BRIVANE Companion · {}", word);
}

std::string_view run_again_label(const CoreError& error) {
  const auto* domain = error.as<brivane_core::DomainFailure>();
  // The code is compared, not the sentence: ComputerNotFound shows the same "Removed from your
  // account." but keeps "Connect Again".
  if (domain && domain->code == DomainErrorCode::ComputerRemoved) return "Add This Computer Again";
  return "Connect Again";
}

std::string account_label(const std::optional<brivane_core::auth::AccountProfile>& profile) {
  // A missing profile, a missing address and an empty address are treated alike; the order of the
  // tests keeps each dereference valid.
  if (profile && profile->email && !profile->email->empty()) return *profile->email;
  return "Signed in";
}

std::string deletion_date_text(std::int64_t deletion_ms) {
  const auto date = local_date_text(deletion_ms);
  return date ? fmt::format("Your account will be deleted on {}.", *date) : "Your account will be deleted soon.";
}

}  // namespace brivane_companion
