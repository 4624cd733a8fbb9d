// CoreError: the error value of every core operation.
//
// A core call returns its result or one CoreError (see result.h); nothing else crosses a
// module boundary as a failure. The enumerations inside the payloads are open: they are
// held as signed 32-bit values, and a value outside the enumeration is kept unchanged,
// displayed as "unknown" and shown by its number in the debug form.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brivane_core {

enum class TransportReason : std::int32_t { Unspecified = 0, Offline = 1, Timeout = 2, Other = 3 };

// The server's error codes; the value is the position in this list.
enum class DomainErrorCode : std::int32_t {
  Unspecified = 0,
  EmailTooFrequent,
  IncorrectEmailOrCode,
  SignInRejected,
  SignInExpired,
  SessionExpired,
  SessionNotFound,
  AccountDeletionFinal,
  EmailAlreadyUsed,
  OldHashMismatch,
  ConfigTooLarge,
  InvalidChallenge,
  InvalidHardwareId,
  UserIsNotActive,
  ValidationError,
  DeviceNotFound,
  DeviceConfigNotFound,
  AttachmentNotFound,
  UserNotFound,
  SimulatorNotFound,
  SimulatorLinkedElsewhere,
  AttachmentTooLarge,
  AttachmentNotWebp,
  NicknameAlreadyTaken,
  ComputerLimitReached,
  ComputerRemoved,
  CompanionReplaced,
  CompanionOutdated,
  ComputerNotFound,
  ComputerGrantLimitReached,
  ComputerGrantRevoked,
  CompanionNotDeployed,
  ClaudeCodeNotInstalled,
  ClaudeCodeSettingsInvalid,
  StoreAppNotListed,
  StoreShareLinkShowsNoVersion,
  AppVersionNotServed,
};
inline constexpr std::int32_t kDomainErrorCodeCount = 37;

enum class MqttFailureKind : std::int32_t { Unspecified = 0, ConnectTimeout, ConnectRejected, Broker };

enum class AlarmScheduleOverflowKind : std::int32_t { Unspecified = 0, Sounds, TimesPerSound, SoundFilename };

enum class MalformedInputKind : std::int32_t {
  Unspecified = 0,
  AppId,
  AppVersion,
  ShareLink,
  AppReference,
  LinkedAccountHandle,
};

enum class BleFailureKind : std::int32_t {
  Unspecified = 0,
  ScanNotAvailable,
  ScanFailed,
  AdapterUnavailable,
  AdapterUnauthorized,
  AdapterPoweredOff,
  ConnectFailed,
  GattOperationFailed,
  GattOperationConflict,
  GattDisconnected,
  RpcTimeout,
  DeviceNotCompatible,
  ProtobufDecode,
  ProtobufEncode,
  AuthorizeMobileFailed,
  DeviceAlreadyLinked,
  LinkChallengeFailed,
  CompleteLinkChallengeFailed,
  StartWifiScanFailed,
  GetWifiSeenApListFailed,
  SetKnownWifiListFailed,
  WifiJoinFailed,
  FragmentationParse,
  FragmentationSequence,
  WifiScanBusy,
  WifiStorageFull,
  LocationOff,
  LocationUnauthorized,
};

// Debug names (the member's name) of the open enumerations; none when out of range.
std::optional<std::string_view> debug_name(TransportReason value);
std::optional<std::string_view> debug_name(DomainErrorCode value);
std::optional<std::string_view> debug_name(MqttFailureKind value);
std::optional<std::string_view> debug_name(AlarmScheduleOverflowKind value);
std::optional<std::string_view> debug_name(MalformedInputKind value);
std::optional<std::string_view> debug_name(BleFailureKind value);

// Wire names ("TRANSPORT_REASON_OFFLINE"); "unknown" when out of range.
std::string wire_name(TransportReason value);
std::string wire_name(DomainErrorCode value);
std::string wire_name(AlarmScheduleOverflowKind value);
std::string wire_name(MalformedInputKind value);

// The member for 0..=36; Unspecified for any other value.
DomainErrorCode domain_error_code_from_value(std::int32_t value);
// The bare name of domain_error_code_from_value(value) ("ComputerNotFound"); an out-of-range
// value is named "Unspecified", as from_value reads it.
std::string_view domain_error_code_name(DomainErrorCode code);

struct TransportFailure {
  TransportReason reason = TransportReason::Unspecified;
  bool operator==(const TransportFailure&) const = default;
};
struct DecodingFailure {
  std::string what;
  bool operator==(const DecodingFailure&) const = default;
};
struct HttpFailure {
  std::uint32_t status = 0;
  bool operator==(const HttpFailure&) const = default;
};
struct Unauthorized {
  bool operator==(const Unauthorized&) const = default;
};
struct DomainFailure {
  DomainErrorCode code = DomainErrorCode::Unspecified;
  std::uint32_t status = 0;
  bool operator==(const DomainFailure&) const = default;
};
struct StorageFailure {
  std::string what;
  bool operator==(const StorageFailure&) const = default;
};
struct InvalidRequest {
  std::string what;
  bool operator==(const InvalidRequest&) const = default;
};
struct DeviceNotOwned {
  std::string account_id;
  std::string device_id;
  bool operator==(const DeviceNotOwned&) const = default;
};
struct MqttFailure {
  MqttFailureKind kind = MqttFailureKind::Unspecified;
  std::string device_id;
  std::string reason;
  bool operator==(const MqttFailure&) const = default;
};
struct AlarmScheduleOverflowFailure {
  AlarmScheduleOverflowKind overflow = AlarmScheduleOverflowKind::Unspecified;
  std::uint32_t limit = 0;
  bool operator==(const AlarmScheduleOverflowFailure&) const = default;
};
struct PublishCheck {
  std::string name;
  bool ok = false;
  std::string detail;
  bool operator==(const PublishCheck&) const = default;
};
struct StoreRefusal {
  std::uint32_t status = 0;
  std::string detail;
  std::vector<PublishCheck> checks;
  bool operator==(const StoreRefusal&) const = default;
};
struct BleFailure {
  BleFailureKind kind = BleFailureKind::Unspecified;
  std::string operation;
  std::string detail;
  std::string model;
  std::int32_t device_code = 0;
  bool operator==(const BleFailure&) const = default;
};
struct MalformedInput {
  MalformedInputKind kind = MalformedInputKind::Unspecified;
  std::string pattern;
  bool operator==(const MalformedInput&) const = default;
};

// The variants, in their fixed order.
using CoreErrorKind = std::variant<TransportFailure, DecodingFailure, HttpFailure, Unauthorized, DomainFailure,
                                   StorageFailure, InvalidRequest, DeviceNotOwned, MqttFailure,
                                   AlarmScheduleOverflowFailure, StoreRefusal, BleFailure, MalformedInput>;

// "Transport(TransportFailure { reason: Offline })"; the app shell's short log form cuts it.
std::string debug_string(const CoreErrorKind& kind);

// A text as the debug form writes it: in double quotes, with quotes, backslashes and control
// characters escaped. Error texts that quote an outside value use it too.
std::string debug_quoted(std::string_view text);

class CoreError {
 public:
  CoreError() = default;  // an error without a kind
  explicit CoreError(CoreErrorKind kind) : kind_(std::move(kind)) {}

  static CoreError transport(TransportReason reason) { return CoreError(TransportFailure{reason}); }
  static CoreError decoding(std::string what) { return CoreError(DecodingFailure{std::move(what)}); }
  static CoreError http(std::uint32_t status) { return CoreError(HttpFailure{status}); }
  static CoreError unauthorized() { return CoreError(Unauthorized{}); }
  static CoreError domain(DomainErrorCode code, std::uint32_t status) { return CoreError(DomainFailure{code, status}); }
  static CoreError storage(std::string what) { return CoreError(StorageFailure{std::move(what)}); }
  static CoreError invalid_request(std::string what) { return CoreError(InvalidRequest{std::move(what)}); }
  static CoreError device_not_owned(std::string account_id, std::string device_id) {
    return CoreError(DeviceNotOwned{std::move(account_id), std::move(device_id)});
  }
  static CoreError mqtt(MqttFailureKind kind, std::string device_id, std::string reason) {
    return CoreError(MqttFailure{kind, std::move(device_id), std::move(reason)});
  }
  static CoreError alarm_schedule_overflow(AlarmScheduleOverflowKind overflow, std::uint32_t limit) {
    return CoreError(AlarmScheduleOverflowFailure{overflow, limit});
  }
  static CoreError store_refusal(std::uint32_t status, std::string detail, std::vector<PublishCheck> checks) {
    return CoreError(StoreRefusal{status, std::move(detail), std::move(checks)});
  }
  static CoreError ble(BleFailure failure) { return CoreError(std::move(failure)); }
  static CoreError malformed_input(MalformedInputKind kind, std::string pattern) {
    return CoreError(MalformedInput{kind, std::move(pattern)});
  }

  const std::optional<CoreErrorKind>& kind() const { return kind_; }

  // Convenience for callers that branch on one variant.
  template <typename Payload>
  const Payload* as() const {
    return kind_ ? std::get_if<Payload>(&*kind_) : nullptr;
  }

  // The display text that core log lines write.
  std::string to_string() const;

  // The code of a Domain kind whose code lies in 0..=36; none otherwise.
  std::optional<DomainErrorCode> domain_code() const;

  // Unauthorized, or Domain with code SessionExpired whatever its status.
  bool is_session_expired() const;

  // Same variant and equal payloads field by field (texts byte for byte, the checks of a store
  // refusal in order); two errors without a kind are equal. States that carry errors are
  // published only when they differ under this equality.
  bool operator==(const CoreError& other) const = default;

 private:
  std::optional<CoreErrorKind> kind_;
};

}  // namespace brivane_core

// A code formats as its bare name ("ComputerNotFound").
template <>
struct fmt::formatter<brivane_core::DomainErrorCode> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(brivane_core::DomainErrorCode code, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(brivane_core::domain_error_code_name(code), ctx);
  }
};

template <>
struct fmt::formatter<brivane_core::CoreError> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const brivane_core::CoreError& error, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(error.to_string(), ctx);
  }
};
