/*
 * Tests the hand-over lines, the socket's name and place, the claim with its waits, and the built
 * program as both first and later start. Most tests play both sides in one process: a first claim
 * holds the lock, serve_instance feeds a Received, and a second claim on the same folder must hand
 * over. That works only because the lock clashes between two openings of the file within one
 * process. Waits of seconds are driven by a fake clock, while the tests that start the program
 * poll for its effects with a bound.
 */
#include "apps/companion/src/shell/instance.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "apps/companion/src/shell/app_dirs.h"
#include "core/log-file/src/capturing_logger.h"
#include "platform/testing/child_process.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/test_process.h"

namespace brivane_companion {
namespace {

namespace fs = std::filesystem;
using brivane_platform::testing::ScopedEnv;
using brivane_platform::testing::TempDir;
using brivane_platform::testing::TestProcess;

// Hand-overs that reader threads deliver, for the test thread to wait on.
class Received {
 public:
  // The function keeps a pointer to this object and runs on reader threads, so no message may
  // still be on its way when the object goes.
  LaterStartSink sink() {
    return [this](HandOver message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      arrived_.notify_all();
    };
  }
  std::optional<HandOver> next(std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    // The condition is checked before waiting and after every wake, so a message that came early
    // is not missed and a false wake returns nothing. On a timeout the caller gets no value, and
    // its comparison fails instead of the test hanging.
    if (!arrived_.wait_for(lock, limit, [&] { return !messages_.empty(); })) return std::nullopt;
    HandOver message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<HandOver> messages_;
};

// A clock that moves only when the claim sleeps, counting its steps.
struct DrivenWaits {
  std::chrono::steady_clock::time_point now{};
  int sleeps = 0;
  std::function<void()> on_sleep;
  // Both functions point back at this object, which must outlive the claim that uses them. No real
  // time passes, so a wait of 10 s costs nothing.
  ClaimWaits waits() {
    return {[this] { return now; },
            [this](std::chrono::milliseconds step) {
              now += step;
              ++sleeps;
              // Runs after the step is counted, so the callback sees the number of the sleep it is
              // in.
              if (on_sleep) on_sleep();
            }};
  }
};

TEST(HandOverTest, ParsesTheThreeLinesAndRefusesTheRest) {
  struct Case {
    std::string received;
    std::optional<HandOver> hand_over;
    std::string error;
  };
  // One space after the word belongs to the format and the rest is text: "link  spaced" with two
  // spaces gives " spaced". A bare line feed is a complete line without a known word, so it is
  // refused in other words than input that has no line feed at all.
  const Case cases[] = {
      {"activate\n", HandOver::activate(), ""},
      {"activate\r\n", HandOver::activate(), ""},
      {"activate \u2003\u00a0\t\r\n", HandOver::activate(), ""},
      {" activate\n", std::nullopt, "the app does not take it"},
      {"Activate\n", std::nullopt, "the app does not take it"},
      {"link brivane-companion://sign-in?code=1\n", HandOver::link("brivane-companion://sign-in?code=1"), ""},
      {"link  spaced \u3000\n", HandOver::link(" spaced"), ""},
      {"link \n", HandOver::link(""), ""},
      {"link\n", std::nullopt, "the app does not take it"},
      {"e2e sign-in ada\n", HandOver::e2e("sign-in ada"), ""},
      {"e2e \n", HandOver::e2e(""), ""},
      {"e2e\n", std::nullopt, "the app does not take it"},
      {"\n", std::nullopt, "the app does not take it"},
      {"activate", std::nullopt, "it ended before its line did"},
      {"", std::nullopt, "it ended before its line did"},
      {"link \xff\n", std::nullopt, "it did not read: the line is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.received);
    auto parsed = parse_hand_over(c.received);
    if (c.hand_over) {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(*parsed, *c.hand_over);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
  // The sending side, which must write what the cases above accept.
  EXPECT_EQ(HandOver::link("x y").line(), "link x y\n");
  EXPECT_EQ(HandOver::activate().line(), "activate\n");
  EXPECT_EQ(HandOver::e2e("cmd").line(), "e2e cmd\n");
}

TEST(InstanceSocketTest, TheNameHashesTheDataFolder) {
  // With no bytes the loop does not run and the starting value comes back unchanged.
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
  EXPECT_EQ(instance_socket_name("a", true), "brivane-companion-af63dc4c8601ec8c");
  EXPECT_EQ(instance_socket_name("a", false), "brivane-companion-dev-af63dc4c8601ec8c");
  // Two users' data folders must not lead to the same socket.
  EXPECT_NE(instance_socket_name("/home/a/.local/share/BRIVANE Companion", true),
            instance_socket_name("/home/b/.local/share/BRIVANE Companion", true));
}

TEST(InstanceSocketTest, LiesInThePrivateRuntimeFolderElseTheDataFolder) {
  TempDir folder;
  fs::create_directory(folder / "run");
  // A runtime folder is meant to be open to its owner alone, so the test sets exactly those rights
  // whatever the umask left.
  fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
  {
    // The inner block ends this setting before the variable is removed for the second half of the
    // test.
    ScopedEnv runtime("XDG_RUNTIME_DIR", (folder / "run").string());
    EXPECT_EQ(instance_socket_path(folder / "data", false),
              folder / "run" / instance_socket_name(folder / "data", false));
  }
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(instance_socket_path(folder / "data", true), folder / "data" / instance_socket_name(folder / "data", true));
  // The path would have 1 + 200 + 1 + 34 = 236 bytes, more than a Unix socket address can hold.
  // Nothing is created: the length alone decides.
  EXPECT_EQ(instance_socket_path(fs::path("/") / std::string(200, 'x'), true).error(),
            "the app's socket cannot be named: File name too long (os error 36)");
}

class InstanceTest : public ::testing::Test {
 protected:
  // Without the variable the socket lies in the data folder, so each test has its own and it goes
  // away with the temporary folder.
  InstanceTest() : runtime_("XDG_RUNTIME_DIR", std::nullopt) {}
  ScopedEnv runtime_;
  TempDir data_;
};

TEST_F(InstanceTest, TheFirstClaimsALaterStartHandsOverToIt) {
  auto first = claim_instance(data_.path(), false, HandOver::activate(), false);
  ASSERT_TRUE(first) << first.error();
  auto& claimed = std::get<InstanceClaimed>(*first);
  Received received;
  ASSERT_TRUE(serve_instance(claimed, received.sink()));

  for (const auto& hand_over : {HandOver::link("brivane-companion://x"), HandOver::activate(), HandOver::e2e("go")}) {
    auto later = claim_instance(data_.path(), false, hand_over, false);
    ASSERT_TRUE(later) << later.error();
    EXPECT_TRUE(std::holds_alternative<InstanceHandedOver>(*later));
    // Waiting for each message before the next start keeps the order certain, since every line is
    // read on a thread of its own.
    EXPECT_EQ(received.next(), hand_over);
  }
  // A release run of the same user has its own lock and socket.
  TempDir release_data;
  auto release = claim_instance(release_data.path(), true, HandOver::activate(), false);
  ASSERT_TRUE(release);
  EXPECT_TRUE(std::holds_alternative<InstanceClaimed>(*release));
}

// The first claim holds the lock but never calls serve_instance, so each attempt to connect fails.
// With 100 ms a step, 3 whole seconds have passed after 30 sleeps.
TEST_F(InstanceTest, ALaterStartWithoutAListenerGivesUpAfterThreeSeconds) {
  auto first = claim_instance(data_.path(), false, HandOver::activate(), false);
  ASSERT_TRUE(first);
  DrivenWaits driven;
  auto later = claim_instance(data_.path(), false, HandOver::activate(), false, driven.waits());
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().starts_with("the running BRIVANE Companion does not answer: ")) << later.error();
  EXPECT_EQ(driven.sleeps, 30);
}

TEST_F(InstanceTest, ARelaunchWaitsForTheOldInstanceToLetGo) {
  // Held in an optional so that the callback below can destroy the claim, which is what frees the
  // lock.
  auto old_instance = std::make_optional(claim_instance(data_.path(), false, HandOver::activate(), false));
  ASSERT_TRUE(*old_instance);
  DrivenWaits driven;
  driven.on_sleep = [&] {
    if (driven.sleeps == 25) old_instance.reset();  // the old instance quits 2.5 s in
  };
  auto relaunch = claim_instance(data_.path(), false, HandOver::activate(), true, driven.waits());
  ASSERT_TRUE(relaunch) << relaunch.error();
  EXPECT_TRUE(std::holds_alternative<InstanceClaimed>(*relaunch));
  // The try right after the 25th sleep gets the lock, so no further step is counted.
  EXPECT_EQ(driven.sleeps, 25);
}

TEST_F(InstanceTest, ARelaunchThatWaitedTenSecondsHandsOver) {
  auto old_instance = claim_instance(data_.path(), false, HandOver::activate(), false);
  Received received;
  ASSERT_TRUE(serve_instance(std::get<InstanceClaimed>(*old_instance), received.sink()));
  DrivenWaits driven;
  // At 9.9 s the whole seconds are still 9, so one more step follows. The hand-over then connects
  // at once and adds no sleeps of its own to the count.
  auto relaunch = claim_instance(data_.path(), false, HandOver::activate(), true, driven.waits());
  ASSERT_TRUE(relaunch);
  EXPECT_TRUE(std::holds_alternative<InstanceHandedOver>(*relaunch));
  EXPECT_EQ(driven.sleeps, 100);  // 100 ms steps until more than 9 whole seconds had passed
  EXPECT_EQ(received.next(), HandOver::activate());
}

TEST_F(InstanceTest, AStaleSocketFileIsReplaced) {
  auto first = claim_instance(data_.path(), false, HandOver::activate(), false);
  auto& claimed = std::get<InstanceClaimed>(*first);
  {
    // Binding a Unix socket to a path that already exists fails, so listening has to clear away
    // the file that this one leaves. The claim's lock is held all the while.
    auto stale = brivane_platform::LocalListener::listen(claimed.socket_path);
    ASSERT_TRUE(stale);
  }  // closed, its file left behind as after a crash
  ASSERT_TRUE(fs::exists(claimed.socket_path));
  Received received;
  ASSERT_TRUE(serve_instance(claimed, received.sink()));
  ASSERT_TRUE(claim_instance(data_.path(), false, HandOver::e2e("x"), false));
  EXPECT_EQ(received.next(), HandOver::e2e("x"));
}

TEST_F(InstanceTest, BadLinesAreDroppedWithAWarning) {
  auto first = claim_instance(data_.path(), false, HandOver::activate(), false);
  auto& claimed = std::get<InstanceClaimed>(*first);
  // The test accepts by itself instead of calling serve_instance: each line is then read on the
  // test thread, with its own time limit, and the warnings come in a fixed order.
  auto listener = brivane_platform::LocalListener::listen(claimed.socket_path);
  ASSERT_TRUE(listener);
  brivane_log::ScopedLogCapture logs;
  Received received;
  const auto send_and_take = [&](std::string_view bytes, bool close_after, std::chrono::milliseconds limit) {
    auto client = brivane_platform::LocalStream::connect(claimed.socket_path);
    EXPECT_TRUE(client);
    // Writes on a second thread because a long line may not fit into the socket's buffer, and the
    // write would then block before anyone reads. The result is ignored, as the reader may close
    // before it has taken everything.
    std::thread writer([&] {
      (void)client->write_all(bytes);
      if (close_after) client->close();
    });
    auto connection = listener->accept();
    EXPECT_TRUE(connection);
    take_later_start(std::move(*connection), received.sink(), limit);
    // The writer uses the client by reference, so it must end before the client goes.
    writer.join();
  };
  send_and_take("activate", true, std::chrono::seconds(5));
  send_and_take("link", true, std::chrono::seconds(5));
  // One byte too many and no line feed. The client stays open, so the length has to cause the
  // refusal and not the end of the stream.
  send_and_take(std::string(kHandOverLineLimit + 1, 'x'), false, std::chrono::seconds(5));
  // The limit of 50 ms is shown in whole seconds, hence the "0s" in the expected message.
  send_and_take("link still typing", false, std::chrono::milliseconds(50));
  // "link " takes 5 bytes and the line feed 1, so with 65530 letters the line has 65536 bytes.
  send_and_take("link " + std::string(kHandOverLineLimit - 6, 'y') + "\n", true, std::chrono::seconds(5));
  EXPECT_EQ(logs->lines_of(kInstanceLogTarget),
            (std::vector<std::string>{
                "WARN Companion: a later start's message is dropped: it ended before its line did",
                "WARN Companion: a later start's message is dropped: it ended before its line did",
                "WARN Companion: a later start's message is dropped: it did not read: the line is longer than 65536 "
                "bytes",
                "WARN Companion: a later start's message is dropped: it did not read: the line did not come within 0s",
            }));
  // A line of exactly the limit, line feed included, is taken.
  auto longest = received.next();
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->text.size(), kHandOverLineLimit - 6);
}

// A child that kept the lock's descriptor could hold the lock after this process has ended, and
// the next start would find no one to talk to.
TEST_F(InstanceTest, TheLockAndSocketAreNotInheritedByChildren) {
  auto first = claim_instance(data_.path(), false, HandOver::activate(), false);
  auto& claimed = std::get<InstanceClaimed>(*first);
  Received received;
  ASSERT_TRUE(serve_instance(claimed, received.sink()));
  // A child that names what each of its open descriptors is.
  TestProcess child({"sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done"});
  int lines = 0;
  while (auto open = child.read_line()) {
    ++lines;
    EXPECT_EQ(open->find("instance.lock"), std::string::npos) << *open;
    // Linux shows an open socket as "socket:" and a number, without its path, so no socket at all
    // may turn up in the child.
    EXPECT_EQ(open->find("socket:"), std::string::npos) << *open;
  }
  // Standard input, output and error are there at least; without this the test would also pass if
  // the child printed nothing.
  EXPECT_GE(lines, 3);
}

// The program itself, as the later start of a running instance and as a running instance.
class ProgramInstanceTest : public ::testing::Test {
 protected:
  // The variables are set for the test process as well as for the program, because both work out
  // the socket path and must come to the same one. The folder is declared before them, so it
  // exists when their values are built.
  ProgramInstanceTest()
      : runtime_("XDG_RUNTIME_DIR", (folder_ / "run").string()),
        data_home_("XDG_DATA_HOME", (folder_ / "data").string()) {
    fs::create_directories(folder_ / "run");
    fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(folder_ / "home");
  }

  TestProcess::Environment environment() const {
    return {{"XDG_RUNTIME_DIR", (folder_ / "run").string()},
            {"XDG_DATA_HOME", (folder_ / "data").string()},
            {"XDG_CONFIG_HOME", (folder_ / "config").string()},
            {"HOME", (folder_ / "home").string()},
            {"QT_QPA_PLATFORM", "offscreen"}};
  }
  std::vector<std::string> env_lines() const {
    std::vector<std::string> lines;
    for (const auto& [name, value] : environment()) {
      std::string line = name;
      line += "=";
      line += value;
      lines.push_back(std::move(line));
    }
    return lines;
  }
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), BRIVANE_COMPANION_PROGRAM);
    return brivane_platform::testing::run_program(args, env_lines());
  }
  // The socket name hashes this text, so it must be spelled just as the program spells its own
  // data folder.
  fs::path data_dir() const { return folder_ / "data" / "BRIVANE Companion Dev"; }

  TempDir folder_;
  ScopedEnv runtime_, data_home_;
};

TEST_F(ProgramInstanceTest, ASecondStartHandsItsLineToTheFirstAndExitsZero) {
  auto dirs = app_dirs_for(false, folder_ / "data");
  ASSERT_TRUE(dirs);
  // The test process is the running instance here, and the program is started as the later one.
  auto first = claim_instance(dirs->data_dir, false, HandOver::activate(), false);
  ASSERT_TRUE(first);
  Received received;
  ASSERT_TRUE(serve_instance(std::get<InstanceClaimed>(*first), received.sink()));

  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(received.next(), HandOver::activate());
  // Of several arguments one line is sent: the first link wins over the second and over the
  // acceptance command.
  EXPECT_EQ(run({"--at-login", "brivane-companion://sign-in?code=abc", "brivane-companion://second", "--e2e", "x"}), 0);
  EXPECT_EQ(received.next(), HandOver::link("brivane-companion://sign-in?code=abc"));
  EXPECT_EQ(run({"--e2e", "sign-in ada"}), 0);
  EXPECT_EQ(received.next(), HandOver::e2e("sign-in ada"));
  // Without a command after it the option counts for nothing, and the start only activates.
  EXPECT_EQ(run({"--e2e"}), 0);
  EXPECT_EQ(received.next(), HandOver::activate());
}

TEST_F(ProgramInstanceTest, LinesFromAnotherProgramAreTrimmedAtTheEndOnly) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 writes the raw lines";
  auto dirs = app_dirs_for(false, folder_ / "data");
  auto first = claim_instance(dirs->data_dir, false, HandOver::activate(), false);
  ASSERT_TRUE(first);
  const auto& claimed = std::get<InstanceClaimed>(*first);
  Received received;
  ASSERT_TRUE(serve_instance(claimed, received.sink()));
  brivane_log::ScopedLogCapture logs;
  const auto send = [&](const std::string& line) {
    return brivane_platform::testing::run_program(
        {"/usr/bin/python3", "-c",
         // One program text, split over lines.
         // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
         "import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); "
         "s.sendall(sys.argv[2].encode()); s.close()",
         claimed.socket_path.string(), line});
  };
  // U+2028 is a line separator in Unicode, but for the reader only the line feed ends a line; here
  // it is trimmed with the other white space.
  ASSERT_EQ(send("link brivane-companion://x\u3000\u2028 \r\n"), 0);
  ASSERT_EQ(send("activate\u00a0\u0085\r\n"), 0);
  EXPECT_EQ(received.next(), HandOver::link("brivane-companion://x"));
  EXPECT_EQ(received.next(), HandOver::activate());
  ASSERT_EQ(send("link\n"), 0);
  ASSERT_EQ(send(" activate\n"), 0);
  // The plain space ends the word "e2e", so the wide space after it belongs to the text and stays,
  // while the one at the end goes.
  ASSERT_EQ(send("e2e \u2003go \u2003\n"), 0);
  EXPECT_EQ(received.next(), HandOver::e2e("\u2003go"));
  // The readers of the two refused lines run on threads of their own: wait (bounded) for both.
  for (int i = 0; i < 200 && logs->lines_of(kInstanceLogTarget).size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(logs->lines_of(kInstanceLogTarget),
            (std::vector<std::string>{"WARN Companion: a later start's message is dropped: the app does not take it",
                                      "WARN Companion: a later start's message is dropped: the app does not take it"}));
}

TEST_F(ProgramInstanceTest, ARunningProgramTakesALaterProgramsStart) {
  TestProcess first({BRIVANE_COMPANION_PROGRAM}, environment());
  ASSERT_TRUE(first.started());
  // Wait (bounded) until the first program listens: its socket file appears.
  const auto socket = folder_ / "run" / instance_socket_name(data_dir(), false);
  // Up to 200 steps of 50 ms, so about 10 s for the program to come up.
  for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(socket));

  EXPECT_EQ(run({"brivane-companion://x"}), 0);
  EXPECT_EQ(run({}), 0);
  // The instance wrote its start line, and the lock is still the first program's.
  auto lock = brivane_platform::InstanceLock::open(data_dir() / "instance.lock");
  ASSERT_TRUE(lock);
  // The value must be false, meaning held by another; an error in place of a value would fail the
  // comparison.
  EXPECT_EQ(lock->try_lock(), false);
}

TEST_F(ProgramInstanceTest, ARelaunchWaitsForTheOldInstanceAndThenRuns) {
  auto dirs = app_dirs_for(false, folder_ / "data");
  auto old_instance = std::make_optional(claim_instance(dirs->data_dir, false, HandOver::activate(), false));
  ASSERT_TRUE(*old_instance);
  TestProcess relaunch({BRIVANE_COMPANION_PROGRAM, "--relaunched"}, environment());
  ASSERT_TRUE(relaunch.started());
  // Give the relaunch time to find the lock taken; were it slower, it would simply claim the
  // free lock and the test would pass all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  old_instance.reset();  // the old instance lets go
  // The old instance never listened, so this file can only come from the relaunched program once
  // it has the lock.
  const auto socket = folder_ / "run" / instance_socket_name(data_dir(), false);
  for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(socket)) << "the relaunched program did not take over";
  EXPECT_EQ(run({}), 0);  // and it takes later starts
}

TEST_F(ProgramInstanceTest, ABadEnvironmentCannotStart) {
  auto dirs = app_dirs_for(false, folder_ / "data");
  // The stream is a temporary and closes at the end of the statement, so the name is on disk
  // before the program starts.
  std::ofstream(dirs->data_dir / "environment") << "Sandbox\n";
  // Without a display the reason goes to the standard error stream and the program ends.
  auto lines = env_lines();
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("QT_QPA_PLATFORM="); });
  for (const char* name : {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="}) lines.push_back(name);
  // A code other than 0 matters here, since a start that hands its line over ends with 0.
  EXPECT_EQ(brivane_platform::testing::run_program({BRIVANE_COMPANION_PROGRAM}, lines), 1);
}

}  // namespace
}  // namespace brivane_companion
