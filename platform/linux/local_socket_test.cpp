/*
 * Tests local sockets and the instance lock against the real kernel, each test in a temporary
 * folder of its own. The socket tests mostly play both ends in one thread, first listen, then
 * connect, then accept. Only the test with another user needs a second thread, and it is skipped
 * where root or the programs it runs are missing.
 */
#include "platform/local_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/instance_lock.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"

namespace brivane_platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::chrono::steady_clock::time_point in(std::chrono::milliseconds time) {
  return std::chrono::steady_clock::now() + time;
}

TEST(LocalSocketTest, ALineGoesFromAConnectionToTheListener) {
  TempDir folder;
  auto listener = LocalListener::listen(folder / "s");
  ASSERT_TRUE(listener) << listener.error().text;
  // The connect succeeds before accept is called, because the listener's backlog holds the
  // connection; one thread can therefore play both ends.
  auto client = LocalStream::connect(folder / "s");
  ASSERT_TRUE(client) << client.error().text;
  auto server = listener->accept();
  ASSERT_TRUE(server) << server.error().text;
  ASSERT_TRUE(client->write_all("activate\n"));
  char buffer[64];
  auto got = server->read_some(buffer, in(std::chrono::seconds(5)));
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string_view(buffer, *got), "activate\n");
  client->close();
  // The end of the stream is a successful read of 0 bytes, not an error.
  EXPECT_EQ(server->read_some(buffer, in(std::chrono::seconds(5))), 0u);
  // Writing to a peer that has gone is an error, not a signal that ends the process.
  EXPECT_FALSE(server->write_all(std::string(1 << 20, 'x')));
}

TEST(LocalSocketTest, AReadStopsAtItsDeadline) {
  TempDir folder;
  auto listener = LocalListener::listen(folder / "s");
  auto client = LocalStream::connect(folder / "s");
  auto server = listener->accept();
  char buffer[8];
  // Nothing has been sent, so only the deadline can end this read.
  auto got = server->read_some(buffer, in(std::chrono::milliseconds(20)));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, ETIMEDOUT);
}

TEST(LocalSocketTest, ConnectingWithoutAListenerAndOverlongPathsFail) {
  TempDir folder;
  EXPECT_EQ(LocalStream::connect(folder / "none").error().code, ENOENT);
  const auto longest = fs::path("/") / std::string(local_socket_path_limit(), 'x');
  EXPECT_EQ(LocalStream::connect(longest.string() + "x").error().code, ENAMETOOLONG);
  EXPECT_EQ(LocalListener::listen(longest.string() + "x").error().code, ENAMETOOLONG);
  { auto closed = LocalListener::listen(folder / "closed"); }
  // The closed listener leaves its socket file behind: the path exists but nobody listens, which
  // gives ECONNREFUSED instead of ENOENT.
  EXPECT_EQ(LocalStream::connect(folder / "closed").error().code, ECONNREFUSED);
}

TEST(LocalSocketTest, APeerOfAnotherUserIsTurnedAway) {
  if (!testing::running_as_root() || !fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/python3")) {
    GTEST_SKIP() << "needs root, setpriv and python3 to connect as another user";
  }
  TempDir folder;
  // The other user must be able to pass through the folder and write to the socket file. Otherwise
  // its connect would fail on file permissions and never reach the check in accept.
  fs::permissions(folder.path(), fs::perms::all, fs::perm_options::replace);
  const auto path = folder / "s";
  auto listener = LocalListener::listen(path);
  ASSERT_TRUE(listener);
  fs::permissions(path, fs::perms::all, fs::perm_options::replace);
  // The accept below blocks this thread, so the client runs from another. The script's recv ends
  // once accept has closed the refused connection.
  std::thread other([&] {
    const std::string script =
        "import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); "
        "s.sendall(b'activate\\n'); s.recv(1)";
    testing::run_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3",
                          "-c", script, path.string()});
    // Should the other user not have reached the listener, this connection ends its wait
    // (and the test fails on the accepted peer) instead of leaving it hanging.
    (void)LocalStream::connect(path);
  });
  auto accepted = listener->accept();
  other.join();
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error().code, EACCES);
  EXPECT_EQ(accepted.error().text, "the other side runs as user 65534 (os error 13)");
}

TEST(InstanceLockTest, OneOpenFileHoldsTheLockUntilItCloses) {
  TempDir folder;
  auto opened = InstanceLock::open(folder / "instance.lock");
  auto second = InstanceLock::open(folder / "instance.lock");
  ASSERT_TRUE(opened && second);
  // The optional lets reset destroy the first lock, and so close its file, while the second stays
  // open.
  std::optional<InstanceLock> first(std::move(*opened));
  EXPECT_EQ(fs::status(folder / "instance.lock").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(first->try_lock(), true);
  // Both objects live in this process, so the refusal shows that the lock belongs to the open file
  // and not to the process.
  EXPECT_EQ(second->try_lock(), false);
  EXPECT_EQ(first->try_lock(), true);  // taking it again is fine
  first.reset();
  EXPECT_EQ(second->try_lock(), true);
  EXPECT_FALSE(InstanceLock::open(folder / "missing" / "instance.lock"));
}

}  // namespace
}  // namespace brivane_platform
