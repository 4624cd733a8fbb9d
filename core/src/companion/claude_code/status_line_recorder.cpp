/*
 * Takes one status input, keeps its rate limits with a timestamp and, when asked, rewrites the
 * input as ASCII for the next command in the pipe. The two steps are independent: only keeping
 * parses the JSON, while passing on works on the raw bytes, so text that is no JSON is still
 * handed on. A failure to keep the limits ends in a log line.
 */
#include "core/src/companion/claude_code/status_line_recorder.h"

#include <chrono>
#include <optional>

#include "core/log-file/src/log.h"
#include "core/src/companion/claude_code/claude_code_files.h"
#include "core/src/companion/claude_code/claude_code_paths.h"
#include "core/src/encoding/utf8.h"
#include "core/src/error/result.h"
#include "core/src/json/value.h"

namespace brivane_core::companion::claude_code {
namespace {

// Limits are written in this order, whatever order the input has; other keys are dropped.
constexpr std::string_view kLimitKeys[] = {"five_hour", "seven_day", "spend_limit"};

void append_unit(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Keeps the limits of a status input in the usage file; none when there is nothing to keep
// or it was kept, else the failure.
std::optional<CoreError> keep_limits(std::string_view input) {
  const auto folder = claude_code_paths();
  if (!folder) return CoreError::domain(DomainErrorCode::ClaudeCodeNotInstalled, 0);

  auto status = json::parse_value(input);
  if (!status) return CoreError::decoding(fmt::format("Claude Code's status line input: {}", status.error()));
  const auto* status_object = status->if_object();
  const auto* rate_limits_value = status_object ? status_object->if_contains("rate_limits") : nullptr;
  const auto* rate_limits = rate_limits_value ? rate_limits_value->if_object() : nullptr;
  // Not a failure: the usage file from an earlier input stays as it is. An empty object does go on
  // and replaces that file.
  if (rate_limits == nullptr) return std::nullopt;

  json::Object limits;
  for (const auto key : kLimitKeys) {
    if (const auto* limit = rate_limits->if_contains(key)) limits[key] = *limit;
  }
  // Counted here because `limits` is moved from below.
  const std::size_t kept = limits.size();
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  json::Object record;
  record["rate_limits"] = std::move(limits);
  record["reported_at"] = recorded_at_ms(std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count());

  if (auto written = write_file_atomically(*folder / kUsageFileName, record); !written) return written.error();
  brivane_log::debug(kLogTarget, "Claude Code usage: recorded {} of its limits", kept);
  return std::nullopt;
}

}  // namespace

std::string pass_on_text(std::string_view input) {
  std::string out;
  out.reserve(input.size() + input.size() / 4);
  for (std::size_t at = 0; at < input.size();) {
    const auto c = static_cast<unsigned char>(input[at]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    // `valid` is not looked at: a bad byte goes out as the decoder's replacement code point. The
    // loop ends only because `length` is at least 1.
    const auto decoded = encoding::decode_utf8(input, at);
    const std::uint32_t code_point = decoded.code_point;
    if (code_point > 0xFFFF) {
      // U+1F600 leaves 0xF600: the top bits 0x3D give d83d, the low ten bits 0x200 give de00.
      const std::uint32_t above = code_point - 0x10000;
      append_unit(out, 0xD800 + (above >> 10));
      append_unit(out, 0xDC00 + (above & 0x3FF));
    } else {
      append_unit(out, code_point);
    }
    at += decoded.length;
  }
  return out;
}

// The sign is tested first because division alone would turn -1'000'000 into -1.
std::int64_t recorded_at_ms(std::int64_t unix_ns) { return unix_ns < 0 ? 0 : unix_ns / 1'000'000; }

std::string record_status_line_input(std::string_view input, bool pass_on) {
  if (auto failure = keep_limits(input)) {
    brivane_log::error(kLogTarget, "Claude Code usage: its limits were not kept: {}", *failure);
  }
  return pass_on ? pass_on_text(input) : std::string();
}

}  // namespace brivane_core::companion::claude_code
