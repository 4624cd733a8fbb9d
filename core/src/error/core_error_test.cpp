/*
 * Pins the texts, queries and comparison rules of the core error value against literal
 * expectations. The larger tests walk tables that pair an input with its exact text, so a change
 * in wording or in an enumeration's numbering has to be matched in the rows here. Two small
 * helpers feed them: one turns any number into an enumeration value, the other builds a Bluetooth
 * payload in which the kind alone varies. Display text, debug notation and equality are tested
 * apart because they treat unknown numbers and hidden fields differently. The tests share no
 * mutable state and may run in any order.
 */
#include "core/src/error/core_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

namespace brivane_core {
namespace {

// Each enumeration has std::int32_t as its underlying type, so the cast is defined for every
// 32-bit number and keeps it: raw<DomainErrorCode>(99) still holds 99. The tests reach values
// outside the declared members this way.
template <typename Enum>
Enum raw(std::int32_t value) {
  return static_cast<Enum>(value);
}

// The fields after the kind differ from one another, so a message that picks the wrong field fails
// its comparison. The kind is taken as a number, which lets callers loop over the members and step
// past the last one.
BleFailure ble(std::int32_t kind) { return BleFailure{raw<BleFailureKind>(kind), "write", "timeout", "M2", -7}; }

// The number is written as a literal rather than taken from an enumerator, so a row fixes which
// number carries which name. The views point at string literals and stay valid for the whole
// program.
struct DomainRow {
  std::int32_t value;
  std::string_view name;
  std::string_view wire;
};

// Runs each number through every naming path. Row 28, for example, must give "ComputerNotFound"
// from debug_name, domain_error_code_name and the fmt formatter, and the prefixed upper-case form
// from wire_name.
TEST(DomainErrorCodeTest, EveryCodeHasItsNameAndWireName) {
  const DomainRow rows[] = {
      {0, "Unspecified", "DOMAIN_ERROR_CODE_UNSPECIFIED"},
      {1, "EmailTooFrequent", "DOMAIN_ERROR_CODE_EMAIL_TOO_FREQUENT"},
      {2, "IncorrectEmailOrCode", "DOMAIN_ERROR_CODE_INCORRECT_EMAIL_OR_CODE"},
      {3, "SignInRejected", "DOMAIN_ERROR_CODE_SIGN_IN_REJECTED"},
      {4, "SignInExpired", "DOMAIN_ERROR_CODE_SIGN_IN_EXPIRED"},
      {5, "SessionExpired", "DOMAIN_ERROR_CODE_SESSION_EXPIRED"},
      {6, "SessionNotFound", "DOMAIN_ERROR_CODE_SESSION_NOT_FOUND"},
      {7, "AccountDeletionFinal", "DOMAIN_ERROR_CODE_ACCOUNT_DELETION_FINAL"},
      {8, "EmailAlreadyUsed", "DOMAIN_ERROR_CODE_EMAIL_ALREADY_USED"},
      {9, "OldHashMismatch", "DOMAIN_ERROR_CODE_OLD_HASH_MISMATCH"},
      {10, "ConfigTooLarge", "DOMAIN_ERROR_CODE_CONFIG_TOO_LARGE"},
      {11, "InvalidChallenge", "DOMAIN_ERROR_CODE_INVALID_CHALLENGE"},
      {12, "InvalidHardwareId", "DOMAIN_ERROR_CODE_INVALID_HARDWARE_ID"},
      {13, "UserIsNotActive", "DOMAIN_ERROR_CODE_USER_IS_NOT_ACTIVE"},
      {14, "ValidationError", "DOMAIN_ERROR_CODE_VALIDATION_ERROR"},
      {15, "DeviceNotFound", "DOMAIN_ERROR_CODE_DEVICE_NOT_FOUND"},
      {16, "DeviceConfigNotFound", "DOMAIN_ERROR_CODE_DEVICE_CONFIG_NOT_FOUND"},
      {17, "AttachmentNotFound", "DOMAIN_ERROR_CODE_ATTACHMENT_NOT_FOUND"},
      {18, "UserNotFound", "DOMAIN_ERROR_CODE_USER_NOT_FOUND"},
      {19, "SimulatorNotFound", "DOMAIN_ERROR_CODE_SIMULATOR_NOT_FOUND"},
      {20, "SimulatorLinkedElsewhere", "DOMAIN_ERROR_CODE_SIMULATOR_LINKED_ELSEWHERE"},
      {21, "AttachmentTooLarge", "DOMAIN_ERROR_CODE_ATTACHMENT_TOO_LARGE"},
      {22, "AttachmentNotWebp", "DOMAIN_ERROR_CODE_ATTACHMENT_NOT_WEBP"},
      {23, "NicknameAlreadyTaken", "DOMAIN_ERROR_CODE_NICKNAME_ALREADY_TAKEN"},
      {24, "ComputerLimitReached", "DOMAIN_ERROR_CODE_COMPUTER_LIMIT_REACHED"},
      {25, "ComputerRemoved", "DOMAIN_ERROR_CODE_COMPUTER_REMOVED"},
      {26, "CompanionReplaced", "DOMAIN_ERROR_CODE_COMPANION_REPLACED"},
      {27, "CompanionOutdated", "DOMAIN_ERROR_CODE_COMPANION_OUTDATED"},
      {28, "ComputerNotFound", "DOMAIN_ERROR_CODE_COMPUTER_NOT_FOUND"},
      {29, "ComputerGrantLimitReached", "DOMAIN_ERROR_CODE_COMPUTER_GRANT_LIMIT_REACHED"},
      {30, "ComputerGrantRevoked", "DOMAIN_ERROR_CODE_COMPUTER_GRANT_REVOKED"},
      {31, "CompanionNotDeployed", "DOMAIN_ERROR_CODE_COMPANION_NOT_DEPLOYED"},
      {32, "ClaudeCodeNotInstalled", "DOMAIN_ERROR_CODE_CLAUDE_CODE_NOT_INSTALLED"},
      {33, "ClaudeCodeSettingsInvalid", "DOMAIN_ERROR_CODE_CLAUDE_CODE_SETTINGS_INVALID"},
      {34, "StoreAppNotListed", "DOMAIN_ERROR_CODE_STORE_APP_NOT_LISTED"},
      {35, "StoreShareLinkShowsNoVersion", "DOMAIN_ERROR_CODE_STORE_SHARE_LINK_SHOWS_NO_VERSION"},
      {36, "AppVersionNotServed", "DOMAIN_ERROR_CODE_APP_VERSION_NOT_SERVED"},
  };
  // Fatal on purpose: if the count constant and the table disagree, the rows no longer cover the
  // list and the loop below would prove less than it seems to. A new code therefore needs a row
  // and a higher constant together.
  ASSERT_EQ(std::size(rows), static_cast<std::size_t>(kDomainErrorCodeCount));
  for (const auto& row : rows) {
    const auto code = raw<DomainErrorCode>(row.value);
    // An optional equals a plain value only when it holds one, so an empty result fails here
    // without a separate has_value check.
    EXPECT_EQ(debug_name(code), row.name) << row.value;
    EXPECT_EQ(wire_name(code), row.wire) << row.value;
    EXPECT_EQ(domain_error_code_from_value(row.value), code);
    EXPECT_EQ(domain_error_code_name(code), row.name);
    EXPECT_EQ(fmt::format("{}", code), row.name);
  }
}

// An unknown number is answered in three ways that must not be mixed up. For 37, debug_name gives
// no value, wire_name gives "unknown", and both the conversion from a number and the formatter
// fall back to Unspecified.
TEST(DomainErrorCodeTest, ValuesOutsideTheListReadAsUnspecified) {
  // 37 is the first number after the last member (36) and -1 the last before the first. The two
  // extremes would expose a range check that overflows or loses the sign.
  for (std::int32_t value : {37, 99, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(domain_error_code_from_value(value), DomainErrorCode::Unspecified) << value;
    EXPECT_EQ(debug_name(raw<DomainErrorCode>(value)), std::nullopt) << value;
    EXPECT_EQ(wire_name(raw<DomainErrorCode>(value)), "unknown") << value;
    EXPECT_EQ(fmt::format("{}", raw<DomainErrorCode>(value)), "Unspecified") << value;
  }
}

TEST(WireNameTest, OtherEnumerationsFollowTheirPrefix) {
  EXPECT_EQ(wire_name(TransportReason::Unspecified), "TRANSPORT_REASON_UNSPECIFIED");
  EXPECT_EQ(wire_name(TransportReason::Offline), "TRANSPORT_REASON_OFFLINE");
  EXPECT_EQ(wire_name(TransportReason::Timeout), "TRANSPORT_REASON_TIMEOUT");
  EXPECT_EQ(wire_name(TransportReason::Other), "TRANSPORT_REASON_OTHER");
  // 4 is the first number after Other (3).
  EXPECT_EQ(wire_name(raw<TransportReason>(4)), "unknown");
  // The prefix is not always the type's name in upper case: here the trailing "Kind" is dropped,
  // while MalformedInputKind below keeps it as "_KIND_". Deriving all prefixes by one rule would
  // break one of the two groups.
  EXPECT_EQ(wire_name(AlarmScheduleOverflowKind::Unspecified), "ALARM_SCHEDULE_OVERFLOW_UNSPECIFIED");
  EXPECT_EQ(wire_name(AlarmScheduleOverflowKind::Sounds), "ALARM_SCHEDULE_OVERFLOW_SOUNDS");
  EXPECT_EQ(wire_name(AlarmScheduleOverflowKind::TimesPerSound), "ALARM_SCHEDULE_OVERFLOW_TIMES_PER_SOUND");
  EXPECT_EQ(wire_name(AlarmScheduleOverflowKind::SoundFilename), "ALARM_SCHEDULE_OVERFLOW_SOUND_FILENAME");
  EXPECT_EQ(wire_name(raw<AlarmScheduleOverflowKind>(-1)), "unknown");
  EXPECT_EQ(wire_name(MalformedInputKind::Unspecified), "MALFORMED_INPUT_KIND_UNSPECIFIED");
  EXPECT_EQ(wire_name(MalformedInputKind::AppId), "MALFORMED_INPUT_KIND_APP_ID");
  EXPECT_EQ(wire_name(MalformedInputKind::AppVersion), "MALFORMED_INPUT_KIND_APP_VERSION");
  EXPECT_EQ(wire_name(MalformedInputKind::ShareLink), "MALFORMED_INPUT_KIND_SHARE_LINK");
  EXPECT_EQ(wire_name(MalformedInputKind::AppReference), "MALFORMED_INPUT_KIND_APP_REFERENCE");
  EXPECT_EQ(wire_name(MalformedInputKind::LinkedAccountHandle), "MALFORMED_INPUT_KIND_LINKED_ACCOUNT_HANDLE");
  // LinkedAccountHandle is 5, so 6 is the first number past the end.
  EXPECT_EQ(wire_name(raw<MalformedInputKind>(6)), "unknown");
}

// Holds a complete CoreError, so the case of an error without a kind fits into the same table.
struct TextCase {
  CoreError error;
  std::string_view expected;
};

// Some rows show what the display text leaves out. An MQTT failure names the device for the two
// connect kinds; Broker, Unspecified and the unknown kind 9 yield the bare reason. A store refusal
// omits its checks, and malformed input omits the pattern. Bluetooth failures have their own table
// in the next test.
TEST(CoreErrorDisplayTest, EveryKind) {
  const TextCase cases[] = {
      {CoreError(), "error without a kind"},
      {CoreError::transport(TransportReason::Offline), "transport error (TRANSPORT_REASON_OFFLINE)"},
      {CoreError::transport(raw<TransportReason>(4)), "transport error (unknown)"},
      {CoreError::transport(raw<TransportReason>(-1)), "transport error (unknown)"},
      {CoreError::decoding("missing field `id`"), "decoding error (missing field `id`)"},
      {CoreError::http(503), "http 503"},
      {CoreError::unauthorized(), "unauthorized"},
      {CoreError::domain(DomainErrorCode::ComputerLimitReached, 409),
       "DOMAIN_ERROR_CODE_COMPUTER_LIMIT_REACHED (http 409)"},
      {CoreError::domain(raw<DomainErrorCode>(99), 409), "unknown (http 409)"},
      {CoreError::storage("disk I/O error"), "storage error (disk I/O error)"},
      {CoreError::invalid_request("empty name"), "invalid request (empty name)"},
      {CoreError::device_not_owned("acc-1", "dev-2"), "device dev-2 is not linked to account acc-1"},
      {CoreError::mqtt(MqttFailureKind::ConnectTimeout, "dev-2", "no answer"),
       "MQTT connectTimeout for device dev-2: no answer"},
      {CoreError::mqtt(MqttFailureKind::ConnectRejected, "dev-2", "bad credentials"),
       "MQTT connectRejected for device dev-2: bad credentials"},
      {CoreError::mqtt(MqttFailureKind::Broker, "dev-2", "broker went away"), "broker went away"},
      {CoreError::mqtt(MqttFailureKind::Unspecified, "dev-2", "something"), "something"},
      {CoreError::mqtt(raw<MqttFailureKind>(9), "dev-2", "odd"), "odd"},
      {CoreError::alarm_schedule_overflow(AlarmScheduleOverflowKind::TimesPerSound, 8),
       "alarm schedule too large (ALARM_SCHEDULE_OVERFLOW_TIMES_PER_SOUND, at most 8)"},
      {CoreError::alarm_schedule_overflow(raw<AlarmScheduleOverflowKind>(7), 8),
       "alarm schedule too large (unknown, at most 8)"},
      {CoreError::store_refusal(422, "listing incomplete", {{"icon", false, "missing"}}),
       "the store refused with 422: listing incomplete"},
      {CoreError::malformed_input(MalformedInputKind::ShareLink, "^https://store/"),
       "malformed input (MALFORMED_INPUT_KIND_SHARE_LINK)"},
      {CoreError::malformed_input(raw<MalformedInputKind>(6), "x"), "malformed input (unknown)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.expected);
    // The formatter must write the same text as to_string, since log lines may use either route.
    EXPECT_EQ(fmt::format("{}", c.error), c.expected);
  }
}

// A text's position is its kind's number, so the order must follow BleFailureKind: position 2 is
// ScanFailed and shows the device code -7. Positions 6 and 15 check that the connect failure's
// detail and the hardware id are replaced by a "redacted" note, although the model M2 is still
// shown.
TEST(CoreErrorDisplayTest, EveryBluetoothKind) {
  // Fields: operation "write", detail "timeout", model "M2", device code -7.
  const std::string_view expected[] = {
      "bluetooth failure",
      "scan not available",
      "scan failed (code -7)",
      "bluetooth adapter unavailable",
      "bluetooth adapter unauthorized",
      "bluetooth adapter powered off",
      "connect failed (reason redacted)",
      "gatt write failed (timeout)",
      "gatt write already in flight",
      "gatt disconnected during write (timeout)",
      "rpc write timed out",
      "device not compatible (missing timeout)",
      "protobuf decode failed for write: timeout",
      "protobuf encode failed for write: timeout",
      "authorizeMobile rejected",
      "device already linked (model M2, hwid redacted)",
      "linkChallenge rejected",
      "completeLinkChallenge rejected",
      "startWifiScan failed (error -7)",
      "getWifiSeenAPList failed (error -7)",
      "setKnownWifiList failed (error -7)",
      "wifi join failed (status -7)",
      "fragmentation parse error: timeout",
      "fragmentation sequence error: timeout",
      "getWifiSeenAPList: the device is still scanning",
      "setKnownWifiList: the device has no room for another network",
      "location off",
      "location unauthorized",
  };
  // Must stay fatal, because the loop below indexes the array up to 27 and would read past the end
  // of a shorter one. BleFailureKind has no count constant, so a new kind means changing 28 here
  // and in the loops.
  ASSERT_EQ(std::size(expected), 28u);
  for (std::int32_t kind = 0; kind < 28; ++kind) {
    EXPECT_EQ(CoreError::ble(ble(kind)).to_string(), expected[kind]) << kind;
    // Asks just whether a name exists; the spelling is not compared here.
    EXPECT_TRUE(debug_name(raw<BleFailureKind>(kind)).has_value()) << kind;
  }
  // 28 directly follows LocationUnauthorized (27). Unknown kinds read the same as Unspecified,
  // position 0 above.
  for (std::int32_t kind : {28, 1000, -1}) {
    EXPECT_EQ(CoreError::ble(ble(kind)).to_string(), "bluetooth failure") << kind;
  }
}

TEST(CoreErrorDisplayTest, GattDisconnectedWithoutAnOperation) {
  BleFailure failure = ble(static_cast<std::int32_t>(BleFailureKind::GattDisconnected));
  // The detail is still "timeout" after this, yet the expected text has neither the "during" part
  // nor the bracketed detail: an empty operation drops both.
  failure.operation.clear();
  EXPECT_EQ(CoreError::ble(failure).to_string(), "gatt disconnected");
}

// Holds the variant itself because debug_string takes a CoreErrorKind; an error without a kind
// therefore has no row.
struct DebugCase {
  CoreErrorKind kind;
  std::string_view expected;
};

// The form is the variant's label around the payload's type name and fields in declaration order.
// The label can be shorter than the type, as in Transport(TransportFailure ...), and a payload
// without fields has no braces. Unlike the display text, an unknown enumeration value keeps its
// number, so code 99 prints as 99 and -2 with its sign. Empty texts print as "" and an empty list
// as [].
TEST(CoreErrorDebugTest, EveryKindInRecordNotation) {
  const DebugCase cases[] = {
      {TransportFailure{TransportReason::Offline}, "Transport(TransportFailure { reason: Offline })"},
      {TransportFailure{raw<TransportReason>(4)}, "Transport(TransportFailure { reason: 4 })"},
      {DecodingFailure{"expected `,`"}, R"(Decoding(DecodingFailure { what: "expected `,`" }))"},
      {HttpFailure{503}, "Http(HttpFailure { status: 503 })"},
      {Unauthorized{}, "Unauthorized(Unauthorized)"},
      {DomainFailure{DomainErrorCode::ComputerLimitReached, 409},
       "Domain(DomainFailure { code: ComputerLimitReached, status: 409 })"},
      {DomainFailure{raw<DomainErrorCode>(99), 409}, "Domain(DomainFailure { code: 99, status: 409 })"},
      {DomainFailure{raw<DomainErrorCode>(-2), 0}, "Domain(DomainFailure { code: -2, status: 0 })"},
      {StorageFailure{"locked"}, R"(Storage(StorageFailure { what: "locked" }))"},
      {InvalidRequest{""}, R"(InvalidRequest(InvalidRequest { what: "" }))"},
      {DeviceNotOwned{"acc-1", "dev-2"},
       R"(DeviceNotOwned(DeviceNotOwned { account_id: "acc-1", device_id: "dev-2" }))"},
      {MqttFailure{MqttFailureKind::Broker, "dev-2", "gone"},
       R"(Mqtt(MqttFailure { kind: Broker, device_id: "dev-2", reason: "gone" }))"},
      {MqttFailure{raw<MqttFailureKind>(-3), "", ""}, R"(Mqtt(MqttFailure { kind: -3, device_id: "", reason: "" }))"},
      {AlarmScheduleOverflowFailure{AlarmScheduleOverflowKind::SoundFilename, 64},
       "AlarmScheduleOverflow(AlarmScheduleOverflowFailure { overflow: SoundFilename, limit: 64 })"},
      {StoreRefusal{422, "no", {{"icon", true, ""}, {"title", false, "too long"}}},
       R"(StoreRefusal(StoreRefusal { status: 422, detail: "no", checks: [PublishCheck { name: "icon", ok: true, detail: "" }, PublishCheck { name: "title", ok: false, detail: "too long" }] }))"},
      {StoreRefusal{500, "", {}}, R"(StoreRefusal(StoreRefusal { status: 500, detail: "", checks: [] }))"},
      {ble(static_cast<std::int32_t>(BleFailureKind::GattDisconnected)),
       R"(Ble(BleFailure { kind: GattDisconnected, operation: "write", detail: "timeout", model: "M2", device_code: -7 }))"},
      {ble(40), R"(Ble(BleFailure { kind: 40, operation: "write", detail: "timeout", model: "M2", device_code: -7 }))"},
      {MalformedInput{MalformedInputKind::AppReference, "^[a-z]+$"},
       R"(MalformedInput(MalformedInput { kind: AppReference, pattern: "^[a-z]+$" }))"},
      {MalformedInput{raw<MalformedInputKind>(6), ""}, R"(MalformedInput(MalformedInput { kind: 6, pattern: "" }))"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_string(c.kind), c.expected);
}

TEST(CoreErrorDebugTest, TextsAreQuotedAndEscaped) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\temp", R"("C:\\temp")"},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {std::string("nul\0!", 5), R"("nul\0!")"},
      {"bell\x07 del\x7f", R"("bell\u{7} del\u{7f}")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // printable non-ASCII stays
      {"\xc2\x85", R"("\u{85}")"},                                   // a C1 control character
      {"bad\xff\xc3", R"("bad\xff\xc3")"},                           // bytes that are not UTF-8
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                         // an encoded surrogate
  };
  for (const auto& [what, quoted] : cases) {
    // The doubled braces are fmt's way to write literal ones; the single pair receives the quoted
    // text.
    EXPECT_EQ(debug_string(StorageFailure{what}), fmt::format("Storage(StorageFailure {{ what: {} }})", quoted));
  }
}

TEST(CoreErrorQueryTest, DomainCode) {
  EXPECT_EQ(CoreError::domain(DomainErrorCode::ComputerLimitReached, 409).domain_code(),
            DomainErrorCode::ComputerLimitReached);
  // Unspecified is 0 and lies in the range, so it is returned as a code. Callers can tell a domain
  // error with an unspecified code from an error that has no usable code.
  EXPECT_EQ(CoreError::domain(DomainErrorCode::Unspecified, 400).domain_code(), DomainErrorCode::Unspecified);
  EXPECT_EQ(CoreError::domain(DomainErrorCode::AppVersionNotServed, 404).domain_code(),
            DomainErrorCode::AppVersionNotServed);
  // Here an unknown number gives no code at all, whereas domain_error_code_from_value would turn
  // 37 into Unspecified.
  EXPECT_EQ(CoreError::domain(raw<DomainErrorCode>(37), 409).domain_code(), std::nullopt);
  EXPECT_EQ(CoreError::domain(raw<DomainErrorCode>(99), 409).domain_code(), std::nullopt);
  EXPECT_EQ(CoreError::domain(raw<DomainErrorCode>(-1), 409).domain_code(), std::nullopt);
  // A matching HTTP status is not enough: the code comes from the Domain payload alone.
  EXPECT_EQ(CoreError::http(409).domain_code(), std::nullopt);
  EXPECT_EQ(CoreError().domain_code(), std::nullopt);
}

TEST(CoreErrorQueryTest, SessionExpired) {
  EXPECT_TRUE(CoreError::unauthorized().is_session_expired());
  EXPECT_TRUE(CoreError::domain(DomainErrorCode::SessionExpired, 400).is_session_expired());
  EXPECT_TRUE(CoreError::domain(DomainErrorCode::SessionExpired, 0).is_session_expired());
  // Status 401 does not make a session expired, either beside another domain code or as a bare
  // HTTP failure. Callers that want that meaning must get Unauthorized or the SessionExpired code.
  EXPECT_FALSE(CoreError::domain(DomainErrorCode::SessionNotFound, 401).is_session_expired());
  EXPECT_FALSE(CoreError::http(401).is_session_expired());
  EXPECT_FALSE(CoreError().is_session_expired());
}

TEST(CoreErrorEqualityTest, SameVariantAndEqualPayloads) {
  EXPECT_EQ(CoreError(), CoreError());
  EXPECT_NE(CoreError(), CoreError::unauthorized());
  EXPECT_EQ(CoreError::unauthorized(), CoreError::unauthorized());
  EXPECT_EQ(CoreError::storage("x"), CoreError::storage("x"));
  EXPECT_NE(CoreError::storage("x"), CoreError::storage("X"));
  // The same payload shape under another variant is another error.
  EXPECT_NE(CoreError::storage("x"), CoreError::invalid_request("x"));
  EXPECT_NE(CoreError::storage("x"), CoreError::decoding("x"));
  // Enumerations compare by the number they hold, not by their name. Codes 99 and 98 are both
  // outside the list, yet they make different errors.
  EXPECT_EQ(CoreError::domain(raw<DomainErrorCode>(99), 409), CoreError::domain(raw<DomainErrorCode>(99), 409));
  EXPECT_NE(CoreError::domain(raw<DomainErrorCode>(99), 409), CoreError::domain(raw<DomainErrorCode>(98), 409));
  EXPECT_NE(CoreError::domain(DomainErrorCode::ComputerNotFound, 404),
            CoreError::domain(DomainErrorCode::ComputerNotFound, 410));
  EXPECT_NE(CoreError::device_not_owned("a", "b"), CoreError::device_not_owned("b", "a"));
  EXPECT_NE(CoreError::ble(ble(3)), CoreError::ble(ble(4)));
  BleFailure other_code = ble(3);
  // Kind 3 displays as "bluetooth adapter unavailable" without the device code, so these two
  // errors read alike and are still unequal. Comparing display texts would miss the difference.
  other_code.device_code = 1;
  EXPECT_NE(CoreError::ble(ble(3)), CoreError::ble(other_code));
}

TEST(CoreErrorEqualityTest, StoreRefusalChecksCompareInOrder) {
  const PublishCheck icon{"icon", true, ""};
  const PublishCheck title{"title", false, "too long"};
  // Fixes the status and detail so that the comparisons built from it differ in the checks alone.
  const auto refusal = [](std::vector<PublishCheck> checks) {
    return CoreError::store_refusal(422, "no", std::move(checks));
  };
  EXPECT_EQ(refusal({icon, title}), refusal({icon, title}));
  // Vectors compare by size and then element by element, so the same checks in another order make
  // another refusal.
  EXPECT_NE(refusal({icon, title}), refusal({title, icon}));
  EXPECT_NE(refusal({icon, title}), refusal({icon}));
  EXPECT_NE(refusal({icon}), refusal({}));
  EXPECT_NE(refusal({icon}), refusal({PublishCheck{"icon", false, ""}}));
  EXPECT_NE(refusal({icon}), refusal({PublishCheck{"icon", true, " "}}));
  // Same status and checks, so the capital letter in the refusal's own detail decides.
  EXPECT_NE(refusal({icon}), CoreError::store_refusal(422, "No", {icon}));
}

}  // namespace
}  // namespace brivane_core
