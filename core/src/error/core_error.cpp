/*
 * Renders errors as text in two forms: a debug form that spells out the variant, its record and
 * the fields, and a shorter display message. Enumeration values get their names from tables
 * indexed by value; debug_name looks a name up, and wire_name builds an upper-case, prefixed form
 * from the same entry. Two visitors, one for each form, choose the rendering by payload type. The
 * remaining functions turn raw numbers into domain codes and answer questions about an error, such
 * as whether the session has ended.
 */
#include "core/src/error/core_error.h"

#include <array>
#include <cstddef>
#include <type_traits>

#include "core/src/encoding/utf8.h"

namespace brivane_core {
namespace {

// Member names by value. The position in each list is the enumeration value, so the lists must
// follow the declarations in core_error.h exactly.
constexpr std::array<std::string_view, 4> kTransportReasonNames = {"Unspecified", "Offline", "Timeout", "Other"};

// The array takes its size from the count, so too many names do not compile, while a forgotten one
// would leave an empty name at the end. Insert a new name at the position of its value.
constexpr std::array<std::string_view, kDomainErrorCodeCount> kDomainErrorCodeNames = {
    "Unspecified",
    "EmailTooFrequent",
    "IncorrectEmailOrCode",
    "SignInRejected",
    "SignInExpired",
    "SessionExpired",
    "SessionNotFound",
    "AccountDeletionFinal",
    "EmailAlreadyUsed",
    "OldHashMismatch",
    "ConfigTooLarge",
    "InvalidChallenge",
    "InvalidHardwareId",
    "UserIsNotActive",
    "ValidationError",
    "DeviceNotFound",
    "DeviceConfigNotFound",
    "AttachmentNotFound",
    "UserNotFound",
    "SimulatorNotFound",
    "SimulatorLinkedElsewhere",
    "AttachmentTooLarge",
    "AttachmentNotWebp",
    "NicknameAlreadyTaken",
    "ComputerLimitReached",
    "ComputerRemoved",
    "CompanionReplaced",
    "CompanionOutdated",
    "ComputerNotFound",
    "ComputerGrantLimitReached",
    "ComputerGrantRevoked",
    "CompanionNotDeployed",
    "ClaudeCodeNotInstalled",
    "ClaudeCodeSettingsInvalid",
    "StoreAppNotListed",
    "StoreShareLinkShowsNoVersion",
    "AppVersionNotServed",
};
// Ties the count to the last code. A code added behind it means changing the count, the name list
// and this line together.
static_assert(static_cast<std::int32_t>(DomainErrorCode::AppVersionNotServed) == kDomainErrorCodeCount - 1);

constexpr std::array<std::string_view, 4> kMqttFailureKindNames = {"Unspecified", "ConnectTimeout", "ConnectRejected",
                                                                   "Broker"};

constexpr std::array<std::string_view, 4> kAlarmScheduleOverflowKindNames = {"Unspecified", "Sounds", "TimesPerSound",
                                                                             "SoundFilename"};

constexpr std::array<std::string_view, 6> kMalformedInputKindNames = {
    "Unspecified", "AppId", "AppVersion", "ShareLink", "AppReference", "LinkedAccountHandle",
};
// The last enumerator must have index 5 for six names, so one inserted before it stops the build
// until the list grows too.
static_assert(static_cast<std::size_t>(MalformedInputKind::LinkedAccountHandle) + 1 == kMalformedInputKindNames.size());

constexpr std::array<std::string_view, 28> kBleFailureKindNames = {
    "Unspecified",
    "ScanNotAvailable",
    "ScanFailed",
    "AdapterUnavailable",
    "AdapterUnauthorized",
    "AdapterPoweredOff",
    "ConnectFailed",
    "GattOperationFailed",
    "GattOperationConflict",
    "GattDisconnected",
    "RpcTimeout",
    "DeviceNotCompatible",
    "ProtobufDecode",
    "ProtobufEncode",
    "AuthorizeMobileFailed",
    "DeviceAlreadyLinked",
    "LinkChallengeFailed",
    "CompleteLinkChallengeFailed",
    "StartWifiScanFailed",
    "GetWifiSeenApListFailed",
    "SetKnownWifiListFailed",
    "WifiJoinFailed",
    "FragmentationParse",
    "FragmentationSequence",
    "WifiScanBusy",
    "WifiStorageFull",
    "LocationOff",
    "LocationUnauthorized",
};
// Checks the length only through the last kind, 27 + 1 == 28. Two kinds swapped in the middle
// would still pass and get each other's names.
static_assert(static_cast<std::size_t>(BleFailureKind::LocationUnauthorized) + 1 == kBleFailureKindNames.size());

// The variants' names, by position in CoreErrorKind.
constexpr std::array<std::string_view, 13> kVariantNames = {
    "Transport",      "Decoding",       "Http", "Unauthorized",          "Domain",       "Storage",
    "InvalidRequest", "DeviceNotOwned", "Mqtt", "AlarmScheduleOverflow", "StoreRefusal", "Ble",
    "MalformedInput",
};
// Compares the counts, not the order. debug_string picks the name by index(), so a new alternative
// needs its name at the same position here.
static_assert(std::variant_size_v<CoreErrorKind> == kVariantNames.size());

// Uses the enumeration value as the index into its list. A value below zero or past the last name,
// as a cast from a raw number can produce, gives nullopt, and the callers decide how to show it.
template <typename Enum, std::size_t N>
std::optional<std::string_view> name_in(Enum value, const std::array<std::string_view, N>& names) {
  const auto raw = static_cast<std::int32_t>(value);
  if (raw < 0 || static_cast<std::size_t>(raw) >= N) return std::nullopt;
  return names[static_cast<std::size_t>(raw)];
}

// "TimesPerSound" under "ALARM_SCHEDULE_OVERFLOW_" gives "ALARM_SCHEDULE_OVERFLOW_TIMES_PER_SOUND".
std::string wire_form(std::string_view prefix, std::optional<std::string_view> name) {
  // A value without a name loses the prefix as well, so the result is the bare word.
  if (!name) return "unknown";
  std::string out(prefix);
  for (std::size_t i = 0; i < name->size(); ++i) {
    const char c = (*name)[i];
    const bool upper = c >= 'A' && c <= 'Z';
    // Every capital but the first starts a new word, so names must not hold runs of capitals:
    // "AppID" would become "APP_I_D".
    if (upper && i > 0) out += '_';
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// ---- Debug form --------------------------------------------------------------------------------

// A text in double quotes, with quotes, backslashes and control characters escaped so that the
// debug form stays on one line and reads back unambiguously.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const auto [code_point, length, valid] = encoding::decode_utf8(text, at);
    // Only the one bad byte is written and passed over, so decoding resumes at the very next byte.
    // A lone 0xC3 becomes \xc3.
    if (!valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    switch (code_point) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code_point));
        } else {
          // Other characters keep their original bytes, so text outside ASCII stays readable.
          out.append(text.substr(at, length));
        }
    }
    at += length;
  }
  out += '"';
}

// RecordNotation::field chooses among these overloads by the type of the field, so a field of a
// new type needs its own overload. Pass texts as std::string: a string literal would convert to
// bool and print as true.
void append_debug(std::string& out, const std::string& text) { append_quoted(out, text); }
void append_debug(std::string& out, std::uint32_t number) { out += fmt::format("{}", number); }
void append_debug(std::string& out, std::int32_t number) { out += fmt::format("{}", number); }
void append_debug(std::string& out, bool flag) { out += flag ? "true" : "false"; }

// A value without a name prints as its number, so an unknown code can still be identified in the
// debug form. The constraint keeps plain integers, flags and texts out of this overload.
template <typename Enum>
requires std::is_enum_v<Enum>
void append_debug(std::string& out, Enum value) {
  if (const auto name = debug_name(value)) {
    out += *name;
  } else {
    out += fmt::format("{}", static_cast<std::int32_t>(value));
  }
}

// Declared ahead because the list overload below calls it, while its definition needs
// RecordNotation, which comes later.
void append_debug(std::string& out, const PublishCheck& check);

// An empty list gives "[]".
void append_debug(std::string& out, const std::vector<PublishCheck>& checks) {
  out += '[';
  for (std::size_t i = 0; i < checks.size(); ++i) {
    if (i > 0) out += ", ";
    append_debug(out, checks[i]);
  }
  out += ']';
}

// "Name { a: 1, b: \"x\" }", or "Name" alone for a record without fields.
class RecordNotation {
 public:
  // Writes the name at once and keeps a reference to the output, so out must outlive the notation
  // and nothing else may be appended to it until end() is called.
  RecordNotation(std::string& out, std::string_view name) : out_(out) { out_ += name; }

  template <typename Value>
  RecordNotation& field(std::string_view name, const Value& value) {
    // The first field opens the brace and later ones add a comma, so fields appear in the order of
    // the calls.
    out_ += any_field_ ? ", " : " { ";
    any_field_ = true;
    out_ += name;
    out_ += ": ";
    append_debug(out_, value);
    return *this;
  }

  // Has to finish each chain, or a record with fields lacks its closing brace. Without fields no
  // brace was opened, so nothing is written.
  void end() {
    if (any_field_) out_ += " }";
  }

 private:
  std::string& out_;
  bool any_field_ = false;
};

void append_debug(std::string& out, const PublishCheck& check) {
  RecordNotation(out, "PublishCheck")
      .field("name", check.name)
      .field("ok", check.ok)
      .field("detail", check.detail)
      .end();
}

// Needs a call operator for each alternative of CoreErrorKind, since std::visit must be able to
// handle them all. It appends to the caller's string instead of returning one, which lets
// debug_string put the record between its parentheses. A status of 404 gives "HttpFailure {
// status: 404 }".
struct PayloadDebug {
  std::string& out;

  void operator()(const TransportFailure& p) const {
    RecordNotation(out, "TransportFailure").field("reason", p.reason).end();
  }
  void operator()(const DecodingFailure& p) const {
    RecordNotation(out, "DecodingFailure").field("what", p.what).end();
  }
  void operator()(const HttpFailure& p) const { RecordNotation(out, "HttpFailure").field("status", p.status).end(); }
  void operator()(const Unauthorized&) const { RecordNotation(out, "Unauthorized").end(); }
  void operator()(const DomainFailure& p) const {
    RecordNotation(out, "DomainFailure").field("code", p.code).field("status", p.status).end();
  }
  void operator()(const StorageFailure& p) const { RecordNotation(out, "StorageFailure").field("what", p.what).end(); }
  void operator()(const InvalidRequest& p) const { RecordNotation(out, "InvalidRequest").field("what", p.what).end(); }
  void operator()(const DeviceNotOwned& p) const {
    RecordNotation(out, "DeviceNotOwned").field("account_id", p.account_id).field("device_id", p.device_id).end();
  }
  void operator()(const MqttFailure& p) const {
    RecordNotation(out, "MqttFailure")
        .field("kind", p.kind)
        .field("device_id", p.device_id)
        .field("reason", p.reason)
        .end();
  }
  void operator()(const AlarmScheduleOverflowFailure& p) const {
    RecordNotation(out, "AlarmScheduleOverflowFailure").field("overflow", p.overflow).field("limit", p.limit).end();
  }
  void operator()(const StoreRefusal& p) const {
    RecordNotation(out, "StoreRefusal")
        .field("status", p.status)
        .field("detail", p.detail)
        .field("checks", p.checks)
        .end();
  }
  // Writes detail for every kind, including those whose display text leaves it out, so the debug
  // form of a ConnectFailed can say more than ble_display does.
  void operator()(const BleFailure& p) const {
    RecordNotation(out, "BleFailure")
        .field("kind", p.kind)
        .field("operation", p.operation)
        .field("detail", p.detail)
        .field("model", p.model)
        .field("device_code", p.device_code)
        .end();
  }
  void operator()(const MalformedInput& p) const {
    RecordNotation(out, "MalformedInput").field("kind", p.kind).field("pattern", p.pattern).end();
  }
};

// ---- Display text ------------------------------------------------------------------------------

std::string ble_display(const BleFailure& p) {
  // There is no default branch, so compilers that warn about unhandled enumerators can point out a
  // new kind. Each text uses only the fields that matter to its kind: device_code for numeric
  // results, operation and detail for named steps.
  switch (p.kind) {
    case BleFailureKind::Unspecified: return "bluetooth failure";
    case BleFailureKind::ScanNotAvailable: return "scan not available";
    case BleFailureKind::ScanFailed: return fmt::format("scan failed (code {})", p.device_code);
    case BleFailureKind::AdapterUnavailable: return "bluetooth adapter unavailable";
    case BleFailureKind::AdapterUnauthorized: return "bluetooth adapter unauthorized";
    case BleFailureKind::AdapterPoweredOff: return "bluetooth adapter powered off";
    // The text is fixed whatever detail holds; keep the reason out of it, as the wording promises.
    case BleFailureKind::ConnectFailed: return "connect failed (reason redacted)";
    case BleFailureKind::GattOperationFailed: return fmt::format("gatt {} failed ({})", p.operation, p.detail);
    case BleFailureKind::GattOperationConflict: return fmt::format("gatt {} already in flight", p.operation);
    case BleFailureKind::GattDisconnected:
      // Without an operation the longer text would have a gap after "during", so the short one is
      // used, and detail is dropped with it.
      if (p.operation.empty()) return "gatt disconnected";
      return fmt::format("gatt disconnected during {} ({})", p.operation, p.detail);
    case BleFailureKind::RpcTimeout: return fmt::format("rpc {} timed out", p.operation);
    case BleFailureKind::DeviceNotCompatible: return fmt::format("device not compatible (missing {})", p.detail);
    case BleFailureKind::ProtobufDecode: return fmt::format("protobuf decode failed for {}: {}", p.operation, p.detail);
    case BleFailureKind::ProtobufEncode: return fmt::format("protobuf encode failed for {}: {}", p.operation, p.detail);
    case BleFailureKind::AuthorizeMobileFailed: return "authorizeMobile rejected";
    case BleFailureKind::DeviceAlreadyLinked:
      return fmt::format("device already linked (model {}, hwid redacted)", p.model);
    case BleFailureKind::LinkChallengeFailed: return "linkChallenge rejected";
    case BleFailureKind::CompleteLinkChallengeFailed: return "completeLinkChallenge rejected";
    case BleFailureKind::StartWifiScanFailed: return fmt::format("startWifiScan failed (error {})", p.device_code);
    case BleFailureKind::GetWifiSeenApListFailed:
      return fmt::format("getWifiSeenAPList failed (error {})", p.device_code);
    case BleFailureKind::SetKnownWifiListFailed:
      return fmt::format("setKnownWifiList failed (error {})", p.device_code);
    case BleFailureKind::WifiJoinFailed: return fmt::format("wifi join failed (status {})", p.device_code);
    case BleFailureKind::FragmentationParse: return fmt::format("fragmentation parse error: {}", p.detail);
    case BleFailureKind::FragmentationSequence: return fmt::format("fragmentation sequence error: {}", p.detail);
    case BleFailureKind::WifiScanBusy: return "getWifiSeenAPList: the device is still scanning";
    case BleFailureKind::WifiStorageFull: return "setKnownWifiList: the device has no room for another network";
    case BleFailureKind::LocationOff: return "location off";
    case BleFailureKind::LocationUnauthorized: return "location unauthorized";
  }
  return "bluetooth failure";  // a kind value outside the enumeration
}

// Each operator returns a complete message, and enumeration values appear in their wire form, not
// as the bare member name.
struct PayloadDisplay {
  std::string operator()(const TransportFailure& p) const {
    return fmt::format("transport error ({})", wire_name(p.reason));
  }
  std::string operator()(const DecodingFailure& p) const { return fmt::format("decoding error ({})", p.what); }
  std::string operator()(const HttpFailure& p) const { return fmt::format("http {}", p.status); }
  std::string operator()(const Unauthorized&) const { return "unauthorized"; }
  std::string operator()(const DomainFailure& p) const {
    // SessionExpired with status 401 reads "DOMAIN_ERROR_CODE_SESSION_EXPIRED (http 401)". A code
    // without a name reads "unknown (http 401)"; its number then shows only in the debug form.
    return fmt::format("{} (http {})", wire_name(p.code), p.status);
  }
  std::string operator()(const StorageFailure& p) const { return fmt::format("storage error ({})", p.what); }
  std::string operator()(const InvalidRequest& p) const { return fmt::format("invalid request ({})", p.what); }
  std::string operator()(const DeviceNotOwned& p) const {
    return fmt::format("device {} is not linked to account {}", p.device_id, p.account_id);
  }
  std::string operator()(const MqttFailure& p) const {
    switch (p.kind) {
      case MqttFailureKind::ConnectTimeout:
        return fmt::format("MQTT connectTimeout for device {}: {}", p.device_id, p.reason);
      case MqttFailureKind::ConnectRejected:
        return fmt::format("MQTT connectRejected for device {}: {}", p.device_id, p.reason);
      // Covers Unspecified, Broker and values outside the enumeration. The reason stands alone
      // here, without the device, so an empty reason gives an empty message.
      default: return p.reason;
    }
  }
  std::string operator()(const AlarmScheduleOverflowFailure& p) const {
    return fmt::format("alarm schedule too large ({}, at most {})", wire_name(p.overflow), p.limit);
  }
  std::string operator()(const StoreRefusal& p) const {
    // The checks are left out of this text and appear only in the debug form.
    return fmt::format("the store refused with {}: {}", p.status, p.detail);
  }
  std::string operator()(const BleFailure& p) const { return ble_display(p); }
  std::string operator()(const MalformedInput& p) const {
    return fmt::format("malformed input ({})", wire_name(p.kind));
  }
};

}  // namespace

// The debug_name functions return views of string literals, which stay valid for the whole run, so
// callers may keep them without a copy.
std::optional<std::string_view> debug_name(TransportReason value) { return name_in(value, kTransportReasonNames); }
std::optional<std::string_view> debug_name(DomainErrorCode value) { return name_in(value, kDomainErrorCodeNames); }
std::optional<std::string_view> debug_name(MqttFailureKind value) { return name_in(value, kMqttFailureKindNames); }
std::optional<std::string_view> debug_name(AlarmScheduleOverflowKind value) {
  return name_in(value, kAlarmScheduleOverflowKindNames);
}
std::optional<std::string_view> debug_name(MalformedInputKind value) {
  return name_in(value, kMalformedInputKindNames);
}
std::optional<std::string_view> debug_name(BleFailureKind value) { return name_in(value, kBleFailureKindNames); }

std::string wire_name(TransportReason value) { return wire_form("TRANSPORT_REASON_", debug_name(value)); }
std::string wire_name(DomainErrorCode value) { return wire_form("DOMAIN_ERROR_CODE_", debug_name(value)); }
// This prefix has no "KIND" in it, unlike the one for MalformedInputKind, so a prefix cannot be
// derived from the type's name.
std::string wire_name(AlarmScheduleOverflowKind value) {
  return wire_form("ALARM_SCHEDULE_OVERFLOW_", debug_name(value));
}
std::string wire_name(MalformedInputKind value) { return wire_form("MALFORMED_INPUT_KIND_", debug_name(value)); }

// Brings any number into the enumeration: negative values, the count itself and everything above
// it become Unspecified, so an unknown code cannot be told from a real 0 afterwards.
DomainErrorCode domain_error_code_from_value(std::int32_t value) {
  if (value < 0 || value >= kDomainErrorCodeCount) return DomainErrorCode::Unspecified;
  return static_cast<DomainErrorCode>(value);
}

std::string_view domain_error_code_name(DomainErrorCode code) {
  // from_value keeps every in-range code, so the name always exists.
  return *debug_name(domain_error_code_from_value(static_cast<std::int32_t>(code)));
}

// Names both the alternative and its record, as in "Http(HttpFailure { status: 404 })". An
// Unauthorized has no fields and gives "Unauthorized(Unauthorized)".
std::string debug_string(const CoreErrorKind& kind) {
  std::string out(kVariantNames[kind.index()]);
  out += '(';
  std::visit(PayloadDebug{out}, kind);
  out += ')';
  return out;
}

// Applies the same quoting and escaping as the text fields of the debug form, so a"b comes back as
// "a\"b".
std::string debug_quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string CoreError::to_string() const {
  // An error may carry no kind, so this test must come before kind_ is dereferenced.
  if (!kind_) return "error without a kind";
  return std::visit(PayloadDisplay{}, *kind_);
}

// Gives nullopt for an error of another variant and also for a domain code without a name, so a
// returned code is always one listed in the name table. Unspecified has a name and is returned
// like the others.
std::optional<DomainErrorCode> CoreError::domain_code() const {
  const auto* domain = as<DomainFailure>();
  if (!domain || !debug_name(domain->code)) return std::nullopt;
  return domain->code;
}

// Two forms count as an ended session: Unauthorized, and a domain failure with exactly the code
// SessionExpired. Related codes such as SessionNotFound or SignInExpired do not count, nor does an
// HttpFailure, whatever its status.
bool CoreError::is_session_expired() const {
  if (as<Unauthorized>()) return true;
  const auto* domain = as<DomainFailure>();
  return domain && domain->code == DomainErrorCode::SessionExpired;
}

}  // namespace brivane_core
