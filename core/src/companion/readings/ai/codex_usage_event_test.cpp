/*
 * Checks how one Codex log line becomes a usage record: the quick text test, what makes a line an
 * event, then its windows, credits and plan. The windows, credits and plan cases go through
 * usage_of, which wraps the given members in a complete event line, parses it and hands the JSON
 * to codex_usage_event. Cases that need a line of another shape give it to event_of themselves.
 * The tests share no changing state, so they can run in any order.
 */
#include "core/src/companion/readings/ai/codex_usage_event.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace brivane_core::companion::readings::ai {
namespace {

constexpr std::string_view kTime = "2025-01-02T03:04:05.678Z";
// The same moment as kTime in milliseconds since 1970, so the two constants must change together.
constexpr std::int64_t kTimeMs = 1'735'787'045'678;

// A usage event line with the given members of "rate_limits".
std::string event_line(std::string_view rate_limits, std::string_view timestamp = kTime) {
  // Doubled braces are fmt's escape for one literal brace. The members land unquoted inside the
  // braces of "rate_limits", so callers pass them without outer braces, and an empty text gives an
  // empty object.
  return fmt::format(
      R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","rate_limits":{{{}}}}}}})", timestamp,
      rate_limits);
}

std::optional<AiCodexUsage> event_of(std::string_view line) {
  // A text that is not valid JSON fails here, in value(), before the code under test runs.
  return codex_usage_event(json::parse_value(line).value());
}

AiCodexUsage usage_of(std::string_view rate_limits) {
  const auto usage = event_of(event_line(rate_limits));
  // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
  // After a failure the empty usage lets the caller's comparison go on.
  EXPECT_TRUE(usage) << rate_limits;
  return usage.value_or(AiCodexUsage{});
}

TEST(CodexUsageEventTest, OnlyLinesWithBothTokensInTheirExactFormAreReadAsJson) {
  EXPECT_TRUE(may_be_codex_usage_event(event_line("")));
  // One space before the brace is enough to be turned away, although the JSON means the same.
  EXPECT_FALSE(may_be_codex_usage_event(R"({"payload":{"type":"token_count","rate_limits": {}}})"));
  EXPECT_FALSE(may_be_codex_usage_event(R"({"payload":{"type":"token_count"}})"));
  // The closing quote is part of the text looked for, so a longer type name that begins alike does
  // not match.
  EXPECT_FALSE(may_be_codex_usage_event(R"({"payload":{"type":"token_count_x","rate_limits":{}}})"));
}

TEST(CodexUsageEventTest, AnEventIsATokenCountWithRateLimitsOfCodexAndATime) {
  // A "limit_id" that is null or a number counts as absent and keeps the event; another text rules
  // it out. The later cases each spoil one part: the time's form, the missing time, the kind of
  // "rate_limits", the payload's type, the payload's kind, and the line's own kind.
  const struct {
    std::string line;
    bool is_event;
  } cases[] = {
      {event_line(R"("limit_id":"codex")"), true},
      {event_line(R"("limit_id":null)"), true},
      {event_line(R"("limit_id":7)"), true},
      {event_line(""), true},
      {event_line(R"("limit_id":"other")"), false},
      {event_line("", "2025-01-02 03:04:05Z"), false},
      {R"({"payload":{"type":"token_count","rate_limits":{}}})", false},
      {R"({"timestamp":"2025-01-02T03:04:05Z","payload":{"type":"token_count","rate_limits":[]}})", false},
      {R"({"timestamp":"2025-01-02T03:04:05Z","payload":{"type":"turn","rate_limits":{}}})", false},
      {R"({"timestamp":"2025-01-02T03:04:05Z","payload":"token_count"})", false},
      {R"(["token_count"])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(event_of(c.line).has_value(), c.is_event);
  }
  EXPECT_EQ(usage_of("").reported_at, kTimeMs);
}

TEST(CodexUsageEventTest, WindowsNeedWholeMinutesAndAPercentageAndComeShortestFirst) {
  // The longer window is given first and must come out second. 150 is limited to 100 and -2.55 to
  // 0; the whole number of seconds is multiplied by 1000, while 1.5 is no integer and leaves the
  // reset time empty without losing the window.
  EXPECT_EQ(usage_of(R"("primary":{"window_minutes":10080,"used_percent":150,"resets_at":1767300000},)"
                     R"("secondary":{"window_minutes":300,"used_percent":-2.55,"resets_at":1.5})")
                .windows,
            (std::vector<AiCodexUsageWindows>{{300, 0.0, std::nullopt}, {10080, 100.0, 1'767'300'000'000}}));
  // Windows of equal length are both kept, with the primary one first.
  EXPECT_EQ(
      usage_of(R"("primary":{"window_minutes":60,"used_percent":1},"secondary":{"window_minutes":60,"used_percent":2})")
          .windows,
      (std::vector<AiCodexUsageWindows>{{60, 1.0, std::nullopt}, {60, 2.0, std::nullopt}}));
  EXPECT_EQ(usage_of(R"("primary":{"window_minutes":4294967295,"used_percent":12.34})").windows,
            (std::vector<AiCodexUsageWindows>{{4294967295u, 12.3, std::nullopt}}));

  // Each window breaks one rule: minutes written as a fraction, below zero, one above the unsigned
  // 32-bit limit, or missing; a percentage given as text; an array in place of an object.
  for (const std::string_view window :
       {R"({"window_minutes":300.0,"used_percent":1})", R"({"window_minutes":-1,"used_percent":1})",
        R"({"window_minutes":4294967296,"used_percent":1})", R"({"used_percent":1})",
        R"({"window_minutes":300,"used_percent":"1"})", R"([300,1])"}) {
    SCOPED_TRACE(window);
    EXPECT_TRUE(usage_of(fmt::format(R"("primary":{})", window)).windows.empty());
  }
}

TEST(CodexUsageEventTest, CreditsNeedHasCreditsTrueAndTheirBalanceIsANumberOrItsText) {
  const struct {
    std::string_view credits;
    // None means no credits at all, which differs from credits whose balance is null.
    std::optional<AiCodexUsageCredits> read;
  } cases[] = {
      {R"({"has_credits":true,"unlimited":false,"balance":"12.34"})", AiCodexUsageCredits{12.3, false}},
      {R"({"has_credits":true,"unlimited":false,"balance":12.35})", AiCodexUsageCredits{12.4, false}},
      {R"({"has_credits":true,"balance":"+1e2"})", AiCodexUsageCredits{100.0, false}},
      {R"({"has_credits":true,"balance":-3})", AiCodexUsageCredits{0.0, false}},
      {R"({"has_credits":true,"unlimited":"yes","balance":"-0.01"})", AiCodexUsageCredits{0.0, false}},
      {R"({"has_credits":true,"unlimited":true,"balance":"12.34"})", AiCodexUsageCredits{std::nullopt, true}},
      {R"({"has_credits":true,"balance":"twelve"})", AiCodexUsageCredits{std::nullopt, false}},
      {R"({"has_credits":true,"balance":"inf"})", AiCodexUsageCredits{std::nullopt, false}},
      {R"({"has_credits":true,"balance":"-inf"})", AiCodexUsageCredits{0.0, false}},
      {R"({"has_credits":true,"balance":"-Infinity"})", AiCodexUsageCredits{0.0, false}},
      {R"({"has_credits":true,"balance":"nan"})", AiCodexUsageCredits{std::nullopt, false}},
      {R"({"has_credits":true,"balance":" 12"})", AiCodexUsageCredits{std::nullopt, false}},
      {R"({"has_credits":true,"balance":true})", AiCodexUsageCredits{std::nullopt, false}},
      {R"({"has_credits":true})", AiCodexUsageCredits{std::nullopt, false}},
      {R"({"has_credits":false,"balance":"12.34"})", std::nullopt},
      {R"({"has_credits":"true","balance":"12.34"})", std::nullopt},
      {R"({"balance":"12.34"})", std::nullopt},
      {R"(true)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.credits);
    EXPECT_EQ(usage_of(fmt::format(R"("credits":{})", c.credits)).credits, c.read);
  }
}

TEST(CodexUsageEventTest, ThePlanIsCutToWholeCharactersOf256Utf16Units) {
  EXPECT_EQ(usage_of(fmt::format(R"("plan_type":"{}")", std::string(300, 'p'))).plan, std::string(256, 'p'));
  // A character above U+FFFF takes two units and is not split.
  const std::string emoji = "\U0001F600";
  // 255 units plus the two of the emoji make 257, one too many, so the whole emoji goes and 255
  // remain.
  EXPECT_EQ(usage_of(fmt::format(R"("plan_type":"{}{}")", std::string(255, 'p'), emoji)).plan, std::string(255, 'p'));
  // Here 254 plus 2 is exactly 256 and the emoji stays. The limit counts UTF-16 units, not bytes:
  // this plan is 258 bytes long in UTF-8.
  EXPECT_EQ(usage_of(fmt::format(R"("plan_type":"{}{}")", std::string(254, 'p'), emoji)).plan,
            std::string(254, 'p') + emoji);
  EXPECT_EQ(usage_of(R"("plan_type":"pro")").plan, "pro");
  EXPECT_EQ(usage_of(R"("plan_type":5)").plan, std::nullopt);
}

}  // namespace
}  // namespace brivane_core::companion::readings::ai
