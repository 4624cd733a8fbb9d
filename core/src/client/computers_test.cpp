// The account's computers, the rename page and leaving the account, over a whole client
// against the loopback stand-in's companion service.
#include "core/src/client/computers.h"

#include <gtest/gtest.h>

#include "core/src/client/client_test_fixture.h"
#include "core/src/storage/computer_id.h"

namespace brivane_core::client {
namespace {

namespace asio = boost::asio;
using brivane_log::Level;
using brivane_standin::Action;
using brivane_standin::Hold;
using companion::ComputerRenameState;
using companion::ComputerRenameStatus;
using Availability = companion::readings::Availability;

constexpr std::string_view kComputers = "brivane_core::companion::computers";
constexpr std::string_view kRename = "brivane_core::companion::rename";

// The API's 404 as renaming and opening a page report it: a domain error, not a plain HTTP 404.
CoreError not_found() { return CoreError::domain(DomainErrorCode::ComputerNotFound, 404); }

// Runs the client's coroutines to their end through run(), or starts them beside the test when a
// request has to be held. The helpers all use account 42, so a test signs in as "42" to see their
// computers.
class ComputersTest : public testing::ClientFixture {
 protected:
  // A computer of account 42 at the stand-in.
  std::string add_computer(std::string name) {
    brivane_standin::CompanionService::Computer computer;
    computer.account_id = "42";
    computer.name = std::move(name);
    computer.os = "linux";
    computer.arch = "x86_64";
    computer.app_version = "0.1.2";
    return standin.companion().add_computer(computer);
  }
  // The same, stored as this computer.
  std::string this_computer(std::string name = "Office PC") {
    auto id = add_computer(std::move(name));
    set_kv(computer_id_key("42"), id);
    return id;
  }

  Result<std::vector<companion::AccountComputer>> list() { return run(list_computers(client())); }
  Result<std::optional<std::string>> remove() { return run(remove_this_computer(client())); }

  template <typename Stream>
  std::optional<typename Stream::Item> next(Stream& stream) {
    // Empty when the stream has ended; otherwise the item is itself a result, which may hold an
    // error.
    return run(stream.next());
  }
  // The next status the page publishes.
  ComputerRenameStatus next_status(OpeningStream<companion::ComputerRename>& stream) {
    auto item = next(stream);
    EXPECT_TRUE(item && *item) << "the stream ended or gave an error";
    // EXPECT_TRUE doesn't stop the test, so an empty status is returned rather than dereferencing
    // a missing item.
    if (!item || !*item) return {};
    return **item;
  }
  // A page for `id` that has read its name (Editing).
  OpeningStream<companion::ComputerRename> editing(const std::string& id) {
    auto stream = open_computer_rename(client(), id);
    // Reading the name runs beside the test, so the page may be Loading or already Editing here.
    // The loop asks the page itself and takes a status from the stream only while it isn't
    // Editing, two at most. An unread status can therefore remain in the stream, so tests using
    // this helper should go by what the intents return.
    for (int i = 0; i < 2; ++i) {
      if (client().companion()->computer_renames().get(stream.page_id()).value()->view().state ==
          ComputerRenameState::Editing) {
        break;
      }
      next_status(stream);
    }
    return stream;
  }

  std::future<Result<ComputerRenameStatus>> start_save(PageId page) {
    // Returns at once with a future, so the test can look at the page while the save waits for its
    // answer.
    return net::testing::start(runtime, save_rename(client(), page));
  }
};

TEST_F(ComputersTest, ListsTheAccountsComputersAndMarksThisOne) {
  signed_in("42");
  // Registered but not stored as this computer, so it must come back unmarked, and first, since it
  // was added first.
  const auto first = add_computer("Laptop");
  const auto mine = this_computer("Office PC");
  auto listed = list();
  ASSERT_TRUE(listed) << listed.error().to_string();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, first);
  EXPECT_EQ((*listed)[0].name, "Laptop");
  EXPECT_FALSE((*listed)[0].is_this_computer);
  EXPECT_EQ((*listed)[1].id, mine);
  EXPECT_TRUE((*listed)[1].is_this_computer);
  EXPECT_EQ((*listed)[1].os, "linux");
  EXPECT_EQ((*listed)[1].seen_at, 0);
  EXPECT_TRUE(logged(Level::Debug, kComputers, "Companion: account 42 has 2 computers"));
}

TEST_F(ComputersTest, ListingAnswersAreReadWholeOrRefused) {
  signed_in("42");
  // The same id as the first computer in the scripted answer, which is how that one gets marked as
  // this computer.
  set_kv(computer_id_key("42"), "abcdefghijklmnopqrstuv");
  // Only two of the five entries should survive: the unknown word "sleepy", the unknown kind
  // "no.such.kind" and the available "cpu.load" are left out without failing the list.
  // "needs_setup" comes as an object with a null value, the other words as plain strings.
  const std::string availability =
      R"({"battery":"sleepy","gpu":"unsupported","no.such.kind":"unsupported","cpu.load":"available",)"
      R"("cpu.temp":{"needs_setup":null}})";
  // The array form, seen_at null, and the availability words.
  standin.script(
      "GET", "computers",
      Action::reply(200, R"({"computers":[["abcdefghijklmnopqrstuv","A","linux","x86_64","0.1.2",true,)"
                         R"(null,)" +
                             availability + R"(],)" +
                             R"({"id":"other","name":"B","os":"o","arch":"a","app_version":"v","online":false,)"
                             R"("seen_at":1700000000000,"availability":{},"extra":1}]})"));
  auto listed = list();
  ASSERT_TRUE(listed) << listed.error().to_string();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_TRUE((*listed)[0].is_this_computer);
  EXPECT_TRUE((*listed)[0].online);
  // A null seen_at is read as 0.
  EXPECT_EQ((*listed)[0].seen_at, 0);
  using Kinds = std::vector<std::pair<std::string, Availability>>;
  // Sorted by kind: cpu.temp comes before gpu although the answer names gpu first.
  EXPECT_EQ((*listed)[0].unavailable,
            (Kinds{{"cpu.temp", Availability::NeedsSetup}, {"gpu", Availability::Unsupported}}));
  EXPECT_FALSE((*listed)[1].is_this_computer);
  // Needs more than 32 bits, so this also checks the width of the field.
  EXPECT_EQ((*listed)[1].seen_at, 1700000000000);

  // A fractional seen_at, or one computer missing a field, refuses the whole list.
  for (const std::string body : {
           R"({"computers":[{"id":"x","name":"B","os":"o","arch":"a","app_version":"v","online":false,)"
           R"("seen_at":1.5,"availability":{}}]})",
           R"({"computers":[{"id":"x","name":"B","os":"o","arch":"a","app_version":"v","online":false,)"
           R"("availability":{}},{"id":"y","name":"B","os":"o","arch":"a","app_version":"v","availability":{}}]})",
       }) {
    standin.script("GET", "computers", Action::reply(200, body));
    auto refused = list();
    ASSERT_FALSE(refused) << body;
    // The HTTP status was 200, so the error has to come from reading the body.
    EXPECT_TRUE(std::holds_alternative<DecodingFailure>(*refused.error().kind())) << refused.error().to_string();
  }

  standin.script("GET", "computers", Action::reply(200, R"({"computers":[]})"));
  auto empty = list();
  // No computers is a success with an empty list, not an error.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(logged(Level::Debug, kComputers, "Companion: account 42 has 0 computers"));
}

TEST_F(ComputersTest, ListingFailuresAreReturned) {
  // Nobody is signed in yet, so the listing fails as unauthorized.
  EXPECT_EQ(list().error(), CoreError::unauthorized());
  signed_in("42");
  standin.script("GET", "computers", Action::reply(404));
  // For the list a 404 stays an HTTP error; it isn't turned into ComputerNotFound as a rename's
  // 404 is.
  EXPECT_EQ(list().error(), CoreError::http(404));
}

TEST_F(ComputersTest, RenamingGoesFromLoadingThroughSavingToSaved) {
  signed_in("42");
  const auto id = this_computer("Office PC");
  Hold reading;
  // Holding the GET keeps the page in Loading until the test has seen that status; otherwise the
  // name could arrive first.
  standin.script("GET", "computers", Action::hold(reading));
  auto stream = open_computer_rename(client(), id);
  const PageId page = stream.page_id();
  // Page ids start at 1, and the log lines below name the page by it.
  EXPECT_EQ(page, 1u);
  auto first = next_status(stream);
  EXPECT_EQ(first.state, ComputerRenameState::Loading);
  EXPECT_FALSE(first.can_save);
  EXPECT_EQ(first.max_length, 64u);
  ASSERT_TRUE(reading.wait_until_waiting(1));
  reading.release();

  auto read = next_status(stream);
  EXPECT_EQ(read.state, ComputerRenameState::Editing);
  EXPECT_EQ(read.name, "Office PC");
  EXPECT_EQ(read.draft, "Office PC");
  // The draft starts as the name that was read, so there is nothing to save until it changes.
  EXPECT_FALSE(read.can_save);
  EXPECT_TRUE(logged(Level::Debug, kRename, "Computer rename 1: computer " + id + "'s name read"));

  // Equal to the name once trimmed: nothing to save.
  EXPECT_FALSE(set_rename_draft(client(), page, "  Office PC\xE3\x80\x80").value().can_save);
  EXPECT_EQ(run(save_rename(client(), page)).value().state, ComputerRenameState::Editing);
  EXPECT_TRUE(logged(Level::Debug, kRename, "Computer rename 1: nothing to save"));

  auto typed = set_rename_draft(client(), page, "  Studio PC ");
  ASSERT_TRUE(typed);
  EXPECT_TRUE(typed->can_save);
  // The draft set before this one was never taken from the stream, yet the next item is already
  // the newest: a slow reader skips statuses in between.
  EXPECT_EQ(next_status(stream).draft, "  Studio PC ");

  // The held PATCH keeps the page in Saving for the checks that follow.
  Hold patching;
  standin.script("PATCH", "computers/" + id, Action::hold(patching));
  auto saving = start_save(page);
  ASSERT_TRUE(patching.wait_until_waiting(1));
  EXPECT_EQ(next_status(stream).state, ComputerRenameState::Saving);
  // While saving, a new draft is dropped and a second save finds nothing to save.
  auto kept = set_rename_draft(client(), page, "Other");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->draft, "  Studio PC ");
  EXPECT_EQ(kept->state, ComputerRenameState::Saving);
  EXPECT_TRUE(logged(Level::Debug, kRename, "Computer rename 1: the draft is kept while Saving"));
  patching.release();

  // The limit makes a save that never finishes fail the test instead of blocking it in get().
  ASSERT_EQ(saving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto saved = saving.get();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->state, ComputerRenameState::Saved);
  // The name is the trimmed draft, while the draft itself stays as typed.
  EXPECT_EQ(saved->name, "Studio PC");
  EXPECT_EQ(saved->draft, "  Studio PC ");
  EXPECT_FALSE(saved->can_save);
  // The stream's status and the one that the save returned must be the same.
  EXPECT_EQ(next_status(stream), *saved);
  EXPECT_EQ(standin.companion().computer(id)->name, "Studio PC");
  EXPECT_TRUE(logged(Level::Info, kComputers, "Companion: computer " + id + " of account 42 was renamed"));
  // Saved is final.
  EXPECT_EQ(set_rename_draft(client(), page, "Again").value().draft, "  Studio PC ");
}

TEST_F(ComputersTest, AFailedSaveKeepsTheDraftWithItsErrorUntilTheDraftChanges) {
  signed_in("42");
  const auto id = this_computer();
  auto stream = editing(id);
  const PageId page = stream.page_id();
  ASSERT_TRUE(set_rename_draft(client(), page, "Studio PC"));
  // Two rounds with the same draft: 404 becomes ComputerNotFound, 500 stays an HTTP error. The
  // second round also shows that a failed save can be tried again without typing anything.
  for (auto [status, error] : {std::pair{404u, not_found()}, std::pair{500u, CoreError::http(500)}}) {
    standin.script("PATCH", "computers/" + id, Action::reply(status));
    standin.clear_requests();
    auto failed = run(save_rename(client(), page));
    // A refused rename is still a successful result; the failure is in the status's `error`. Only
    // a page that can't be found fails the call itself.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->state, ComputerRenameState::Editing);
    EXPECT_EQ(failed->error, error);
    EXPECT_EQ(failed->draft, "Studio PC");
    // The name changes only after a successful rename.
    EXPECT_EQ(failed->name, "Office PC");
    EXPECT_TRUE(failed->can_save);
    EXPECT_EQ(standin.count("PATCH", "computers/" + id), 1u) << "a rename is not sent again";
  }
  EXPECT_TRUE(logged(Level::Info, kRename,
                     "Computer rename 1: renaming computer " + id + " failed: " + CoreError::http(500).to_string()));
  // Any new draft clears the error of the last save.
  auto changed = set_rename_draft(client(), page, "Studio PC 2");
  ASSERT_TRUE(changed);
  EXPECT_FALSE(changed->error);

  // 65 characters are kept as typed but cannot be saved.
  const std::string long_name(65, 'a');
  auto too_long = set_rename_draft(client(), page, long_name);
  ASSERT_TRUE(too_long);
  EXPECT_EQ(too_long->draft, long_name);
  EXPECT_FALSE(too_long->can_save);
  standin.clear_requests();
  // The save returns the unchanged Editing status and sends no PATCH.
  EXPECT_EQ(run(save_rename(client(), page)).value().state, ComputerRenameState::Editing);
  EXPECT_EQ(standin.count("PATCH", "computers/" + id), 0u);
}

TEST_F(ComputersTest, ARenamePageThatCannotReadTheNameIsUnavailable) {
  signed_in("42");
  add_computer("Laptop");
  // The id is well formed, 22 characters, so a page does open; it fails only when the account's
  // list turns out not to hold that id.
  auto stream = open_computer_rename(client(), "abcdefghijklmnopqrstuv");
  auto status = next_status(stream);
  // The stream may give Loading first or go straight to the final status, depending on how fast
  // the list is read.
  if (status.state == ComputerRenameState::Loading) status = next_status(stream);
  EXPECT_EQ(status.state, ComputerRenameState::Unavailable);
  EXPECT_EQ(status.error, not_found());
  auto kept = set_rename_draft(client(), stream.page_id(), "x");
  ASSERT_TRUE(kept);
  // No name was read, so the draft is still empty and can't be changed.
  EXPECT_EQ(kept->draft, "");
  EXPECT_TRUE(logged(Level::Debug, kRename, "Computer rename 1: the draft is kept while Unavailable"));
}

TEST_F(ComputersTest, AnIdThatIsNoComputerIdOpensNoPage) {
  signed_in("42");
  // One character too short, one too long, and one of the right length, 22, with a dot in it.
  for (const std::string& id : {std::string(21, 'a'), std::string(23, 'a'), std::string("abcdefghijk.mnopqrstuv")}) {
    auto stream = open_computer_rename(client(), id);
    // 0 stands for no page; real ids start at 1.
    EXPECT_EQ(stream.page_id(), 0u);
    auto only = next(stream);
    // The one item is an error, not a status.
    ASSERT_TRUE(only && !*only) << id;
    EXPECT_EQ(only->error(), not_found());
    EXPECT_FALSE(next(stream)) << "the stream ends after its one item";
  }
  // No page id was used up.
  const auto id = this_computer();
  // The three refused ids above would have made this page number 4 had they counted.
  EXPECT_EQ(open_computer_rename(client(), id).page_id(), 1u);
}

TEST_F(ComputersTest, LeavingTheAccountDeletesTheComputerAndForgetsItsId) {
  signed_in("42");
  const auto id = this_computer();
  auto removed = remove();
  ASSERT_TRUE(removed) << removed.error().to_string();
  // The result is the id that was removed, which the stored key can no longer give.
  EXPECT_EQ(*removed, id);
  EXPECT_FALSE(standin.companion().computer(id));
  EXPECT_EQ(kv(computer_id_key("42")), std::nullopt);
  EXPECT_TRUE(logged(Level::Info, kComputers, "Companion: computer " + id + " was removed from account 42"));

  // Nothing stored: nothing sent.
  standin.clear_requests();
  // Leaving twice is harmless: with no stored id the result is an empty success.
  EXPECT_EQ(remove().value(), std::nullopt);
  EXPECT_EQ(standin.count("DELETE", "computers/" + id), 0u);
  EXPECT_TRUE(logged(Level::Info, kComputers, "Companion: this computer is not registered with account 42"));
}

TEST_F(ComputersTest, LeavingAfterA404ForgetsTheIdOnlyWhileItIsTheSame) {
  signed_in("42");
  const std::string gone = "abcdefghijklmnopqrstuv";
  set_kv(computer_id_key("42"), gone);
  auto removed = remove();
  ASSERT_TRUE(removed) << removed.error().to_string();
  EXPECT_EQ(*removed, gone);
  EXPECT_EQ(kv(computer_id_key("42")), std::nullopt);
  EXPECT_TRUE(logged(Level::Info, kComputers, "Companion: computer " + gone + " was already gone from account 42"));

  // A registration stores a new id while the DELETE is under way: it stays, after a 404
  // as after a success.
  for (std::uint32_t status : {404u, 204u}) {
    set_kv(computer_id_key("42"), gone);
    Hold deleting;
    standin.script("DELETE", "computers/" + gone, Action::hold(deleting));
    auto leaving = net::testing::start(runtime, remove_this_computer(client()));
    // The DELETE has arrived, so the old id has been read; storing the new one now falls between
    // that read and the cleanup.
    ASSERT_TRUE(deleting.wait_until_waiting(1));
    set_kv(computer_id_key("42"), "newnewnewnewnewnewnewn");
    // The held request gets its answer after the release. An unknown id gives 404 by itself, so
    // only 204 needs a script.
    if (status != 404) standin.script("DELETE", "computers/" + gone, Action::reply(status));
    deleting.release();
    ASSERT_EQ(leaving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(leaving.get().value(), gone);
    // The cleanup must compare the stored id with the removed one; clearing the key blindly would
    // lose the new registration.
    EXPECT_EQ(kv(computer_id_key("42")), "newnewnewnewnewnewnewn") << status;
  }
}

TEST_F(ComputersTest, LeavingFailsOtherwiseAndKeepsTheId) {
  signed_in("42");
  const auto id = this_computer();
  standin.script("DELETE", "computers/" + id, Action::reply(500));
  standin.clear_requests();
  EXPECT_EQ(remove().error(), CoreError::http(500));
  EXPECT_EQ(standin.count("DELETE", "computers/" + id), 1u) << "a removal is not sent again";
  // The computer may still be registered, so the id is kept for another try.
  EXPECT_EQ(kv(computer_id_key("42")), id);
}

TEST_F(ComputersTest, WithoutACompanionServiceNothingIsListedOrRemoved) {
  auto without = config();
  // An empty address is how a configuration says that the environment has no companion service.
  without.companion_url.clear();
  auto made = create(without);
  ASSERT_TRUE(made);
  stored_session("42");
  EXPECT_EQ(run(list_computers(**made)).error(), CoreError::domain(DomainErrorCode::CompanionNotDeployed, 0));
  // Listing fails here, but leaving succeeds with no id, as there is no registration to remove.
  EXPECT_EQ(run(remove_this_computer(**made)).value(), std::nullopt);
  EXPECT_TRUE(logged(Level::Info, kComputers,
                     "Companion: this environment has no companion service, so this computer is not registered"));
  // Neither call may reach the network.
  EXPECT_TRUE(standin.requests().empty());
}

}  // namespace
}  // namespace brivane_core::client
