/*
 * Checks UniqueFd's ownership rules against real descriptors on /dev/null: when it closes, how a
 * move or a release passes the descriptor on, and what close() reports.
 */
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace brivane_platform {
namespace {

// F_GETFD fails on a number that is not open, so this asks the kernel and not the owner.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int new_descriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhatItHoldsWhenItGoesOrTakesAnother) {
  const int first = new_descriptor();
  ASSERT_GE(first, 0);
  {
    UniqueFd owner(first);
    EXPECT_TRUE(owner.valid());
    EXPECT_EQ(owner.get(), first);
  }
  EXPECT_FALSE(is_open(first));

  UniqueFd owner(new_descriptor());
  const int held = owner.get();
  // The new descriptor is opened before reset closes the old one, so their numbers differ and the
  // check on `held` cannot meet the new file.
  owner.reset(new_descriptor());
  EXPECT_FALSE(is_open(held));
  EXPECT_TRUE(is_open(owner.get()));
}

TEST(UniqueFd, AMoveHandsTheDescriptorOverAndAReleaseGivesItUp) {
  UniqueFd from(new_descriptor());
  const int fd = from.get();
  UniqueFd to(std::move(from));
  EXPECT_FALSE(from.valid());  // NOLINT(bugprone-use-after-move): the state a move leaves is tested
  EXPECT_EQ(to.get(), fd);

  UniqueFd other(new_descriptor());
  const int replaced = other.get();
  other = std::move(to);
  EXPECT_FALSE(is_open(replaced));
  EXPECT_EQ(other.get(), fd);

  // After the release the test owns the descriptor and has to close it itself.
  const int released = other.release();
  EXPECT_FALSE(other.valid());
  EXPECT_TRUE(is_open(released));
  ::close(released);
}

TEST(UniqueFd, CloseTellsHowTheCloseWent) {
  UniqueFd owner(new_descriptor());
  EXPECT_EQ(owner.close(), 0);
  EXPECT_FALSE(owner.valid());
  EXPECT_EQ(owner.close(), 0);  // nothing held: nothing to report

  // A descriptor that someone else closed already.
  const int fd = new_descriptor();
  UniqueFd stale(fd);
  ::close(fd);
  // The owner still holds the number, so it calls the system's close, whose EBADF comes back as
  // the result.
  EXPECT_EQ(stale.close(), EBADF);
}

}  // namespace
}  // namespace brivane_platform
