/*
 * Runs parse_app_link over a table of links with their expected results, and link_kind_text over
 * one value of each kind.
 */
#include "core/src/auth/app_link.h"

#include <gtest/gtest.h>

namespace brivane_core::auth {
namespace {

// The rows set accepted forms beside near misses: code and state may come in either order, but a
// missing state or a "%2F" in the code gives Unknown, and so does a lone ":" in place of "://".
TEST(AppLink, ReadsTheAppsLinks) {
  struct Case {
    std::string_view link;
    AppLink expected;
  } cases[] = {
      {"brivane-companion://open", AppLinkOpen{}},
      {"brivane-companion://open/", AppLinkOpen{}},
      {"brivane-companion://open?x=1", AppLinkOpen{}},
      {"brivane-companion://auth?code=abc&state=xyz", AppLinkSignInCode{"xyz", "abc"}},
      {"brivane-companion://auth/?code=abc&state=xyz", AppLinkSignInCode{"xyz", "abc"}},
      {"brivane-companion://auth//?state=xyz&code=abc", AppLinkSignInCode{"xyz", "abc"}},
      {"other://auth?code=abc&state=xyz", AppLinkSignInCode{"xyz", "abc"}},  // the scheme is the shell's business
      {"brivane-companion://auth?code=abc", AppLinkUnknown{}},
      {"brivane-companion://auth?code=a%2Fb&state=xyz", AppLinkUnknown{}},
      {"brivane-companion://auth", AppLinkUnknown{}},
      {"brivane-companion:auth?code=abc&state=xyz", AppLinkUnknown{}},
      {"brivane-companion://", AppLinkUnknown{}},
      {"brivane-companion:///", AppLinkUnknown{}},
      {"brivane-companion://Open", AppLinkUnknown{}},
      {"brivane-companion://settings", AppLinkUnknown{}},
      {"", AppLinkUnknown{}},
  };
  // EXPECT_EQ does not stop the loop, so one run shows every row that fails, each with its link.
  for (const auto& c : cases) EXPECT_EQ(parse_app_link(c.link), c.expected) << c.link;
}

TEST(AppLink, NamesItsKindForTheLog) {
  EXPECT_EQ(link_kind_text(AppLinkOpen{}), "open");
  EXPECT_EQ(link_kind_text(AppLinkSignInCode{"s", "c"}), "a browser sign-in's code");
  EXPECT_EQ(link_kind_text(AppLinkUnknown{}), "unknown");
}

}  // namespace
}  // namespace brivane_core::auth
