/*
 * Tests the device walk against a scripted registry store and the idle reading against scripted
 * ticks, input, session and clock. The device tests build a tree of records, optionally make one
 * step fail, and check the answer and mostly also that no key stays open. The idle tests share a
 * fixture whose `state` carries the value last given from one call to the next, so the order of
 * calls within a test matters.
 */
#include "core/src/companion/readings/presence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/scripted_consent_store.h"
#include "platform/testing/scripted_sources.h"

namespace brivane_core::companion::readings {
namespace {

namespace registry = brivane_platform::registry;
using brivane_platform::OsError;
using brivane_platform::testing::ScriptedConsentStore;
using brivane_platform::testing::ScriptedLastInput;
using brivane_platform::testing::ScriptedSessionState;
using brivane_platform::testing::ScriptedTickCount;

const std::string kMic = std::string(kConsentStoreKey) + "\\microphone";
const std::string kCam = std::string(kConsentStoreKey) + "\\webcam";

// Passing nullopt leaves the value out altogether, which is a different case from storing 0.
void record(ScriptedConsentStore& store, const std::string& path, std::optional<std::uint64_t> start,
            std::optional<std::uint64_t> stop) {
  store.add_key(path);
  if (start) store.set_qword(path, "LastUsedTimeStart", *start);
  if (stop) store.set_qword(path, "LastUsedTimeStop", *stop);
}

TEST(DeviceInUse, RecordsInUseArePackagedOrBelowNonPackaged) {
  struct Case {
    std::string_view what;
    std::function<void(ScriptedConsentStore&)> fill;
    bool expected;
  };
  const Case cases[] = {
      {"no key for the device", [](auto&) {}, false},
      {"an empty device key", [](auto& s) { s.add_key(kMic); }, false},
      {"a packaged app holding the device", [](auto& s) { record(s, kMic + "\\Contoso.Recorder_8wekyb", 133, 0); },
       true},
      {"a packaged app that let it go", [](auto& s) { record(s, kMic + "\\Contoso.Recorder_8wekyb", 133, 134); },
       false},
      {"a start without a stop", [](auto& s) { record(s, kMic + "\\Contoso.Recorder_8wekyb", 133, std::nullopt); },
       false},
      {"a stop without a start", [](auto& s) { record(s, kMic + "\\Contoso.Recorder_8wekyb", std::nullopt, 0); },
       false},
      {"a start of 0", [](auto& s) { record(s, kMic + "\\Contoso.Recorder_8wekyb", 0, 0); }, false},
      {"a classic program holding the device",
       [](auto& s) {
         // Two released records, one of each kind, accompany the held one, so the walk must get
         // past records that are not in use and look below NonPackaged.
         record(s, kMic + "\\Contoso.Recorder_8wekyb", 133, 134);
         record(s, kMic + "\\NonPackaged\\C:#Program Files#rec.exe", 140, 141);
         record(s, kMic + "\\NonPackaged\\C:#Tools#talk.exe", 150, 0);
       },
       true},
      {"another device in use", [](auto& s) { record(s, kCam + "\\NonPackaged\\C:#cam.exe", 1, 0); }, false},
      // Only the exact name holds classic programs; "nonpackaged" is itself a record.
      {"a record named like the folder in other letters",
       [](auto& s) { record(s, kMic + "\\nonpackaged\\C:#talk.exe", 150, 0); }, false},
  };
  for (const auto& c : cases) {
    ScriptedConsentStore store;
    c.fill(store);
    auto in_use = device_in_use(store, kMicrophone);
    ASSERT_TRUE(in_use) << c.what << ": " << in_use.error();
    EXPECT_EQ(*in_use, c.expected) << c.what;
    // Keys opened on the way, NonPackaged included, must be closed again even when the walk ends
    // early.
    EXPECT_EQ(store.open_keys(), 0) << c.what;
  }
}

TEST(DeviceInUse, RegistryErrorsEndTheWalk) {
  struct Case {
    std::function<void(ScriptedConsentStore&)> fail;
    std::string expected;
  };
  const std::string app = kMic + "\\Contoso.Recorder_8wekyb";
  const Case cases[] = {
      {[](auto& s) { s.fail_open(kMic, registry::kAccessDenied); }, "a device's records cannot be opened: error 5"},
      {[](auto& s) { s.fail_enum(kMic, registry::kAccessDenied); }, "a device's records cannot be listed: error 5"},
      {[](auto& s) { s.fail_open(kMic + "\\NonPackaged", registry::kAccessDenied); },
       "a device's records cannot be opened: error 5"},
      {[](auto& s) { s.fail_enum(kMic + "\\NonPackaged", registry::kGenFailure); },
       "a device's records cannot be listed: error 31"},
      {[&](auto& s) { s.set_text(app, "LastUsedTimeStop"); }, "a device's record cannot be read: error 1630"},
      {[&](auto& s) { s.fail_read(app, "LastUsedTimeStart", registry::kAccessDenied); },
       "a device's record cannot be read: error 5"},
      // A name longer than any path may be.
      {[](auto& s) { s.add_key(kMic + "\\" + std::string(32768, 'x')); },
       "a device's records cannot be listed: error 234"},
  };
  for (const auto& c : cases) {
    ScriptedConsentStore store;
    // Both records are released, so without the failure the walk would pass through the whole tree
    // and answer false. Each case then breaks one step that this full walk reaches.
    record(store, app, 133, 134);
    record(store, kMic + "\\NonPackaged\\C:#talk.exe", 150, 151);
    c.fail(store);
    auto in_use = device_in_use(store, kMicrophone);
    ASSERT_FALSE(in_use) << c.expected;
    EXPECT_EQ(in_use.error(), c.expected);
    EXPECT_EQ(store.open_keys(), 0);
  }
}

TEST(DeviceInUse, ProgramsWithLongPathsAreRecordsLikeAnyOther) {
  // Paths of 255 units and more do not fit the registry's usual buffer of 256.
  for (std::size_t length : {255u, 256u, 1000u, 4095u}) {
    ScriptedConsentStore store;
    // A name of 1000 units, for example, is refused at 256 and 512 and read at 1024. The record is
    // in use, so a name cut short or skipped would turn the answer to false.
    record(store, kMic + "\\NonPackaged\\" + std::string(length, 'p'), 150, 0);
    auto in_use = device_in_use(store, kMicrophone);
    ASSERT_TRUE(in_use) << length << ": " << in_use.error();
    EXPECT_TRUE(*in_use) << length;
  }
}

TEST(DeviceInUse, TheFirstRecordInUseEndsTheWalk) {
  ScriptedConsentStore store;
  record(store, kCam + "\\NonPackaged\\C:#cam.exe", 1, 0);
  record(store, kCam + "\\Later.App", 1, 1);
  // Reading this record would fail, so the answer true shows that the walk ended before it. This
  // relies on the store listing NonPackaged first.
  store.fail_read(kCam + "\\Later.App", "LastUsedTimeStart", registry::kAccessDenied);
  EXPECT_EQ(device_in_use(store, kWebcam), true);
}

class PresenceIdleTest : public ::testing::Test {
 protected:
  // The user was last seen `idle` ms ago.
  void idle_for(std::uint32_t idle) { input.answer = static_cast<std::uint32_t>(ticks.tick_count() - idle); }
  // Moves the wall clock and the tick count together, as real time does. The input tick stays
  // where it was, so idle_for has to be called after this, since it counts back from the current
  // ticks.
  void pass(std::int64_t ms) {
    clock.advance(std::chrono::milliseconds(ms));
    ticks.ticks += ms;
  }

  runtime::ManualClock clock{1'700'000'000'000};
  ScriptedTickCount ticks;
  ScriptedLastInput input;
  ScriptedSessionState session;
  // Holds references to the members above, so changing them in a test takes effect at the next
  // reading.
  PresenceSources sources{input, ticks, session, clock};
  std::optional<std::int64_t> state;
};

TEST_F(PresenceIdleTest, AMinuteAwayGivesIdleSince) {
  ticks.ticks = 10'000'000;
  // One millisecond short of the threshold gives nothing; the limit itself, 60,000, already counts
  // as idle.
  idle_for(59'999);
  EXPECT_EQ(presence_idle(sources, state), (PresenceIdle{std::nullopt, false}));
  EXPECT_EQ(state, std::nullopt);

  idle_for(60'000);
  EXPECT_EQ(presence_idle(sources, state), (PresenceIdle{1'700'000'000'000 - 60'000, false}));
  EXPECT_EQ(state, 1'700'000'000'000 - 60'000);
}

TEST_F(PresenceIdleTest, IdleTimeAcrossAWrapOfTheTickCount) {
  // The 32-bit tick count passed 2^32 since the last input.
  ticks.ticks = (1ull << 32) + 5;
  // The last input came 59,995 ms before the wrap and the count now stands 5 ms after it, which
  // makes 60,000 ms. A plain comparison of the 32-bit ticks would put the input in the future.
  input.answer = static_cast<std::uint32_t>((1ull << 32) - 59'995);
  EXPECT_EQ(idle_ms(input, ticks), 60'000u);
  EXPECT_EQ(presence_idle(sources, state)->idle_since, clock.unix_ms() - 60'000);
}

TEST_F(PresenceIdleTest, IdleSinceStaysWhileAwayAndStartsAfreshAfterInput) {
  ticks.ticks = 50'000'000;
  idle_for(90'000);
  const std::int64_t since = clock.unix_ms() - 90'000;
  EXPECT_EQ(presence_idle(sources, state)->idle_since, since);

  // Ten seconds later the idle time and the clock moved together; read at slightly different
  // instants they drift by less than 2 s.
  pass(10'000);
  // The clock moved 10,000 ms but the idle time grew by 11,999, so the computed start lies 1,999
  // ms before the one given, just within the tolerance.
  idle_for(100'000 + 1'999);
  EXPECT_EQ(presence_idle(sources, state)->idle_since, since);
  pass(10'000);
  // Now the computed start is 1,999 ms after the one given. The tolerance works in both directions
  // and is measured from the original value, not from the previous computation.
  idle_for(110'000 - 1'999);
  EXPECT_EQ(presence_idle(sources, state)->idle_since, since);
  // 2 s away from the value given: the new value.
  pass(10'000);
  // An idle time of 122,000 ms at 30,000 ms after the start of the test gives a start exactly
  // 2,000 ms earlier, which is no longer within the tolerance.
  idle_for(120'000 + 2'000);
  EXPECT_EQ(presence_idle(sources, state)->idle_since, since - 2'000);

  // The user touches the mouse: no idle_since, and the state is cleared.
  pass(1'000);
  idle_for(200);
  EXPECT_EQ(presence_idle(sources, state)->idle_since, std::nullopt);
  EXPECT_EQ(state, std::nullopt);
  pass(70'000);
  // With the state cleared, the new start is taken as computed.
  idle_for(65'000);
  EXPECT_EQ(presence_idle(sources, state)->idle_since, clock.unix_ms() - 65'000);
}

TEST_F(PresenceIdleTest, LockedWhileAway) {
  ticks.ticks = 1'000'000;
  idle_for(120'000);
  session.answer = brivane_platform::session::kStateLock;
  EXPECT_EQ(presence_idle(sources, state), (PresenceIdle{clock.unix_ms() - 120'000, true}));
  // Besides the two named states, an arbitrary number must also read as not locked, since only the
  // lock value itself counts.
  for (std::uint32_t flags : {brivane_platform::session::kStateUnlock, brivane_platform::session::kStateUnknown, 7u}) {
    session.answer = flags;
    EXPECT_EQ(session_locked(session), false) << flags;
  }
}

TEST_F(PresenceIdleTest, FailuresLeaveTheStateAlone) {
  ticks.ticks = 1'000'000;
  idle_for(120'000);
  // Gives the state a value first, so that a failure which cleared or changed it would show.
  ASSERT_TRUE(presence_idle(sources, state));
  const auto kept = state;

  input.answer = std::unexpected(OsError{6, "no display answers (os error 6)"});
  auto idle = presence_idle(sources, state);
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error(), "GetLastInputInfo failed: no display answers (os error 6)");
  EXPECT_EQ(session.calls, 1);  // the lock is not asked once the idle time failed

  // An idle time of 5 ms would clear the state if the reading succeeded. The lock failure comes
  // after the idle time is known, so the kept value shows that nothing is stored until both
  // readings are in.
  idle_for(5);
  session.answer = std::unexpected(OsError{2, "No such file or directory (os error 2)"});
  auto locked = presence_idle(sources, state);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "the session's state is not given: No such file or directory (os error 2)");
  EXPECT_EQ(state, kept);
}

}  // namespace
}  // namespace brivane_core::companion::readings
