/*
 * Checks on a simulated machine how a hold on a global mutex begins and ends. The fixture opens
 * one mutex per test, and its access helper counts its runs and checks the hold from inside. The
 * tests then compare the result, the count and the mutexes still held afterwards.
 */
#include "core/sensors/src/pawnio/global_mutex.h"

#include <gtest/gtest.h>

#include "core/sensors/src/testing/machine_for_tests.h"

namespace brivane_sensors::pawnio {
namespace {

using testing::MachineForTests;
using Result = std::expected<int, HardwareError>;

class WithGlobalMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = create_global_mutex(*m.hardware.mutexes, kIsaBusMutex);
    // A fatal failure here makes GoogleTest skip the test body, so no test dereferences an empty
    // optional.
    ASSERT_TRUE(created.has_value());
    mutex.emplace(std::move(*created));
  }
  MachineForTests m;
  // Filled in SetUp, as a GlobalMutex exists only once opened. Declared after the machine, it is
  // destroyed before it.
  std::optional<GlobalMutex> mutex;
  int runs = 0;
  Result access(Result result) {
    ++runs;
    // Asked during the access, since a check after the call could not show that the mutex was held
    // while it ran.
    EXPECT_TRUE(m.machine.mutexes_held().contains(std::string(kIsaBusMutex)));
    return result;
  }
};

TEST_F(WithGlobalMutex, RunsTheAccessWhileHeldAndReleasesWhateverItGives) {
  EXPECT_EQ(with_global_mutex(*mutex, kMutexWait, [&] { return access(4); }), Result(4));
  HardwareError failed{HardwareErrorKind::ReadFailed, "no"};
  // The access's own error must come back unchanged, and the mutex must be released just as after
  // a success.
  EXPECT_EQ(with_global_mutex(*mutex, kMutexWait, [&] { return access(std::unexpected(failed)); }),
            Result(std::unexpected(failed)));
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(m.machine.mutexes_held().empty());
}

TEST_F(WithGlobalMutex, AnAbandonedMutexIsTaken) {
  // An abandoned mutex still passes to the waiter, so the access runs and the release is owed as
  // usual.
  m.machine.abandon_mutex(std::string(kIsaBusMutex));
  EXPECT_EQ(with_global_mutex(*mutex, kMutexWait, [&] { return access(1); }), Result(1));
  EXPECT_TRUE(m.machine.mutexes_held().empty());
}

TEST_F(WithGlobalMutex, AMutexHeldElsewhereForItsWholeWaitIsBusyAndTheAccessDoesNotRun) {
  m.machine.hold_mutex_elsewhere(std::string(kIsaBusMutex), true);
  auto result = with_global_mutex(*mutex, kMutexWait, [&] { return access(1); });
  EXPECT_EQ(result, Result(std::unexpected(HardwareError{
                        HardwareErrorKind::Busy, "another hardware monitor holds Global\\Access_ISABUS.HTP.Method"})));
  // The machine's clock has moved by exactly kMutexWait, which shows that the whole wait was used
  // before giving up.
  EXPECT_EQ(m.machine.clock().elapsed(), std::chrono::milliseconds(100));
  EXPECT_EQ(runs, 0);
}

TEST_F(WithGlobalMutex, AFailedWaitIsAFailedRead) {
  m.machine.fail_mutex_wait(std::string(kIsaBusMutex), testing::os_error_with(9, "Bad file descriptor (os error 9)"));
  auto result = with_global_mutex(*mutex, kMutexWait, [&] { return access(1); });
  EXPECT_EQ(result, Result(std::unexpected(HardwareError{
                        HardwareErrorKind::ReadFailed,
                        "Global\\Access_ISABUS.HTP.Method cannot be waited on: Bad file descriptor (os error 9)"})));
  // A failed wait gives no ownership, so the access must not have run.
  EXPECT_EQ(runs, 0);
}

TEST(CreateGlobalMutex, NamesTheMutexThatDoesNotOpen) {
  MachineForTests m;
  m.machine.fail_mutex_open(testing::os_error_with(1, "Operation not permitted (os error 1)"));
  EXPECT_EQ(create_global_mutex(*m.hardware.mutexes, kPciMutex).error(),
            "Global\\Access_PCI cannot be opened: Operation not permitted (os error 1)");
}

}  // namespace
}  // namespace brivane_sensors::pawnio
