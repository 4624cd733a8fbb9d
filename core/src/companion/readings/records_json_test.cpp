/*
 * Pins down the exact JSON text that reading records turn into, through two routes: json::to_text,
 * which writes a record straight to a string, and reading_value, which builds a JSON value that
 * write_compact then prints. Both have to agree on key order, on nulls and on whether a number is
 * written as a decimal or as an integer.
 */
#include "core/src/companion/readings/records_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brivane_core::companion::readings {
namespace {

// Stands for a measurement that came out undefined; JSON has no spelling for it or for an
// infinity, so both are expected as null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// T is deduced from the argument, so an empty optional has to be passed with its full type, as in
// std::optional<GameFps>(), for the right overload to be chosen.
template <typename T>
std::string text(const T& reading) {
  return json::to_text(reading);
}

// The comparison is of whole strings, so a reordered or dropped key fails. Doubles keep a mark of
// their kind (12 is written 12.0, 1e16 as 1e+16), while integers stay bare up to UINT64_MAX, which
// a double could not hold exactly.
TEST(RecordsJson, EveryKeyInOrderWithNullsForMissingAndNonFiniteValues) {
  // Each pair is the written text, then the expected one. Where an expectation spans several raw
  // strings, the compiler joins them into one, so no separator may be added between them.
  const std::pair<std::string, std::string> cases[] = {
      {text(CpuLoad{12, {0.1, kNaN, 100}}), R"({"total":12.0,"cores":[0.1,null,100.0]})"},
      {text(CpuLoad{kInf, {}}), R"({"total":null,"cores":[]})"},
      {text(CpuClock{3300, {-kInf, 2400}}), R"({"average_mhz":3300.0,"cores_mhz":[null,2400.0]})"},
      {text(CpuTemp{41.5, {41.5, std::nullopt, 43, kNaN}}), R"({"package":41.5,"cores":[41.5,null,43.0,null]})"},
      {text(CpuPower{0}), R"({"package":0.0})"},
      {text(Memory{1, 2, 3, 4}), R"({"used":1,"total":2,"swap_used":3,"swap_total":4})"},
      {text(std::vector<Gpu>{{"A \"fast\" one", 5.5, 1ull << 40, std::nullopt, std::nullopt, 0.1},
                             {"B", {}, {}, {}, 60, {}}}),
       R"([{"name":"A \"fast\" one","load":5.5,"memory_used":1099511627776,"memory_total":null,"temp":null,"power":0.1},)"
       R"({"name":"B","load":null,"memory_used":null,"memory_total":null,"temp":60.0,"power":null}])"},
      {text(std::vector<DiskSpace>{{"/", 10, 20}}), R"([{"mount":"/","used":10,"total":20}])"},
      {text(DiskIo{UINT64_MAX, 0}), R"({"read":18446744073709551615,"write":0})"},
      {text(NetRate{7, 8}), R"({"up":7,"down":8})"},
      {text(Battery{100, false, std::nullopt}), R"({"percent":100.0,"charging":false,"minutes_left":null})"},
      {text(Battery{42, true, 59u}), R"({"percent":42.0,"charging":true,"minutes_left":59})"},
      {text(Uptime{-1}), R"({"booted_at":-1})"},
      {text(std::vector<Fans>{
           {FansKind::Cpu, 1200}, {FansKind::Case, std::nullopt}, {FansKind::Gpu, 0}, {FansKind::Other, kNaN}}),
       R"([{"kind":"cpu","rpm":1200.0},{"kind":"case","rpm":null},{"kind":"gpu","rpm":0.0},{"kind":"other","rpm":null}])"},
      {text(MediaNowPlaying{"Player", std::nullopt, "Artist", "Album", std::nullopt, MediaNowPlayingState::Paused,
                            std::nullopt, std::nullopt, 180000u}),
       R"({"app":"Player","title":null,"artist":"Artist","album":"Album","artwork":null,"state":"paused",)"
       R"("position_ms":null,"position_at":null,"duration_ms":180000})"},
      {text(std::optional<MediaNowPlaying>()), "null"},
      {text(PresenceMic{true}), R"({"in_use":true})"},
      {text(PresenceCamera{false}), R"({"in_use":false})"},
      {text(PresenceIdle{std::nullopt, true}), R"({"idle_since":null,"locked":true})"},
      {text(PresenceIdle{1700000000000, false}), R"({"idle_since":1700000000000,"locked":false})"},
      {text(GameFps{"Game", 143.99, 1e-7}), R"({"app":"Game","fps":143.99,"fps_low":1e-7})"},
      {text(std::optional<GameFps>()), "null"},
      {text(AiClaudeUsage{{{300, 12.5, 1700000000000}, {10080, 3, std::nullopt}}, std::nullopt, 5}),
       R"({"windows":[{"minutes":300,"used_percent":12.5,"resets_at":1700000000000},)"
       R"({"minutes":10080,"used_percent":3.0,"resets_at":null}],"spend":null,"reported_at":5})"},
      {text(AiClaudeUsage{{}, AiClaudeUsageSpend{50, 6, 1.25, std::nullopt, AiClaudeUsageSpendPeriod::Monthly}, 7}),
       R"({"windows":[],"spend":{"used_percent":50.0,"resets_at":6,"used_usd":1.25,"limit_usd":null,)"
       R"("period":"monthly"},"reported_at":7})"},
      {text(AiCodexUsage{std::nullopt, {{60, 1e16, std::nullopt}}, std::nullopt, 8}),
       R"({"plan":null,"windows":[{"minutes":60,"used_percent":1e+16,"resets_at":null}],"credits":null,"reported_at":8})"},
      {text(AiCodexUsage{"plus", {}, AiCodexUsageCredits{std::nullopt, true}, 9}),
       R"({"plan":"plus","windows":[],"credits":{"balance":null,"unlimited":true},"reported_at":9})"},
  };
  // EXPECT_EQ rather than ASSERT_EQ lets the remaining cases run after a mismatch.
  for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

// A value tree that stored every number as a double would print Memory's 1 as 1.0; this catches
// that, and the opposite loss of 12.0 to 12.
TEST(RecordsJson, ReadingValueKeepsTheNumbersKinds) {
  auto value = reading_value(Memory{1, 2, 3, 4});
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(json::write_compact(*value), R"({"used":1,"total":2,"swap_used":3,"swap_total":4})");

  // Not-a-number inside a list becomes a null element, and the conversion as a whole still
  // succeeds.
  auto load = reading_value(CpuLoad{12, {kNaN}});
  ASSERT_TRUE(load);
  EXPECT_EQ(json::write_compact(*load), R"({"total":12.0,"cores":[null]})");

  // An empty optional is a successful result holding JSON null, not an error, so success is
  // asserted before the value is looked at.
  auto nothing = reading_value(std::optional<MediaNowPlaying>());
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->is_null());
}

}  // namespace
}  // namespace brivane_core::companion::readings
