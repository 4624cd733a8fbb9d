/*
 * Compares each text with a literal expectation, mostly through tables of cases run in a loop. The
 * helpers domain and view build the errors and link states that go in, and InZone sets the TZ
 * variable for tests whose expected text holds a clock time or date. Such a test creates its
 * InZone before the first conversion, since the result depends on the zone in force at that
 * moment. The expected sentences and month names are written out again here rather than taken from
 * the code under test, so a change of wording has to be made in both places.
 */
#include "apps/companion/src/shell/user_texts.h"

#include <gtest/gtest.h>

#include <time.h>

#include <limits>

#include "platform/testing/scoped_env.h"

namespace brivane_companion {
namespace {

using brivane_core::CoreError;
using brivane_core::DomainErrorCode;
using State = RunStatusView::State;

// Takes the raw number instead of an enumerator, so a test can also pass values that no enumerator
// has, such as 40 or -1.
CoreError domain(std::int32_t value, std::uint32_t status = 400) {
  return CoreError::domain(static_cast<DomainErrorCode>(value), status);
}

RunStatusView view(State state, std::size_t readings = 0, std::int64_t retry_at_ms = 0, CoreError error = {}) {
  // The braces fill RunStatusView by position, so this order must follow the order of its fields.
  return {state, readings, retry_at_ms, std::move(error)};
}

// Local times in a fixed zone, so the clock and date texts do not depend on the machine.
class InZone {
 public:
  // tz_ is a member and is set before the body runs, so tzset already reads the new zone here.
  explicit InZone(const char* zone) : tz_("TZ", zone) { ::tzset(); }
  ~InZone() { ::tzset(); }

 private:
  brivane_platform::testing::ScopedEnv tz_;
};

TEST(ErrorMessageTest, EveryServerCodeHasItsSentenceAndName) {
  struct Case {
    std::int32_t value;
    const char* name;
    const char* sentence;
  };
  const char* again = "Something went wrong. Try again.";
  // The values are spelled as numbers in order, which ties each sentence to its index: two swapped
  // entries in the sentence table fail here if their texts differ. A new server code needs a row
  // of its own, because the loop covers only what is listed.
  const Case cases[] = {
      {0, "Unspecified", again},
      {1, "EmailTooFrequent", again},
      {2, "IncorrectEmailOrCode", again},
      {3, "SignInRejected", "Sign-in failed. Try again."},
      {4, "SignInExpired", "Sign-in expired."},
      {5, "SessionExpired", "You were signed out."},
      {6, "SessionNotFound", "You were signed out."},
      {7, "AccountDeletionFinal", "This account was deleted."},
      {8, "EmailAlreadyUsed", again},
      {9, "OldHashMismatch", again},
      {10, "ConfigTooLarge", again},
      {11, "InvalidChallenge", again},
      {12, "InvalidHardwareId", again},
      {13, "UserIsNotActive", "This account is closed."},
      {14, "ValidationError", again},
      {15, "DeviceNotFound", again},
      {16, "DeviceConfigNotFound", again},
      {17, "AttachmentNotFound", again},
      {18, "UserNotFound", again},
      {19, "SimulatorNotFound", again},
      {20, "SimulatorLinkedElsewhere", again},
      {21, "AttachmentTooLarge", again},
      {22, "AttachmentNotWebp", again},
      {23, "NicknameAlreadyTaken", again},
      {24, "ComputerLimitReached", "Too many computers on your account."},
      {25, "ComputerRemoved", "Removed from your account."},
      {26, "CompanionReplaced", "Connected from another app."},
      {27, "CompanionOutdated", "Update required."},
      {28, "ComputerNotFound", "Removed from your account."},
      {29, "ComputerGrantLimitReached", again},
      {30, "ComputerGrantRevoked", again},
      {31, "CompanionNotDeployed", "Not available yet."},
      {32, "ClaudeCodeNotInstalled", "Claude Code isn't installed."},
      {33, "ClaudeCodeSettingsInvalid", "Claude Code's settings can't be read."},
      {34, "StoreAppNotListed", again},
      {35, "StoreShareLinkShowsNoVersion", again},
      {36, "AppVersionNotServed", again},
      // Outside the list: read as Unspecified.
      {40, "Unspecified", again},
      {-1, "Unspecified", again},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(error_message(domain(c.value)), c.sentence);
    EXPECT_EQ(domain_error_code_text(static_cast<DomainErrorCode>(c.value)), c.name);
    // The status is 404 here rather than the helper's default 400, which shows that the number in
    // the log form comes from the error. Value 40 gives "Unspecified (HTTP 404)".
    EXPECT_EQ(error_log_text(domain(c.value, 404)), std::string(c.name) + " (HTTP 404)");
  }
}

TEST(ErrorMessageTest, OtherKindsHaveTheirSentenceAndTheirNameInLogs) {
  struct Case {
    CoreError error;
    const char* sentence;
    const char* log;
  };
  const char* again = "Something went wrong. Try again.";
  // One row for each way of building an error that is not a server code, starting with the error
  // without a kind. Only transport, unauthorized and storage have a sentence other than the
  // general one.
  const Case cases[] = {
      {CoreError(), again, "unknown"},
      {CoreError::transport(brivane_core::TransportReason::Offline), "Can't reach BRIVANE.", "Transport"},
      {CoreError::decoding("bad"), again, "Decoding"},
      {CoreError::http(502), again, "Http"},
      {CoreError::unauthorized(), "You were signed out.", "Unauthorized"},
      {CoreError::storage("disk full"), "Couldn't save on this computer.", "Storage"},
      {CoreError::invalid_request("x"), again, "InvalidRequest"},
      {CoreError::device_not_owned("a", "d"), again, "DeviceNotOwned"},
      {CoreError::mqtt(brivane_core::MqttFailureKind::Broker, "d", "r"), again, "Mqtt"},
      {CoreError::alarm_schedule_overflow(brivane_core::AlarmScheduleOverflowKind::Sounds, 3), again,
       "AlarmScheduleOverflow"},
      {CoreError::store_refusal(409, "no", {}), again, "StoreRefusal"},
      {CoreError::ble({}), again, "Ble"},
      {CoreError::malformed_input(brivane_core::MalformedInputKind::AppId, "p"), again, "MalformedInput"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    EXPECT_EQ(error_message(c.error), c.sentence);
    // The log form of these kinds is the bare name: neither the 502 of the Http row nor "disk
    // full" from the Storage row appears in it.
    EXPECT_EQ(error_log_text(c.error), c.log);
  }
}

TEST(RunAgainLabelTest, OnlyARemovedComputerIsAddedAgain) {
  EXPECT_EQ(run_again_label(CoreError::domain(DomainErrorCode::ComputerRemoved, 404)), "Add This Computer Again");
  // ComputerNotFound is the case most easily confused with ComputerRemoved, as the two share a
  // sentence but not a label.
  EXPECT_EQ(run_again_label(CoreError::domain(DomainErrorCode::ComputerNotFound, 404)), "Connect Again");
  EXPECT_EQ(run_again_label(CoreError::domain(DomainErrorCode::ComputerLimitReached, 409)), "Connect Again");
  EXPECT_EQ(run_again_label(CoreError::transport(brivane_core::TransportReason::Timeout)), "Connect Again");
  // Both removal codes show the same sentence all the same.
  EXPECT_EQ(error_message(CoreError::domain(DomainErrorCode::ComputerNotFound, 404)), "Removed from your account.");
}

TEST(LinkStatusTextTest, SaysWhatTheLinkIsDoing) {
  InZone zone("UTC");
  // 2024-03-05 14:07:09.250 UTC
  constexpr std::int64_t kAt = 1709647629250;
  struct Case {
    std::optional<RunStatusView> status;
    const char* text;
  };
  // A retry time of 0 is a real moment, midnight at the start of 1970, and not a sign for "no
  // time". The largest and smallest 64-bit values lie some 292 million years from 1970, outside
  // the accepted years, and so lead to "soon".
  const Case cases[] = {
      {std::nullopt, ""},
      {view(State::Connecting), ""},
      {view(State::Linked, 0), "Not in use"},
      {view(State::Linked, 1), "Sending 1 reading"},
      {view(State::Linked, 7), "Sending 7 readings"},
      {view(State::Retrying, 0, kAt), "Trying again at 14:07:09"},
      {view(State::Retrying, 0, 0), "Trying again at 00:00:00"},
      {view(State::Retrying, 0, std::numeric_limits<std::int64_t>::max()), "Trying again soon"},
      {view(State::Retrying, 0, std::numeric_limits<std::int64_t>::min()), "Trying again soon"},
      {view(State::Stopped, 0, 0, CoreError::domain(DomainErrorCode::CompanionNotDeployed, 0)), "Not available yet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(link_status_text(c.status), c.text);
  }
}

TEST(LinkStatusTextTest, UsesTheLocalTimeZone) {
  InZone zone("Asia/Kolkata");  // UTC+05:30, no daylight saving
  // The same instant as 14:07:09 UTC; adding 5:30 gives 19:37:09. The half hour shows that minutes
  // are shifted too, not just hours.
  EXPECT_EQ(link_status_text(view(State::Retrying, 0, 1709647629250)), "Trying again at 19:37:09");
}

TEST(TrayTooltipTest, NamesTheAppAndTheLinksState) {
  // The link is Linked here, yet the name stands alone: being signed out outweighs any status.
  EXPECT_EQ(tray_tooltip(false, view(State::Linked)), "BRIVANE Companion");
  // The escapes are the middle dot and the ellipsis that the function's source writes as plain
  // characters, so the comparison relies on both being compiled to the same encoding.
  EXPECT_EQ(tray_tooltip(true, std::nullopt), "BRIVANE Companion \u00b7 Connecting\u2026");
  EXPECT_EQ(tray_tooltip(true, view(State::Connecting)), "BRIVANE Companion \u00b7 Connecting\u2026");
  EXPECT_EQ(tray_tooltip(true, view(State::Linked, 3)), "BRIVANE Companion \u00b7 Connected");
  EXPECT_EQ(tray_tooltip(true, view(State::Retrying)), "BRIVANE Companion \u00b7 Offline");
  EXPECT_EQ(tray_tooltip(true, view(State::Stopped)), "BRIVANE Companion \u00b7 Not connected");
}

TEST(AccountLabelTest, TheEmailWhenThereIsOne) {
  brivane_core::auth::AccountProfile profile;
  EXPECT_EQ(account_label(std::nullopt), "Signed in");
  EXPECT_EQ(account_label(profile), "Signed in");
  // An address that is present but empty is a different case from the absent one above, and must
  // not give a blank label.
  profile.email = "";
  EXPECT_EQ(account_label(profile), "Signed in");
  profile.email = "ada@example.com";
  EXPECT_EQ(account_label(profile), "ada@example.com");
}

TEST(DeletionDateTextTest, EnglishMonthsDayWithoutZeroFourDigitYear) {
  InZone zone("UTC");
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // The rows sit at the edges: -1 is the last millisecond before 1970 and must fall on the day
  // before, not round up to January 1. 1735689599000 is the last second of 2024, and the year 100
  // row needs a leading zero to reach four digits.
  const Case cases[] = {
      {1709647629250, "Your account will be deleted on March 5, 2024."},
      {0, "Your account will be deleted on January 1, 1970."},
      {-1, "Your account will be deleted on December 31, 1969."},
      {1735689599000, "Your account will be deleted on December 31, 2024."},
      {-59011459200000, "Your account will be deleted on January 1, 0100."},
      {std::numeric_limits<std::int64_t>::max(), "Your account will be deleted soon."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(deletion_date_text(c.ms), c.text);
  }
  const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
  // Runs through all twelve names, so a misplaced month or an index off by one shows up; noon on
  // the 15th keeps clear of day and month boundaries.
  for (int month = 0; month < 12; ++month) {
    // The 15th of each month of 2023, noon.
    struct tm parts {};
    // tm_year counts from 1900, so 123 is 2023, and tm_mon counts from 0, which matches the index
    // into months.
    parts.tm_year = 123, parts.tm_mon = month, parts.tm_mday = 15, parts.tm_hour = 12;
    // timegm reads the parts as UTC, in line with the zone set above, and returns seconds; the
    // text functions take milliseconds.
    const std::int64_t ms = static_cast<std::int64_t>(::timegm(&parts)) * 1000;
    EXPECT_EQ(local_date_text(ms), std::string(months[month]) + " 15, 2023");
  }
}

TEST(DeletionDateTextTest, TheEnglishNamesWhateverTheLocale) {
  InZone zone("UTC");
  // The month comes from a fixed table and the numbers from plain fmt formatting, so a German
  // LC_ALL must leave the sentence as it is.
  brivane_platform::testing::ScopedEnv all("LC_ALL", "de_DE.UTF-8");
  EXPECT_EQ(deletion_date_text(1709647629250), "Your account will be deleted on March 5, 2024.");
}

}  // namespace
}  // namespace brivane_companion
