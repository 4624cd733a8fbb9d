/*
 * Checks which records reach a logger: the filter's choice by target and level, and the facade's
 * level check, which has to come before formatting. Capturing loggers receive what gets through,
 * and an argument that counts its own formatting shows whether text was built. Logger and level
 * are process-wide, so the tests that change them leave logging off at the end.
 */
#include "core/log-file/src/log.h"

#include <gtest/gtest.h>

#include "core/log-file/src/capturing_logger.h"

namespace brivane_log {
namespace {

constexpr Level kLevels[] = {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace};

TEST(CompanionFilterTest, OwnTargetsPassEveryLevelOthersOnlyErrorAndWarn) {
  for (std::string_view own :
       {"brivane", "brivane_core", "brivane_core::x", "brivane::x", "brivane_sensors::service"}) {
    EXPECT_TRUE(is_own_target(own)) << own;
    for (Level level : kLevels) EXPECT_TRUE(companion_filter_passes(level, own)) << own;
  }
  // Near misses: "brivanex" has no separator, "brivane-core" the wrong one, "brivane:" only one
  // colon, and "Brivane" differs in case.
  for (std::string_view other : {"hyper", "brivanex", "brivane-core", "brivane:", "", "my_brivane", "Brivane"}) {
    EXPECT_FALSE(is_own_target(other)) << other;
    EXPECT_TRUE(companion_filter_passes(Level::Error, other)) << other;
    EXPECT_TRUE(companion_filter_passes(Level::Warn, other)) << other;
    EXPECT_FALSE(companion_filter_passes(Level::Info, other)) << other;
    EXPECT_FALSE(companion_filter_passes(Level::Debug, other)) << other;
    EXPECT_FALSE(companion_filter_passes(Level::Trace, other)) << other;
  }
}

TEST(CompanionFilterTest, HandsOnOnlyWhatPasses) {
  auto inner = std::make_shared<CapturingLogger>();
  CompanionFilter filter(inner);
  filter.log(Record{Level::Info, "hyper", "dropped"});
  filter.log(Record{Level::Warn, "hyper", "warned"});
  filter.log(Record{Level::Trace, "brivane::x", "traced"});
  EXPECT_EQ(inner->messages(), (std::vector<std::string>{"warned", "traced"}));
}

// Counts how often it is formatted, to show that dropped records are never formatted.
struct Counted {
  int* formatted;
};

}  // namespace
}  // namespace brivane_log

// A specialization cannot be declared inside brivane_log, so the namespace is closed around it. It
// has to come before the first log call that formats a Counted. The int base supplies the parsing
// of the format spec.
template <>
struct fmt::formatter<brivane_log::Counted> : fmt::formatter<int> {
  template <typename FormatContext>
  auto format(const brivane_log::Counted& counted, FormatContext& ctx) const {
    // The count goes up before it is printed, so the text also tells which formatting it was:
    // "info 1", then "error 2".
    return fmt::formatter<int>::format(++*counted.formatted, ctx);
  }
};

namespace brivane_log {
namespace {

TEST(MaxLevelTest, DropsMoreVerboseRecordsBeforeFormatting) {
  ScopedLogCapture capture;
  // Narrows the Trace level that the capture has just set.
  set_max_level(Level::Info);
  int formatted = 0;
  info("brivane", "info {}", Counted{&formatted});
  debug("brivane", "debug {}", Counted{&formatted});
  trace("brivane", "trace {}", Counted{&formatted});
  error("brivane", "error {}", Counted{&formatted});
  EXPECT_EQ(formatted, 2);
  EXPECT_EQ(capture->messages(), (std::vector<std::string>{"info 1", "error 2"}));

  set_logging_off();
  error("brivane", "off {}", Counted{&formatted});
  // write checks the level itself, so a ready-made message is dropped too.
  write(Level::Error, "brivane", "off too");
  EXPECT_EQ(formatted, 2);
  EXPECT_EQ(capture->records().size(), 2u);

  // Installing another logger leaves the level as it was.
  set_max_level(Level::Warn);
  auto other = std::make_shared<CapturingLogger>();
  set_logger(other);
  EXPECT_TRUE(enabled(Level::Warn));
  EXPECT_FALSE(enabled(Level::Info));
  warn("brivane", "to the other");
  EXPECT_TRUE(other->has(Level::Warn, "to the other"));
  EXPECT_FALSE(capture->has_message("to the other"));
}

TEST(MaxLevelTest, NoLoggerDropsRecords) {
  set_logger(nullptr);
  // The level lets the record through, so it is formatted and gets as far as write, where the null
  // logger ends it.
  set_max_level(Level::Trace);
  error("brivane", "nowhere");  // must simply return
  set_logging_off();
  EXPECT_FALSE(enabled(Level::Error));
}

}  // namespace
}  // namespace brivane_log
