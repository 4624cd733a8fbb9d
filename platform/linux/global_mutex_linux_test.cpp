/*
 * Checks the lock file mutexes in a temporary folder, with simulated time in place of real pauses.
 * A second opening of the same lock file plays the other program, since flock treats separate
 * openings as separate holders. The remaining tests cover refused names, a folder that others may
 * write to and a missing folder.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/global_mutex.h"
#include "platform/testing/simulated_machine.h"
#include "platform/testing/temp_dir.h"

namespace brivane_platform {
namespace {

using testing::SimulatedClock;
using testing::TempDir;

class LockFileMutexTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<SimulatedClock> clock = std::make_shared<SimulatedClock>();
  // Declared last, because its initialiser uses the folder and the clock above.
  std::shared_ptr<GlobalMutexes> mutexes = lock_file_mutexes(dir.path(), clock);
};

TEST_F(LockFileMutexTest, AFreeMutexIsTakenAtOnceAndItsFileIsTheOwnersAlone) {
  auto mutex = mutexes->open("Global\\Access_PCI");
  ASSERT_TRUE(mutex.has_value());
  EXPECT_EQ((*mutex)->wait(std::chrono::milliseconds(100)).outcome, MutexWaitOutcome::Acquired);
  // No simulated time has passed: a free lock is taken on the first try, without a pause.
  EXPECT_EQ(clock->elapsed(), std::chrono::microseconds(0));
  struct stat info {};
  // The prefix up to the backslash is not part of the file's name.
  ASSERT_EQ(::stat((dir / "Access_PCI.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  (*mutex)->release();
}

TEST_F(LockFileMutexTest, AnotherHolderMakesTheWaitRunOutAtItsLimitAndItsEndFreesIt) {
  // Dots inside a name are allowed; only a leading one is refused. This call also creates the file
  // that the opening below needs, as that one does not pass O_CREAT.
  auto ours = mutexes->open("Global\\Access_ISABUS.HTP.Method");
  ASSERT_TRUE(ours.has_value());
  // Another program's hold: a lock on a separate opening of the same file.
  int other = ::open((dir / "Access_ISABUS.HTP.Method.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ((*ours)->wait(std::chrono::milliseconds(100)).outcome, MutexWaitOutcome::TimedOut);
  // Exactly the limit, because the last pause is trimmed to the time left.
  EXPECT_EQ(clock->elapsed(), std::chrono::milliseconds(100));

  // A holder that ends leaves the lock free, as an abandoned mutex.
  ::close(other);
  // The same mutex object can wait again after a timeout.
  EXPECT_EQ((*ours)->wait(std::chrono::milliseconds(100)).outcome, MutexWaitOutcome::Acquired);
  // Still 100 milliseconds in total, so the second wait did not pause.
  EXPECT_EQ(clock->elapsed(), std::chrono::milliseconds(100));
  (*ours)->release();

  // Released, it is free for the other program again.
  other = ::open((dir / "Access_ISABUS.HTP.Method.lock").c_str(), O_RDWR | O_CLOEXEC);
  // A new opening gets the lock while our mutex still has its file open, so it was the release
  // that freed it.
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

TEST_F(LockFileMutexTest, AFolderOthersMayWriteToOrANameWithAPathIsRefused) {
  // The three names fail for different reasons: a leading dot, a slash, and nothing after the
  // backslash.
  EXPECT_FALSE(mutexes->open("Global\\..").has_value());
  EXPECT_FALSE(mutexes->open("Global\\a/b").has_value());
  EXPECT_FALSE(mutexes->open("Global\\").has_value());
  // The names below are valid, so the write permission for group and others is the only ground for
  // refusal.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
  auto refused = mutexes->open("Global\\Access_PCI");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "the lock folder is not the helper's own (os error 1)");
  // The folder is judged before the lock file is created, so a refusal leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "Access_PCI.lock"));
}

TEST_F(LockFileMutexTest, AMissingFolderIsTheSystemsError) {
  // The folder check itself fails here, and its error is passed on; the folder is not created.
  auto missing = lock_file_mutexes(dir / "gone", clock)->open("Global\\Access_PCI");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace brivane_platform
