/*
 * Checks the log text for server failures, which carry a code name and an HTTP status, and for the
 * other error kinds, which shrink to a bare variant name. Both tests build errors through the
 * CoreError factories and compare the whole string, so a payload that leaked into the text would
 * fail them.
 */
#include "core/src/error/error_log_text.h"

#include <gtest/gtest.h>

namespace brivane_core {
namespace {

TEST(ErrorLogTextTest, ServerErrorsNameTheirCodeAndStatus) {
  EXPECT_EQ(error_log_text(CoreError::domain(DomainErrorCode::ComputerNotFound, 404)), "ComputerNotFound (HTTP 404)");
  EXPECT_EQ(error_log_text(CoreError::domain(DomainErrorCode::Unspecified, 400)), "Unspecified (HTTP 400)");
  // Codes cast from raw integers, 99 and -5, must still print as Unspecified while the status is
  // kept.
  EXPECT_EQ(error_log_text(CoreError::domain(static_cast<DomainErrorCode>(99), 409)), "Unspecified (HTTP 409)");
  EXPECT_EQ(error_log_text(CoreError::domain(static_cast<DomainErrorCode>(-5), 409)), "Unspecified (HTTP 409)");
}

TEST(ErrorLogTextTest, OtherKindsGiveTheirVariantName) {
  // The decoding message contains every delimiter the cut looks for; cutting at the first one
  // keeps just the name before the payload.
  const std::pair<CoreError, std::string_view> cases[] = {
      {CoreError(), "unknown"},
      {CoreError::transport(TransportReason::Timeout), "Transport"},
      {CoreError::transport(static_cast<TransportReason>(4)), "Transport"},
      {CoreError::decoding("a (b) {c}"), "Decoding"},
      {CoreError::http(500), "Http"},
      {CoreError::unauthorized(), "Unauthorized"},
      {CoreError::storage("x"), "Storage"},
      {CoreError::invalid_request("x"), "InvalidRequest"},
      {CoreError::device_not_owned("a", "d"), "DeviceNotOwned"},
      {CoreError::mqtt(MqttFailureKind::Broker, "d", "r"), "Mqtt"},
      {CoreError::alarm_schedule_overflow(AlarmScheduleOverflowKind::Sounds, 3), "AlarmScheduleOverflow"},
      {CoreError::store_refusal(422, "d", {{"n", true, ""}}), "StoreRefusal"},
      {CoreError::ble(BleFailure{BleFailureKind::ScanFailed, "", "", "", 2}), "Ble"},
      {CoreError::malformed_input(MalformedInputKind::AppId, "p"), "MalformedInput"},
  };
  for (const auto& [error, expected] : cases) EXPECT_EQ(error_log_text(error), expected);
}

}  // namespace
}  // namespace brivane_core
