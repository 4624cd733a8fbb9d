/*
 * Runs the usage reading end to end: each test writes a usage file into the fixture's folder,
 * calls read_claude_usage and compares the record, its JSON or the error text. The helpers wrap a
 * fragment in the surrounding file, so a case shows just the part it is about.
 */
#include "core/src/companion/readings/ai/claude_usage.h"

#include <gtest/gtest.h>

#include "core/src/companion/claude_code/claude_code_test_folder.h"
#include "core/src/companion/readings/records_json.h"

namespace brivane_core::companion::readings::ai {
namespace {

using claude_code::kUsageFileName;

class ClaudeUsageTest : public claude_code::ClaudeCodeFolderTest {
 protected:
  AiClaudeUsage usage_of(std::string_view rate_limits) {
    // Doubled braces are fmt's escape for a literal brace; the single pair takes the fragment.
    write(kUsageFileName, fmt::format(R"({{"rate_limits": {}, "reported_at": 1767290000123}})", rate_limits));
    auto usage = read_claude_usage();
    EXPECT_TRUE(usage) << usage.error();
    EXPECT_TRUE(usage && *usage);
    // EXPECT does not stop the helper, and ASSERT cannot be used in a function that returns a
    // value, so a failed read yields an empty record instead of dereferencing nothing.
    return usage && *usage ? **usage : AiClaudeUsage{};
  }
  std::optional<AiClaudeUsageSpend> spend_of(std::string_view spend_limit) {
    return usage_of(fmt::format(R"({{"spend_limit": {}}})", spend_limit)).spend;
  }
};

TEST_F(ClaudeUsageTest, NoUsageFileIsNoUsageYet) {
  const auto usage = read_claude_usage();
  // The outer result succeeded; the inner optional is what is empty.
  ASSERT_TRUE(usage);
  EXPECT_FALSE(*usage);
}

TEST_F(ClaudeUsageTest, WindowsComeInTheirFixedOrderClampedAndRounded) {
  // The file names seven_day first, yet five_hour comes out first. 120 is clamped to 100, 12.25
  // rounds up to 12.3, and the reset time goes from seconds to milliseconds.
  const auto usage = usage_of(R"({
    "seven_day": {"used_percentage": 120},
    "five_hour": {"used_percentage": 12.25, "resets_at": 1767300000}})");
  EXPECT_EQ(json::to_text(usage),
            R"({"windows":[{"minutes":300,"used_percent":12.3,"resets_at":1767300000000},)"
            R"({"minutes":10080,"used_percent":100.0,"resets_at":null}],"spend":null,"reported_at":1767290000123})");
}

// 9223372036854775808 is 2^63, one past the largest i64, so the reset time becomes null while the
// window stays. A negative time is accepted: -60 s becomes -60000 ms.
TEST_F(ClaudeUsageTest, AWindowWithoutANumberIsLeftOutAndABadResetTimeIsNull) {
  const struct {
    std::string_view five_hour;
    std::optional<AiClaudeUsageWindows> window;
  } cases[] = {
      {R"({"used_percentage": 50, "resets_at": 1767300000.5})", AiClaudeUsageWindows{300, 50.0, std::nullopt}},
      {R"({"used_percentage": 50, "resets_at": 9223372036854775808})", AiClaudeUsageWindows{300, 50.0, std::nullopt}},
      {R"({"used_percentage": 50, "resets_at": -60})", AiClaudeUsageWindows{300, 50.0, -60000}},
      {R"({"used_percentage": -3.5})", AiClaudeUsageWindows{300, 0.0, std::nullopt}},
      {R"({"used_percentage": 0.05})", AiClaudeUsageWindows{300, 0.1, std::nullopt}},
      {R"({"used_percentage": "12"})", std::nullopt},
      {R"({"resets_at": 1767300000})", std::nullopt},
      {R"([50])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.five_hour);
    const auto usage = usage_of(fmt::format(R"({{"five_hour": {}}})", c.five_hour));
    if (c.window) {
      EXPECT_EQ(usage.windows, std::vector{*c.window});
    } else {
      EXPECT_TRUE(usage.windows.empty());
    }
  }
  EXPECT_TRUE(usage_of("[1, 2]").windows.empty());
}

TEST_F(ClaudeUsageTest, TheSpendNeedsAPercentageAndAResetTime) {
  // Unlike a window's percentage, the spend's is not capped at 100, so 120 stays 120.
  EXPECT_EQ(spend_of(R"({"used_percentage": 120, "resets_at": 1767300000, "used_usd": 12.5, "limit_usd": 100.125,
                         "period": "weekly"})"),
            (AiClaudeUsageSpend{120.0, 1767300000000, 12.5, 100.13, AiClaudeUsageSpendPeriod::Weekly}));
  // A reset time of 0 counts as present. The string "12" is no amount, and "Monthly" with a
  // capital is no known period.
  EXPECT_EQ(spend_of(R"({"used_percentage": -1, "resets_at": 0, "used_usd": -5, "limit_usd": "12",
                         "period": "Monthly"})"),
            (AiClaudeUsageSpend{0.0, 0, 0.0, std::nullopt, std::nullopt}));
  EXPECT_EQ(spend_of(R"({"used_percentage": 1, "resets_at": 0, "period": "daily"})")->period,
            AiClaudeUsageSpendPeriod::Daily);
  EXPECT_EQ(spend_of(R"({"used_percentage": 1, "resets_at": 0, "period": "monthly"})")->period,
            AiClaudeUsageSpendPeriod::Monthly);

  EXPECT_EQ(spend_of(R"({"used_percentage": 12})"), std::nullopt);
  // 1.0 is refused because a reset time must be written as an integer.
  EXPECT_EQ(spend_of(R"({"used_percentage": 12, "resets_at": 1.0})"), std::nullopt);
  EXPECT_EQ(spend_of(R"({"used_percentage": null, "resets_at": 1})"), std::nullopt);
  EXPECT_EQ(spend_of(R"("spent")"), std::nullopt);

  const AiClaudeUsage with_spend{
      {}, AiClaudeUsageSpend{1.5, 2, std::nullopt, 3.0, AiClaudeUsageSpendPeriod::Monthly}, 4};
  // Missing amounts appear as null and whole dollar amounts keep a decimal, as in 3.0.
  EXPECT_EQ(json::to_text(with_spend),
            R"({"windows":[],"spend":{"used_percent":1.5,"resets_at":2,"used_usd":null,"limit_usd":3.0,)"
            R"("period":"monthly"},"reported_at":4})");
}

// Covers a fraction, an absent time, 2^63, a string and a top-level array, all with the same
// error. A negative integer is still a valid time.
TEST_F(ClaudeUsageTest, AUsageFileWithoutAWholeTimeFails) {
  for (const std::string_view file :
       {R"({"reported_at": 1767290000123.0})", R"({"rate_limits": {}})", R"({"reported_at": 9223372036854775808})",
        R"({"reported_at": "1767290000123"})", R"([1767290000123])"}) {
    SCOPED_TRACE(file);
    write(kUsageFileName, file);
    EXPECT_EQ(read_claude_usage().error(), "Claude Code's usage has no time");
  }
  write(kUsageFileName, R"({"reported_at": -5})");
  EXPECT_EQ(read_claude_usage().value()->reported_at, -5);
}

TEST_F(ClaudeUsageTest, AFileThatDoesNotReadNamesWhy) {
  write(kUsageFileName, R"({"reported_at": 1} trailing)");
  EXPECT_EQ(read_claude_usage().error(), "Claude Code's usage does not read: trailing characters at line 1 column 20");
  // The file must go first, because the next line needs a directory of the same name. Reading that
  // directory then fails with an error other than "not found", which must be reported and not
  // taken for "no usage yet".
  std::filesystem::remove(usage_path());
  write("brivane-companion-usage.json/x", "");
  EXPECT_EQ(read_claude_usage().error(), "Claude Code's usage cannot be read: Is a directory (os error 21)");
}

}  // namespace
}  // namespace brivane_core::companion::readings::ai
