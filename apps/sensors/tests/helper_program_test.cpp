// The real brivane-sensors program as the service manager and the companion meet it: started
// with a NOTIFY_SOCKET that the test reads and a runtime folder of the test's, asked through
// the companion's own SensorsClient, stopped with the service manager's signals.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/sensors/tests/notify_socket.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/runtime.h"
#include "core/src/sensors/sensors_client.h"
#include "platform/sensors_pipe.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

extern char** environ;

namespace {

namespace sensors = brivane_core::sensors;
using brivane_platform::testing::TempDir;
using namespace std::chrono_literals;

// A started program whose standard error is kept.
class Program {
 public:
  // Starts the program with its standard error on a pipe and with the test's own environment,
  // adjusted by set_env. pid() stays -1 when the pipe or the spawn fails.
  Program(const std::filesystem::path& program, std::vector<std::string> arguments,
          const std::vector<std::string>& set_env) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view text(*entry);
      // Dropped so that set_env alone decides both variables: a test run that is itself under a
      // service manager would otherwise pass its NOTIFY_SOCKET on.
      if (text.starts_with("NOTIFY_SOCKET=") || text.starts_with("RUNTIME_DIRECTORY=")) continue;
      env.emplace_back(text);
    }
    env.insert(env.end(), set_env.begin(), set_env.end());
    // These pointers lead into the strings of env, so env must not change from here on.
    // posix_spawn finds the end of the list by the null pointer.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Inserted before the pointers are taken, since inserting can move the strings. The path
    // serves both as argv[0] and as the file to run.
    arguments.insert(arguments.begin(), program.string());
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    int errors[2];
    // With O_CLOEXEC the child loses both pipe ends when the program starts; the copy that dup2
    // makes on descriptor 2 has no such flag and stays open. The parent closes its own write end
    // below, or errors() would never see the end of the output.
    if (::pipe2(errors, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    errors_ = errors[0];
  }
  ~Program() {
    // A child that wait() has reaped is left alone, because its pid may belong to another process
    // by then. One that outlasted wait() is still killed here.
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (errors_ >= 0) ::close(errors_);
  }

  pid_t pid() const { return pid_; }
  void signal(int number) { ::kill(pid_, number); }

  // The exit code, or -1 after a signal or when it did not end within 20 s.
  int wait() {
    // 2000 tries 10 ms apart make the 20 s. Once the exit code is stored the loop is skipped, so a
    // later call returns the same code.
    for (int i = 0; i < 2000 && !exit_code_; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    return exit_code_.value_or(-1);
  }

  // Everything it wrote to the standard error (after it ended).
  std::string errors() {
    // read() returns 0 only when no process holds the write end any more, so a call made while the
    // program runs blocks until it ends.
    std::string text;
    char buffer[1024];
    ssize_t n = 0;
    while ((n = ::read(errors_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  int errors_ = -1;
  // Empty until wait() has reaped the child; the destructor goes by it.
  std::optional<int> exit_code_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  // A final newline adds no empty line, and an empty text gives an empty list.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The records' level and message, without the time and target: "INFO  Sensors: stopped".
std::vector<std::string> messages_of(const std::filesystem::path& log) {
  std::vector<std::string> out;
  for (const auto& line : lines_of(brivane_platform::testing::file_bytes(log))) {
    // The level is the five characters after the first space, with its padding cut off, and the
    // message follows the first ": ", so colons inside the message are kept. "T INFO  x: Sensors:
    // stopped" becomes "INFO Sensors: stopped". Lines without both marks are skipped.
    auto level_end = line.find(' ');
    auto message = line.find(": ");
    if (level_end == std::string::npos || message == std::string::npos) continue;
    std::string level = line.substr(level_end + 1, 5);
    while (!level.empty() && level.back() == ' ') level.pop_back();
    out.push_back(level + " " + line.substr(message + 2));
  }
  return out;
}

// Members are initialised in the order they stand and destroyed in reverse: dir comes first
// because the paths and the notify socket are built from it, and its folder outlives them. The
// socket is bound before a test starts a service, so the first message finds a receiver.
struct HelperProgramTest : ::testing::Test {
  TempDir dir;
  std::filesystem::path program = dir / "brivane-sensors";
  std::filesystem::path run = dir / "run";
  std::filesystem::path socket = run / "brivane-companion-sensors.sock";
  NotifySocket notify{dir / "notify"};
  brivane_core::runtime::Runtime rt{{.worker_threads = 1}};

  HelperProgramTest() {
    // Installed as it would be: the program in a folder of its own, where its log goes.
    std::filesystem::copy_file(BRIVANE_SENSORS_PROGRAM, program);
    std::filesystem::create_directory(run);
    // Set separately because the umask can take bits away from a newly created folder.
    std::filesystem::permissions(run, std::filesystem::perms(0755));
  }

  std::vector<std::string> service_env() {
    return {"NOTIFY_SOCKET=" + notify.path().string(), "RUNTIME_DIRECTORY=" + run.string()};
  }

  sensors::AskResult ask(const std::string& request) {
    // A new client for each question, so nothing kept in an earlier client can affect the answer.
    sensors::SensorsClient client(brivane_platform::unix_socket_pipe(socket, ::geteuid()),
                                  brivane_core::runtime::system_clock());
    return rt.block_on(client.ask_with_limit(request));
  }

  // Running is reported before the socket exists: a client started at once finds no helper
  // and asks again, as the companion does at its next reading.
  sensors::AskResult ask_once_listening(const std::string& request) {
    auto answer = ask(request);
    // Only NotRunning is tried again, with up to 2000 pauses of 5 ms, 10 s in all; other errors go
    // back to the test at once.
    for (int i = 0; i < 2000 && !answer && answer.error().kind() == sensors::SensorsClientError::Kind::NotRunning;
         ++i) {
      std::this_thread::sleep_for(5ms);
      answer = ask(request);
    }
    return answer;
  }
};

TEST_F(HelperProgramTest, UsageErrorsExitWithOne) {
  // "Install" is among the wrong words because command names are matched with their case.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"Install"}, {"help"}, {"--version"}, {"services"}}) {
    Program helper(program, arguments, {});
    EXPECT_EQ(helper.wait(), 1);
    EXPECT_EQ(helper.errors(), "Usage: brivane-sensors install | uninstall | remove\n");
  }
  // A usage error ends the program before it creates its log.
  EXPECT_FALSE(std::filesystem::exists(dir / "sensors.log"));
}

TEST_F(HelperProgramTest, ServiceStartedByHandIsRefused) {
  Program helper(program, {"service"}, {});
  EXPECT_EQ(helper.wait(), 1);
  EXPECT_EQ(helper.errors(),
            "brivane-sensors service is started by the service manager only: NOTIFY_SOCKET is not set (os error "
            "107)\n");
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(HelperProgramTest, ServiceAnswersTheCompanionAndStopsOnSigterm) {
  ASSERT_TRUE(notify.bound());
  // The extra word after "service" must not keep the service from starting.
  Program helper(program, {"service", "ignored"}, service_env());
  ASSERT_GT(helper.pid(), 0);
  EXPECT_EQ(notify.next(), "READY=1\nSTATUS=Running");

  auto version = ask_once_listening("version");
  ASSERT_TRUE(version) << version.error().text();
  EXPECT_EQ(*version, sensors::Answer(sensors::Version{"0.2.0"}));
  // The same name in lower case is a real question, so this checks that case counts. A refusal is
  // an answer and not a client error, which is why the ASSERT below holds.
  auto unknown = ask("CPU.TEMP");
  ASSERT_TRUE(unknown) << unknown.error().text();
  EXPECT_EQ(*unknown, sensors::Answer(sensors::Refused{}));

  // A parameter change is no stop.
  helper.signal(SIGHUP);
  // SIGHUP ends a process by default, so an answer shows that the service handles it. The plain
  // ask() does not retry, and a helper that is gone fails the test at once.
  EXPECT_TRUE(ask("version"));

  helper.signal(SIGTERM);
  EXPECT_EQ(notify.next(), "STOPPING=1\nSTATUS=Stopped, exit code 0");
  EXPECT_EQ(helper.wait(), 0);
  EXPECT_EQ(helper.errors(), "");
  EXPECT_FALSE(std::filesystem::exists(socket));

  // Read after wait(), when the service can add no more lines.
  auto messages = messages_of(dir / "sensors.log");
  // Guards the accesses below: front(), the second entry and the last five.
  ASSERT_GE(messages.size(), 5u);
  EXPECT_EQ(messages.front(), "INFO Sensors: running, version 0.2.0");
  // Which of the two lines appears depends on the processor of the machine that runs the test.
  EXPECT_TRUE(messages[1].starts_with("INFO Sensors: reading the sensors of an ") ||
              messages[1].starts_with("INFO Sensors: the processor's sensors are not read here ("))
      << messages[1];
  // Only the end is compared, as the lines after start-up may differ between machines. The first
  // version question gives one line, the refused one two, the question after SIGHUP one, and the
  // stop the last: 1 + 2 + 1 + 1 = 5.
  std::vector<std::string> tail(messages.end() - 5, messages.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "DEBUG Sensors: answering version 0.2.0",
                      "INFO Sensors: a request it does not take was refused",
                      "DEBUG Sensors: answering refused",
                      "DEBUG Sensors: answering version 0.2.0",
                      "INFO Sensors: stopped",
                  }));
}

TEST_F(HelperProgramTest, SigintIsAShutdown) {
  Program helper(program, {"service"}, service_env());
  EXPECT_EQ(notify.next(), "READY=1\nSTATUS=Running");
  // READY comes before the socket exists, so an answer is awaited first; the signal then reaches a
  // service that is already listening.
  ASSERT_TRUE(ask_once_listening("version"));
  helper.signal(SIGINT);
  EXPECT_EQ(notify.next(), "STOPPING=1\nSTATUS=Stopped, exit code 0");
  EXPECT_EQ(helper.wait(), 0);
}

TEST_F(HelperProgramTest, ASecondServiceFindsThePipeTakenAndStopsWith31) {
  Program first(program, {"service"}, service_env());
  EXPECT_EQ(notify.next(), "READY=1\nSTATUS=Running");
  // Makes sure that the first service holds the socket before the second starts; otherwise either
  // could be the one to get it.
  ASSERT_TRUE(ask_once_listening("version"));

  Program second(program, {"service"}, service_env());
  // Both services report to the same notify socket, but the first sends nothing more until it is
  // stopped, so these two messages are the second's. It too reports READY before it tries to
  // create its pipe.
  EXPECT_EQ(notify.next(), "READY=1\nSTATUS=Running");
  EXPECT_EQ(notify.next(), "STOPPING=1\nSTATUS=Stopped, exit code 31");
  // The 31 reaches the service manager in the status text, while the process itself exits with 0.
  EXPECT_EQ(second.wait(), 0);
  // Both services write to one log, and the first may still be logging its last answer's end.
  auto messages = messages_of(dir / "sensors.log");
  EXPECT_THAT(messages, ::testing::Contains(
                            "ERROR Sensors: the service stopped: the pipe cannot be created: Address already in use "
                            "(os error 98)"));

  // The first still answers.
  EXPECT_TRUE(ask("version"));
  // Stopped last, so that the question above also shows that the second service left the first
  // one's socket in place.
  first.signal(SIGTERM);
  EXPECT_EQ(notify.next(), "STOPPING=1\nSTATUS=Stopped, exit code 0");
  EXPECT_EQ(first.wait(), 0);
}

}  // namespace
