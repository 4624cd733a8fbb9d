/*
 * Asks the sensors client questions over real Unix sockets and over a scripted pipe, then checks
 * both the result and the bytes that reached the other end. Tests of the time limit ask on a
 * second thread while the test thread moves a manual clock. They first wait until the expected
 * sleeps are registered on that clock: an advance made before the question computed its deadline
 * would move the deadline too, and the question would not end.
 */
#include "core/src/sensors/sensors_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "core/src/runtime/runtime.h"
#include "core/src/sensors/answer_json.h"
#include "platform/testing/scripted_sensors_pipe.h"
#include "platform/testing/socket_server.h"
#include "platform/testing/temp_dir.h"

namespace brivane_core::sensors {
namespace {

using brivane_platform::PipeOpenFailure;
using brivane_platform::testing::ForeignOwnerServer;
using brivane_platform::testing::ScriptedSensorsPipe;
using brivane_platform::testing::ScriptedSocketServer;
using brivane_platform::testing::TempDir;
using Kind = SensorsClientError::Kind;

// A socket made by this process belongs to its effective user, so this is the owner a matching
// client must expect.
std::uint32_t own_uid() { return static_cast<std::uint32_t>(::geteuid()); }

// A client of a real socket in a private folder, with a manual clock.
struct SocketFixture : ::testing::Test {
  // Declaration order matters: the path is built from the folder, and the runtime, declared last,
  // is destroyed first, before the clock and the folder.
  TempDir dir;
  std::filesystem::path path = dir / "sensors.sock";
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  runtime::Runtime rt{{.worker_threads = 2}};

  // The uid is the owner the client expects at the other end, not the one it runs as.
  SensorsClient client_owned_by(std::uint32_t uid) {
    return SensorsClient(brivane_platform::unix_socket_pipe(path, uid), clock);
  }
  // Has no time limit and leaves the clock alone, so it suits only exchanges that end without a
  // sleep; a busy pipe would block here for good.
  AskResult ask(const SensorsClient& client, std::string request) {
    return rt.block_on(client.ask(std::move(request)));
  }
};

TEST_F(SocketFixture, OneQuestionOneAnswer) {
  ScriptedSocketServer server(path, {});
  server.set_answer(R"({"temperature":{"package":52.5,"cores":[50.0,null]}})"
                    "\n");
  auto result = ask(client_owned_by(own_uid()), "cpu.temp");
  ASSERT_TRUE(result) << result.error().text();
  // The null core keeps its place in the list as an absent value.
  EXPECT_EQ(*result, Answer(Temperature{52.5, {50.0, std::nullopt}}));
  ASSERT_TRUE(server.wait_for_handled(1));
  EXPECT_EQ(server.received(), "cpu.temp\n");
}

TEST_F(SocketFixture, NoServerIsNotRunning) {
  // Nothing exists at the path yet; the second half of the test covers a socket that exists but
  // refuses. Both must give the same kind.
  auto missing = ask(client_owned_by(own_uid()), "cpu.temp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), SensorsClientError::not_running());
  EXPECT_EQ(missing.error().text(), "the sensors helper is not running");

  // A socket left behind with nobody listening on it.
  ScriptedSocketServer stale(path, {.listen = false});
  auto refused = ask(client_owned_by(own_uid()), "cpu.temp");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::NotRunning);
}

TEST_F(SocketFixture, AServerOfAnotherOwnerGetsNothingWritten) {
  ScriptedSocketServer server(path, {});
  server.set_answer(R"("refused")");
  // Expecting the next uid makes this process's own server look foreign, so the mismatch can be
  // tested without root.
  auto result = ask(client_owned_by(own_uid() + 1), "cpu.temp");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SensorsClientError::foreign_pipe());
  EXPECT_EQ(result.error().text(), "the sensors helper's pipe belongs to another program");
  ASSERT_TRUE(server.wait_for_handled(1));
  EXPECT_EQ(server.received(), "");
}

TEST_F(SocketFixture, AServerThatDroppedToAnotherUserIsForeign) {
  if (::geteuid() != 0) GTEST_SKIP() << "a server of another user needs root to start it";
  ForeignOwnerServer server(path, 65534);
  ASSERT_TRUE(server.listening());
  auto result = ask(client_owned_by(0), "cpu.temp");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Kind::ForeignPipe);
  EXPECT_EQ(server.bytes_received(), std::optional<std::size_t>(0));
}

TEST_F(SocketFixture, AnAnswerIsCutAfter16384Bytes) {
  ScriptedSocketServer server(path, {});
  // A whole answer of exactly 16384 bytes, then bytes that are never read, the connection
  // held open: the client stops at the limit and decodes what it kept.
  std::string whole = R"("counting")";
  // The value takes 10 bytes and 16374 spaces fill the rest. JSON allows white space after a
  // value, so the kept bytes still decode.
  whole.resize(kMaxAnswerBytes, ' ');
  // With the connection left open, only the size limit can end the reading; a client that waited
  // for the end would hang.
  server.set_answer(whole + "garbage that would not decode", /*close_after=*/false);
  auto kept = ask(client_owned_by(own_uid()), "frames");
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(*kept, Answer(Counting{}));

  // A longer value is cut inside itself and does not read.
  std::string long_version = answer_to_json(Version{std::string(20000, '9')});
  server.set_answer(long_version, /*close_after=*/false);
  auto cut = ask(client_owned_by(own_uid()), "version");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), Kind::Failed);
  EXPECT_TRUE(cut.error().text().starts_with("the sensors helper's pipe failed: the answer does not read: "))
      << cut.error().text();
  // The decoder's position is the last byte kept, which shows that the cut fell exactly at the
  // limit.
  EXPECT_TRUE(cut.error().text().ends_with("column 16384")) << cut.error().text();
}

TEST_F(SocketFixture, AnEmptyAnswerDoesNotRead) {
  ScriptedSocketServer server(path, {});
  // The connection ends without a byte, so the decoder is handed an empty text; that is a failure,
  // not an empty answer.
  server.set_answer("");
  auto result = ask(client_owned_by(own_uid()), "fans");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Kind::Failed);
  EXPECT_TRUE(result.error().detail().starts_with("the answer does not read: ")) << result.error().detail();
}

// Runs the question on the runtime while the test thread moves the clock.
std::future<AskResult> ask_in_background(runtime::Runtime& rt, const SensorsClient& client, std::string request) {
  // The request is copied because the parameter is gone once this function returns, while the
  // runtime and client are held by reference and must outlive the question. Callers declare them
  // before the future, whose destructor waits for the task to finish.
  return std::async(std::launch::async,
                    [&rt, &client, request] { return rt.block_on(client.ask_with_limit(request)); });
}

TEST_F(SocketFixture, ABusyPipeTimesOutAfterThreeSeconds) {
  ScriptedSocketServer server(path, {.backlog = 0, .accept = false});
  // With the queue full and nothing accepted, an attempt to connect finds the pipe busy, which
  // leads to a retry and not to an error.
  server.fill_backlog();
  auto client = client_owned_by(own_uid());
  auto result = ask_in_background(rt, client, "cpu.temp");
  // The limit and the 50 ms retry sleep on the clock.
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  // Both sleeps are due after this jump, but the pipe is still busy, so only the limit can end the
  // question.
  clock->advance(std::chrono::seconds(3));
  auto answer = result.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), SensorsClientError::timed_out());
  EXPECT_EQ(answer.error().text(), "the sensors helper did not answer in time");
}

TEST_F(SocketFixture, AHelperThatNeverAnswersIsAbandonedAndItsConnectionClosed) {
  ScriptedSocketServer server(path, {});
  server.set_answer("", /*close_after=*/false);
  auto client = client_owned_by(own_uid());
  auto result = ask_in_background(rt, client, "version");
  // The connection opened at once, so there is no retry sleep: the one sleeper is the limit, and
  // the client is left waiting for an answer.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(kQuestionLimit);
  auto answer = result.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), Kind::TimedOut);
  // The server sees the client go.
  EXPECT_TRUE(server.wait_for_handled(1));
  EXPECT_EQ(server.received(), "version\n");
}

// Waits (in real time, bounded) for the scripted pipe to have been opened `count` times.
bool wait_for_opens(const ScriptedSensorsPipe& pipe, std::size_t count) {
  // Attempts happen on the runtime's thread, so moving the clock does not mean the next one has
  // been made yet. The wait gives up after 10,000 sleeps of 1 ms, at least ten seconds.
  for (int i = 0; i < 10'000 && pipe.opens() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pipe.opens() >= count;
}

TEST(SensorsClient, ABusyPipeIsTriedAgainEvery50Milliseconds) {
  auto pipe = std::make_shared<ScriptedSensorsPipe>();
  pipe->refuse_opens(PipeOpenFailure{PipeOpenFailure::Kind::Busy, "busy"});
  auto clock = std::make_shared<runtime::ManualClock>();
  runtime::Runtime rt{{.worker_threads = 1}};
  SensorsClient client(pipe, clock);
  auto result = ask_in_background(rt, client, "cpu.temp");
  ASSERT_TRUE(wait_for_opens(*pipe, 1));
  // Each attempt is followed by the 50 ms retry sleep, beside the limit's own.
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  // At the top of each pass, `step` attempts have been made. In the first pass, 49 ms leave the
  // count at 1 and the next millisecond brings it to 2.
  for (std::size_t step = 1; step < 60; ++step) {
    clock->advance(std::chrono::milliseconds(49));
    EXPECT_EQ(pipe->opens(), step);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(wait_for_opens(*pipe, step + 1)) << step;
    // The next retry sleep must be registered before the clock moves again, or it would start late
    // and the 49 ms check would prove nothing.
    ASSERT_TRUE(clock->wait_for_sleepers(2)) << step;
  }
  // 2950 ms have passed and 60 attempts were made; the limit ends the next wait.
  clock->advance(std::chrono::milliseconds(50));
  auto answer = result.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), Kind::TimedOut);
  EXPECT_TRUE(pipe->written().empty());
}

TEST(SensorsClient, OpenFailuresOtherThanBusyEndTheExchange) {
  auto pipe = std::make_shared<ScriptedSensorsPipe>();
  runtime::Runtime rt{{.worker_threads = 1}};
  SensorsClient client(pipe, std::make_shared<runtime::ManualClock>());
  pipe->refuse_opens(PipeOpenFailure{PipeOpenFailure::Kind::Failed, "Permission denied (os error 13)"});
  auto failed = rt.block_on(client.ask("fans"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "the sensors helper's pipe failed: Permission denied (os error 13)");
  // One attempt shows that this failure is not retried. A retry would also hang the test, since
  // its clock is never advanced.
  EXPECT_EQ(pipe->opens(), 1u);
}

}  // namespace
}  // namespace brivane_core::sensors
