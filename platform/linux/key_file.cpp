/*
 * Keeps a 32-byte user key in a file of its own. load_or_create_key_file first tries to create the
 * file exclusively; if that works it fills it with a fresh random key, and if the file exists it
 * hands over to read_key_file. The reader accepts a regular file of exactly the key's size and
 * tells a missing file, an empty optional, from one that cannot be used, an error text. That
 * difference lets the caller try creation once more.
 */
#include "platform/linux/key_file.h"

#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brivane_platform::linux_backend {
namespace {

std::string failure(const std::filesystem::path& path, std::string_view what, int code) {
  return fmt::format("the key file {} cannot be {}: {}", path.native(), what, os_error_text(code));
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    // A write may take part of the data: if 20 of 32 bytes go out, the next round sends the other
    // 12.
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::expected<std::optional<UserKey>, std::string> read_key_file(const std::filesystem::path& path) {
  // With O_NOFOLLOW, a symbolic link as the last part of the path makes the open fail instead of
  // leading to another file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<UserKey>();
    return std::unexpected(failure(path, "read", errno));
  }
  struct stat status {};
  // Asks the open descriptor and not the path, so the checks below concern the very file that is
  // read.
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(failure(path, "read", errno));
  if (!S_ISREG(status.st_mode) || status.st_size != static_cast<off_t>(kUserKeySize)) {
    return std::unexpected(fmt::format("the key file {} is damaged", path.native()));
  }
  UserKey key{};
  std::size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Wipes the bytes already read; a plain memset before the return could be optimised away.
      OPENSSL_cleanse(key.data(), key.size());
      return std::unexpected(failure(path, "read", errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // The file can shrink after its size was checked, so the count is tested again and a partial key
  // is not returned.
  if (got != key.size()) {
    OPENSSL_cleanse(key.data(), key.size());
    return std::unexpected(fmt::format("the key file {} is damaged", path.native()));
  }
  return std::optional<UserKey>(key);
}

std::expected<UserKey, std::string> load_or_create_key_file(const std::filesystem::path& path) {
  // Two rounds: a file that another process removed between our create and our read.
  for (int round = 0; round < 2; ++round) {
    // O_EXCL makes an existing file fail with EEXIST, so a stored key is not overwritten. A
    // symbolic link gives EEXIST too, and read_key_file then refuses it.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() >= 0) {
      auto key = random_user_key();
      // The umask may only narrow the mode; make it exactly owner read and write.
      bool written = key && ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), key->data(), key->size()) &&
                     ::fsync(fd.get()) == 0;
      if (written) return *key;
      // Saved before the unlink, which may change errno. Removing the file keeps a half-written
      // key from being found by a later call.
      int code = errno;
      ::unlink(path.c_str());
      if (!key) return std::unexpected(key.error());
      return std::unexpected(failure(path, "written", code));
    }
    if (errno != EEXIST) return std::unexpected(failure(path, "created", errno));
    auto existing = read_key_file(path);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return **existing;
  }
  // Reached when, in both rounds, the file existed for the create and was gone for the read.
  return std::unexpected(fmt::format("the key file {} keeps disappearing", path.native()));
}

std::expected<UserKey, std::string> random_user_key() {
  UserKey key{};
  // RAND_bytes reports success with 1 alone; after any other result the buffer must not serve as a
  // key.
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return std::unexpected(std::string("the system's random source gave no key"));
  }
  return key;
}

}  // namespace brivane_platform::linux_backend
