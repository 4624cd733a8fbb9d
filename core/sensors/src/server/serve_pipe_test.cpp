/*
 * Runs the server on a socket in a temporary folder and talks to it over real connections, with
 * scripted readers in place of the hardware and a clock that the tests move by hand. A test first
 * calls start_listening, which returns once the server answers, then sends request bytes through
 * RawClient or the companion's own client. The stop cell ends the server, and its future carries
 * the result. Log lines are checked too, because different causes can give a client the same
 * answer.
 */
#include "core/sensors/src/server/serve_pipe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "core/log-file/src/capturing_logger.h"
#include "core/sensors/src/server/request_line.h"
#include "core/sensors/src/server/server_state.h"
#include "core/sensors/src/server/testdata/scripted_readers.h"
#include "core/src/sensors/answer_json.h"
#include "core/src/sensors/sensors_client.h"
#include "platform/sensors_pipe.h"
#include "platform/testing/temp_dir.h"

namespace brivane_sensors::server {
namespace {

namespace asio = boost::asio;
namespace sensors = brivane_core::sensors;
namespace runtime = brivane_core::runtime;
using brivane_log::ScopedLogCapture;
using brivane_platform::testing::TempDir;
using namespace std::chrono_literals;

using ServeResult = std::expected<void, std::string>;

// Polls up to 2000 times with 5 ms between, so about 10 s, and then gives up. Needed for what the
// server's threads do after the client has already seen the end, such as writing a log line.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The extra byte copies the terminating null. The path and its null must fit into sun_path.
sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// A plain client of the socket: connects, writes `bytes`, and reads until the server ends the
// connection (or 10 s pass). `connected` tells whether the connection was made at all.
class RawClient {
 public:
  explicit RawClient(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = address_of(path);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  // One send may take just a part of the bytes, so it goes on from what was taken. An error ends
  // it silently, and MSG_NOSIGNAL keeps a connection the server has closed from killing the test
  // with SIGPIPE.
  void send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // Closes just the writing half: the server sees the end of the stream, and its answer can still
  // be read.
  void end_writes() { ::shutdown(fd_, SHUT_WR); }
  void close() {
    ::close(fd_);
    // Keeps the destructor from closing the same number again, which could by then belong to
    // another descriptor in this process.
    fd_ = -1;
  }
  // What arrived until the end; none when the server kept the connection open for 10 s.
  std::optional<std::string> read_to_end() {
    std::string got;
    char buffer[4096];
    for (;;) {
      pollfd poll_fd{fd_, POLLIN, 0};
      // The 10 s count for one wait and start again after each piece that arrives. A failing poll
      // gives none as well.
      if (::poll(&poll_fd, 1, 10000) <= 0) return std::nullopt;
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return got;  // the end, or a reset after the answer
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The two texts for failure are no JSON, so they cannot pass for an answer, and a failed
// comparison shows what went wrong.
std::string ask_raw(const std::filesystem::path& path, std::string_view request) {
  RawClient client(path);
  if (!client.connected()) return "not connected";
  client.send(request);
  return client.read_to_end().value_or("still open");
}

// On the socket an answer is one JSON line with its newline, so the expected texts carry it too.
std::string json(const sensors::Answer& answer) { return sensors::answer_to_json(answer) + "\n"; }

// The runtime is declared after the log, the folder, the readers and the clock, so it is destroyed
// before them and its tasks do not see them go first.
struct ServePipeTest : ::testing::Test {
  ScopedLogCapture log;
  TempDir dir;
  std::filesystem::path run = dir / "run";
  std::filesystem::path socket = run / "brivane-companion-sensors.sock";
  std::shared_ptr<testing::ScriptedReaders> readers = std::make_shared<testing::ScriptedReaders>();
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  runtime::Runtime rt{{.worker_threads = 2}};
  runtime::WatchCell<bool> stop{false};

  ServePipeTest() {
    std::filesystem::create_directory(run);
    // Set explicitly, whatever the umask left: the server refuses a folder that others can write
    // to.
    std::filesystem::permissions(run, std::filesystem::perms(0755));
  }

  ServeOptions options(std::filesystem::path socket_path) {
    return ServeOptions{
        .socket_path = std::move(socket_path),
        .program_file =
            [this] { return std::expected<std::filesystem::path, brivane_platform::OsError>(dir / "brivane-sensors"); },
        .readers = readers,
        .start_frames = [](const std::filesystem::path& d) { return frames::start_frames(d); },
        .clock = clock,
    };
  }

  // Each start takes its own subscription to the same stop cell, so one set(true) reaches every
  // server a test has started. The coroutine runs on the runtime's workers while the test thread
  // goes on.
  std::future<ServeResult> start(std::optional<std::filesystem::path> at = std::nullopt) {
    return asio::co_spawn(rt.executor(), serve_pipe(rt, stop.subscribe(), options(at.value_or(socket))),
                          asio::use_future);
  }

  // Starts the server and waits until it answers, and until the connection that found out is
  // gone from the clock.
  std::future<ServeResult> start_listening() {
    auto server = start();
    // Until the socket listens, an attempt gives "not connected" and is made again.
    EXPECT_TRUE(eventually([&] { return ask_raw(socket, "version\n") == json(sensors::Version{"0.2.0"}); }));
    // The answered connection may still have its time limit sleeping on the clock. Left there, it
    // would be counted by a test that waits for one sleeper of its own.
    EXPECT_TRUE(eventually([&] { return clock->sleepers() == 0; }));
    return server;
  }

  ServeResult stop_server(std::future<ServeResult>& server) {
    stop.set(true);
    EXPECT_EQ(server.wait_for(10s), std::future_status::ready);
    return server.get();
  }

  // Takes this process's own user id along with the socket, since the server runs in the same
  // process, and shares the fixture's manual clock.
  sensors::SensorsClient client() {
    return sensors::SensorsClient(brivane_platform::unix_socket_pipe(socket, ::geteuid()), clock);
  }
};

TEST_F(ServePipeTest, TheCompanionsClientGetsTheVersion) {
  auto server = start_listening();
  auto answer = rt.block_on(client().ask("version"));
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(*answer, sensors::Answer(sensors::Version{"0.2.0"}));
  EXPECT_TRUE(log->has(brivane_log::Level::Debug, "Sensors: answering version 0.2.0"));

  // The mask leaves the permission bits alone. 0666 means that users other than the server's own
  // can connect to the socket.
  struct stat status {};
  ASSERT_EQ(::stat(socket.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u);
  ASSERT_TRUE(stop_server(server));
  // A server that was stopped takes its socket file with it.
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(ServePipeTest, RequestLinesAsTheyComeOverTheSocket) {
  auto server = start_listening();
  const std::string refused = json(sensors::Refused{});
  // The temporary folder holds no PresentMon, so a process id that parses gets as far as the frame
  // counter and comes back as a set-up need, not as a refusal.
  const std::string frames_need_setup = json(sensors::NeedsSetup{sensors::SetupNeed::ReinstallHelper});
  struct Case {
    std::string request;
    std::string answer;
  };
  // White space is dropped at the end of a line, the no-break space included, but not at its
  // start. A process id may have a plus sign and goes up to 4294967295, which is 2^32 - 1; one
  // more is refused. Of two lines sent together just the first is answered.
  const Case cases[] = {
      {"cpu.temp\r\n", json(testing::some_temperature())},
      {"cpu.temp   \n", json(testing::some_temperature())},
      {"cpu.temp\u00a0\n", json(testing::some_temperature())},
      {" cpu.temp\n", refused},
      {"CPU.TEMP\n", refused},
      {"game.fps +1234\n", frames_need_setup},
      {"game.fps 4294967295\n", frames_need_setup},
      {"game.fps -1\n", refused},
      {"game.fps 4294967296\n", refused},
      {"game.fps 12a\n", refused},
      {"version\nfans\n", json(sensors::Version{"0.2.0"})},
  };
  for (const auto& c : cases) EXPECT_EQ(ask_raw(socket, c.request), c.answer) << c.request;

  // The end of the stream ends the line too.
  RawClient client(socket);
  client.send("cpu.energy");
  client.end_writes();
  EXPECT_EQ(client.read_to_end(), json(testing::some_energy()));
  // Counts the ids that did not parse: -1, 4294967296 and 12a. The other refusals in the table
  // have a different log line.
  int no_number = 0;
  for (const auto& line : log->lines_of(kLogTarget)) {
    if (line == "INFO Sensors: a frame rate was asked for a process that is no number") ++no_number;
  }
  EXPECT_EQ(no_number, 3);
}

TEST_F(ServePipeTest, ALineOverTheCapIsRefusedWithoutWaitingForItsEnd) {
  auto server = start_listening();
  RawClient client(socket);
  // With a cap of 8192 these are 8193 bytes and no newline. The client neither sends more nor
  // closes, so an answer shows that the server stopped reading at the cap.
  client.send(std::string(kMaxRequestBytes + 1, 'x'));
  EXPECT_EQ(client.read_to_end(), json(sensors::Refused{}));
  EXPECT_TRUE(log->has(brivane_log::Level::Info, "Sensors: a request longer than 8192 bytes was refused"));
  // A line of exactly the cap is read and taken for what it is.
  EXPECT_EQ(ask_raw(socket, std::string(kMaxRequestBytes, 'x') + "\n"), json(sensors::Refused{}));
  // Both refusals look the same to the client. This log line shows that the request of 8192 bytes
  // passed the cap and reached the dispatcher.
  EXPECT_TRUE(log->has(brivane_log::Level::Info, "Sensors: a request it does not take was refused"));
}

TEST_F(ServePipeTest, ASlowDripGetsNoAnswerAfterTwoSeconds) {
  auto server = start_listening();
  RawClient client(socket);
  client.send("cpu.te");
  // The server must be sleeping on its time limit before the clock moves, or the limit would start
  // from the later time and not run out.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // 1999 ms and then 1 ms make up the 2 s of kRequestLimit. The byte sent in between shows that
  // new input does not extend the limit.
  clock->advance(1999ms);
  client.send("m");
  clock->advance(1ms);
  EXPECT_EQ(client.read_to_end(), "");
  EXPECT_TRUE(
      eventually([&] { return log->has(brivane_log::Level::Info, "Sensors: a connection sent no request in time"); }));
  // The unfinished word was not taken for a request, so the processor was left alone.
  EXPECT_EQ(readers->processor_reads, 0);
}

TEST_F(ServePipeTest, AClientThatLeavesAtOnceIsRefusedAndMissesIt) {
  auto server = start_listening();
  RawClient client(socket);
  client.close();
  // The closed stream ends the line with nothing in it, which is refused like an unknown word.
  // Writing that answer then fails, because the client is gone.
  EXPECT_TRUE(eventually([&] { return log->has_message("Sensors: answering refused"); }));
  EXPECT_TRUE(eventually([&] {
    for (const auto& line : log->lines_of(kLogTarget)) {
      if (line.starts_with("INFO Sensors: the answer was not delivered: Broken pipe")) return true;
    }
    return false;
  }));
}

TEST_F(ServePipeTest, TextThatIsNotUtf8IsNotAnswered) {
  auto server = start_listening();
  // The byte 0xff occurs nowhere in valid UTF-8. Such a line does not reach the dispatcher, so the
  // client gets no refusal either, just the end of the connection.
  EXPECT_EQ(ask_raw(socket, "cpu.temp\xff\n"), "");
  EXPECT_TRUE(eventually([&] {
    return log->has(brivane_log::Level::Info, "Sensors: a request did not read: stream did not contain valid UTF-8");
  }));
}

TEST_F(ServePipeTest, TwoHundredClientsAtOnceAreAllAnswered) {
  auto server = start_listening();
  auto asker = client();
  std::vector<std::future<sensors::AskResult>> answers;
  // All 200 are started before the first result is awaited. Even numbers ask for the version; the
  // 100 odd ones ask for the fans and take turns at the board's lock.
  for (int i = 0; i < 200; ++i) {
    answers.push_back(asio::co_spawn(rt.executor(), asker.ask(i % 2 == 0 ? "version" : "fans"), asio::use_future));
  }
  int answered = 0;
  for (int i = 0; i < 200; ++i) {
    auto answer = answers[i].get();
    ASSERT_TRUE(answer) << i << ": " << answer.error().text();
    if (i % 2 == 0) {
      EXPECT_EQ(*answer, sensors::Answer(sensors::Version{"0.2.0"}));
    } else {
      EXPECT_TRUE(std::holds_alternative<sensors::Fans>(*answer));
    }
    ++answered;
  }
  EXPECT_EQ(answered, 200);
}

TEST_F(ServePipeTest, OnlyOneServerListensAtAPath) {
  auto first = start_listening();
  // The second server must fail without touching the socket file, which belongs to the first.
  auto second = start();
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(
      second.get(),
      ServeResult(std::unexpected(std::string("the pipe cannot be created: Address already in use (os error 98)"))));
  // The first still answers.
  EXPECT_EQ(ask_raw(socket, "version\n"), json(sensors::Version{"0.2.0"}));
}

TEST_F(ServePipeTest, ASocketLeftBehindIsReplaced) {
  // A server that ended without removing its socket file.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  auto address = address_of(socket);
  // Binding creates the socket file, and closing the descriptor does not remove it. A plain bind
  // to the same path would then fail with "Address already in use", so the server has to clear the
  // file away first.
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  ASSERT_TRUE(std::filesystem::is_socket(socket));
  auto server = start_listening();
  EXPECT_EQ(ask_raw(socket, "version\n"), json(sensors::Version{"0.2.0"}));
}

TEST_F(ServePipeTest, TheSocketsFolderMustBeTheHelpersAlone) {
  // 0777 adds write permission for group and others to the fixture's 0755. That alone makes the
  // listener refuse the folder.
  std::filesystem::permissions(run, std::filesystem::perms(0777));
  auto server = start();
  ASSERT_EQ(server.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(server.get(), ServeResult(std::unexpected("the pipe cannot be created: " + run.string() +
                                                      " is writable by others (os error 1)")));

  // Nor is a file in the socket's place that is no socket removed.
  std::filesystem::permissions(run, std::filesystem::perms(0755));
  std::ofstream(socket) << "mine";
  auto again = start();
  ASSERT_EQ(again.wait_for(10s), std::future_status::ready);
  // Just the failure is checked here, not its text. What counts is that the file is still there
  // afterwards.
  EXPECT_FALSE(again.get());
  EXPECT_TRUE(std::filesystem::is_regular_file(socket));
}

TEST_F(ServePipeTest, AnUnknownProgramFolderEndsTheServerAtOnce) {
  auto opts = options(socket);
  // The error's own text becomes the result, with nothing put before it. The server ends before it
  // makes a socket, so block_on returns without a stop.
  opts.program_file = [] {
    return std::expected<std::filesystem::path, brivane_platform::OsError>(
        std::unexpected(brivane_platform::os_error(ENOENT)));
  };
  auto result = rt.block_on(serve_pipe(rt, stop.subscribe(), opts));
  EXPECT_EQ(result, ServeResult(std::unexpected(std::string("No such file or directory (os error 2)"))));

  // A bare file name is no error, but its parent path is empty, which the second check catches.
  opts.program_file = [] { return std::expected<std::filesystem::path, brivane_platform::OsError>("brivane-sensors"); };
  result = rt.block_on(serve_pipe(rt, stop.subscribe(), opts));
  EXPECT_EQ(result, ServeResult(std::unexpected(std::string("the helper's directory is unknown"))));
}

TEST_F(ServePipeTest, ASenderThatIsGoneStopsTheServerToo) {
  auto server = start_listening();
  // The value is still false. Closing the cell makes the wait for a change report that the sender
  // is gone, and the server counts that as a normal end.
  stop.close();
  ASSERT_EQ(server.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(server.get());
}

TEST_F(ServePipeTest, UsersWithoutALocalSessionAreNotAnswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "a client of another user needs root to start it";
  // The other user has to pass through this folder to reach the socket. Without it the child's
  // connect would fail before the server could decide anything.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  auto server = start_listening();
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // The child reports by exit status: 2 when it could not change user, 3 when it could not
  // connect, 0 when it read to the end. The group changes first, because after setuid it would no
  // longer have the right to.
  pid_t child = ::fork();
  if (child == 0) {
    // Only calls that are safe after fork in a threaded process.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = address_of(socket);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    // The server may have closed already: no SIGPIPE for that.
    (void)!::send(fd, "version\n", 8, MSG_NOSIGNAL);
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) (void)!::write(out[1], buffer, static_cast<std::size_t>(n));
    ::_exit(0);
  }
  ::close(out[1]);
  // The parent's copy of the write end is closed by now, so this reading ends when the child
  // exits.
  std::string got;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 0 proves that the connection itself was made, so the missing answer comes from the
  // server's check of the user and not from the socket's permissions.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, "");
  EXPECT_TRUE(
      log->has(brivane_log::Level::Info, "Sensors: a connection of user 65534 was refused: it has no local session"));
}

}  // namespace
}  // namespace brivane_sensors::server
