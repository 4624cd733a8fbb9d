/*
 * Checks the start reason, its suffix, the hand-over value and the removal of the hook argument
 * against literal argument lists. The reason cases share one table and one running version, 0.1.2,
 * while the other tests call their functions directly.
 */
#include "apps/companion/src/shell/start_kind.h"

#include <gtest/gtest.h>

namespace brivane_companion {
namespace {

TEST(StartKindTest, FollowsTheHookThenTheArguments) {
  struct Case {
    UpdaterHook hook;
    std::vector<std::string> args;
    StartReason reason;
    // Empty skips the suffix check, so the Plain row and the trailing-space row compare the reason
    // alone.
    std::string_view suffix;
  };
  // The FirstRun row carries "--at-login" to show that the hook outranks it. In the row with two
  // "--applying" pairs the first decides: 0.1.3 is reported although the second names the running
  // version.
  const std::vector<Case> cases = {
      {UpdaterHook::None, {}, {StartKind::Plain, {}}, ""},
      {UpdaterHook::None, {"x", "--at-login"}, {StartKind::AtLogin, {}}, ", at login"},
      {UpdaterHook::FirstRun, {"--at-login"}, {StartKind::JustInstalled, {}}, ", just installed"},
      {UpdaterHook::Restarted, {"--applying", "0.1.2"}, {StartKind::JustUpdated, {}}, ", just updated"},
      {UpdaterHook::Restarted, {}, {StartKind::JustUpdated, {}}, ", just updated"},
      {UpdaterHook::Restarted, {"--applying"}, {StartKind::JustUpdated, {}}, ", just updated"},
      {UpdaterHook::Restarted,
       {"--applying", "0.1.3", "--applying", "0.1.2"},
       {StartKind::UpdateNotApplied, "0.1.3"},
       ", the release downloaded not applied"},
      // Any other text than the running version, trailing space included.
      {UpdaterHook::Restarted, {"--applying", "0.1.2 "}, {StartKind::UpdateNotApplied, "0.1.2 "}, ""},
  };
  for (const auto& c : cases) {
    const auto reason = start_reason(c.hook, c.args, "0.1.2");
    EXPECT_EQ(reason, c.reason);
    if (!c.suffix.empty()) {
      EXPECT_EQ(start_kind_suffix(reason.kind), c.suffix);
    }
  }
}

TEST(StartKindTest, TheHandOverPrefersTheFirstLinkThenTheAcceptanceCommand) {
  // The link wins although it stands after a complete "--e2e cmd", and the first of the two links
  // is taken.
  EXPECT_EQ(hand_over_value({"--e2e", "cmd", "brivane-companion://a", "brivane-companion://b"}),
            HandOver::link("brivane-companion://a"));
  EXPECT_EQ(hand_over_value({"--e2e", "cmd", "--e2e", "other"}), HandOver::e2e("cmd"));
  EXPECT_EQ(hand_over_value({"--e2e"}), HandOver::activate());
  EXPECT_EQ(hand_over_value({}), HandOver::activate());
}

TEST(StartKindTest, TakesTheHookOnlyAsTheFirstArgument) {
  std::vector<std::string> args = {std::string(kRestartedHookArgument), "--applying", "0.1.3"};
  EXPECT_EQ(take_updater_hook(args), UpdaterHook::Restarted);
  EXPECT_EQ(args, (std::vector<std::string>{"--applying", "0.1.3"}));
  // In second place the hook argument is neither recognised nor removed, so both arguments remain.
  std::vector<std::string> later = {"--at-login", std::string(kUninstallHookArgument)};
  EXPECT_EQ(take_updater_hook(later), UpdaterHook::None);
  EXPECT_EQ(later.size(), 2u);
}

}  // namespace
}  // namespace brivane_companion
