// The records of the two usage readings: ai.claude.usage (AiClaudeUsage) and ai.codex.usage
// (AiCodexUsage). Times are milliseconds since 1970; percentages have one decimal, dollar
// amounts two. Fields are declared in the order their keys are written (ai_usage_json.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivane_core::companion::readings::ai {

struct AiClaudeUsageWindows {
  std::uint32_t minutes = 0;
  double used_percent = 0;
  std::optional<std::int64_t> resets_at;
  friend bool operator==(const AiClaudeUsageWindows&, const AiClaudeUsageWindows&) = default;
};

enum class AiClaudeUsageSpendPeriod : std::uint8_t { Daily, Weekly, Monthly };

struct AiClaudeUsageSpend {
  double used_percent = 0;
  std::int64_t resets_at = 0;
  std::optional<double> used_usd;
  std::optional<double> limit_usd;
  std::optional<AiClaudeUsageSpendPeriod> period;
  friend bool operator==(const AiClaudeUsageSpend&, const AiClaudeUsageSpend&) = default;
};

struct AiClaudeUsage {
  std::vector<AiClaudeUsageWindows> windows;
  std::optional<AiClaudeUsageSpend> spend;
  std::int64_t reported_at = 0;
  friend bool operator==(const AiClaudeUsage&, const AiClaudeUsage&) = default;
};

struct AiCodexUsageWindows {
  std::uint32_t minutes = 0;
  double used_percent = 0;
  std::optional<std::int64_t> resets_at;
  friend bool operator==(const AiCodexUsageWindows&, const AiCodexUsageWindows&) = default;
};

struct AiCodexUsageCredits {
  std::optional<double> balance;
  bool unlimited = false;
  friend bool operator==(const AiCodexUsageCredits&, const AiCodexUsageCredits&) = default;
};

struct AiCodexUsage {
  std::optional<std::string> plan;
  std::vector<AiCodexUsageWindows> windows;
  std::optional<AiCodexUsageCredits> credits;
  std::int64_t reported_at = 0;
  friend bool operator==(const AiCodexUsage&, const AiCodexUsage&) = default;
};

}  // namespace brivane_core::companion::readings::ai
