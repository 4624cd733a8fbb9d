/*
 * Pins the id texts and their order, the exactness of parsing and the filter for unavailable
 * kinds. The full id list is spelled out, so that a change to the catalogue's order or wording
 * fails here even where parse and id still agree with each other. The availability words are
 * checked through the formatter as well as the parser.
 */
#include "core/src/companion/readings/reading_kind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brivane_core::companion::readings {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(ReadingKind, CatalogueOrderAndIds) {
  std::vector<std::string> ids;
  for (ReadingKind kind : ReadingKind::all()) {
    EXPECT_EQ(ReadingKind::parse(kind.id()), kind);
    // The size before the append is the number of kinds already visited, hence the index expected
    // of this one.
    EXPECT_EQ(kind.index(), ids.size());
    ids.emplace_back(kind.id());
  }
  EXPECT_THAT(ids, ElementsAre("cpu.load", "cpu.clock", "cpu.temp", "cpu.power", "memory", "gpu", "disk.space",
                               "disk.io", "net.rate", "battery", "uptime", "fans", "media.now_playing", "presence.mic",
                               "presence.camera", "presence.idle", "game.fps", "ai.claude.usage", "ai.codex.usage"));
  // Index 2 against index 11.
  EXPECT_LT(ReadingKind(ReadingKind::CpuTemp), ReadingKind(ReadingKind::Fans));
  EXPECT_EQ(fmt::format("{}", ReadingKind(ReadingKind::NetRate)), "net.rate");
}

TEST(ReadingKind, ParseIsExact) {
  EXPECT_EQ(ReadingKind::parse("media.now_playing"), ReadingKind(ReadingKind::MediaNowPlaying));
  EXPECT_EQ(ReadingKind::parse("media.now_playing")->index(), 12u);
  // In turn: a missing underscore, other letter case, a leading space, a trailing space, empty
  // text and a mere prefix of several ids.
  for (std::string_view text :
       {"media.nowplaying", "Media.Now_Playing", " media.now_playing", "media.now_playing ", "", "cpu"}) {
    EXPECT_EQ(ReadingKind::parse(text), std::nullopt) << text;
  }
  // The explicit length of 9 keeps the final NUL in the view; built from the literal alone, the
  // view would stop before it and match "cpu.load".
  EXPECT_EQ(ReadingKind::parse(std::string_view("cpu.load\0", 9)), std::nullopt);
}

TEST(Availability, Words) {
  EXPECT_EQ(fmt::format("{} {} {}", Availability::Available, Availability::NeedsSetup, Availability::Unsupported),
            "available needs_setup unsupported");
  EXPECT_EQ(availability_from_word("needs_setup"), Availability::NeedsSetup);
  // The words are case-sensitive too, and a near miss becomes Unknown instead of an error.
  EXPECT_EQ(availability_from_word("Available"), Availability::Unknown);
}

TEST(UnavailableKinds, CatalogueOrderOfTheUnavailableOnly) {
  // Two entries survive, cpu.temp at index 2 before fans at index 11. "memory" is available, "gpu"
  // is unknown and "cpu.warp" names no kind, so even its Unsupported mark is dropped.
  std::map<std::string, Availability, std::less<>> map = {
      {"fans", Availability::NeedsSetup}, {"cpu.temp", Availability::Unsupported}, {"memory", Availability::Available},
      {"gpu", Availability::Unknown},     {"cpu.warp", Availability::Unsupported},
  };
  EXPECT_THAT(unavailable_kinds(map),
              ElementsAre(Pair("cpu.temp", Availability::Unsupported), Pair("fans", Availability::NeedsSetup)));
  EXPECT_TRUE(unavailable_kinds({}).empty());
}

}  // namespace
}  // namespace brivane_core::companion::readings
