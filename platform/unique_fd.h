// UniqueFd: the one owner of a file descriptor, which it closes when it goes.
#pragma once

#include <utility>

namespace brivane_platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }

  // Gives the descriptor up without closing it (to an owner that closes it itself).
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = -1) noexcept;

  // Closes the descriptor and tells how that went: 0, or the errno of a failed close,
  // which can be the first report of a failed write (a full disk on a network file
  // system). A close interrupted by a signal has still released the descriptor on Linux:
  // it counts as done and is never retried.
  int close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace brivane_platform
