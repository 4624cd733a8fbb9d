// Which reading kinds this computer can give: the log name of each kind, and the helpers
// that turn a probe's outcome into a log line and a value or an availability, for the
// session set-up and for ReadingSources::refresh_availability (the refresh and the
// availability that the link reads are ReadingSources' own, in availability.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/src/companion/readings/helper_reply.h"
#include "core/src/companion/readings/reading_kind.h"
#include "core/src/companion/readings/reading_result.h"
#include "platform/check.h"

namespace brivane_core::companion::readings {

// The target of the set-up's, the helpers' and the refresh's log lines.
inline constexpr std::string_view kReadingsTarget = "brivane_core::companion::readings";

// The short English phrase that names a kind in log lines: "the processor's load", "the
// frame rate", ... None for memory, disk.space and battery, whose lines name them in their
// own words.
std::optional<std::string_view> log_name(ReadingKind kind);
// The log name of a kind that has one.
std::string_view named(ReadingKind kind);

// How a sensors-helper reply counts for availability, whatever it carries.
enum class ReplyStanding : std::uint8_t { Value, NeedsSetup, Unsupported, Failed };

// available for a value; needs_setup and unsupported (each with a Debug line) for those
// replies; none for a failed one (a Warn line; the caller keeps what it had).
std::optional<Availability> availability_of(ReplyStanding standing, const std::string& text, std::string_view log_name);

template <typename T>
std::optional<Availability> availability_of(const HelperReply<T>& reply, std::string_view log_name) {
  using Kind = typename HelperReply<T>::Kind;
  switch (reply.kind()) {
    case Kind::Value: return availability_of(ReplyStanding::Value, reply.text(), log_name);
    case Kind::NeedsSetup: return availability_of(ReplyStanding::NeedsSetup, reply.text(), log_name);
    case Kind::Unsupported: return availability_of(ReplyStanding::Unsupported, reply.text(), log_name);
    case Kind::Failed: return availability_of(ReplyStanding::Failed, reply.text(), log_name);
    case Kind::NothingYet: break;
  }
  // Only a frame-rate question of one process can have nothing yet, and it is never put
  // to availability.
  BRIVANE_CHECK(false, "a helper reply with nothing yet asked for its availability");
  return std::nullopt;
}

// Logs Warn "Companion: {} cannot be read here: {}".
void log_unreadable(std::string_view log_name, const std::string& error);

// The set-up's result: the value, or none after the Warn line.
template <typename T>
std::optional<T> readable_or_log(std::string_view log_name, ReadingResult<T> result) {
  if (result) return std::move(*result);
  log_unreadable(log_name, result.error());
  return std::nullopt;
}
// The same for a probe without a value: whether it passed.
bool readable_or_log(std::string_view log_name, const ReadingResult<void>& result);

// available for a success; unsupported after logging the same line at Info.
Availability available_or_log(std::string_view log_name, const std::string* error);
template <typename T>
Availability available_or_log(std::string_view log_name, const ReadingResult<T>& result) {
  return available_or_log(log_name, result ? nullptr : &result.error());
}

// ai.claude.usage: available while Claude Code's status line records its usage, else
// needs_setup.
Availability claude_usage_availability();
// ai.codex.usage: available when Codex's sessions folder exists as a folder, else
// needs_setup.
Availability codex_usage_availability();

}  // namespace brivane_core::companion::readings
