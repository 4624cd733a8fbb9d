// The idle and lock backends against real servers started for the test: a private D-Bus
// daemon with a stand-in for logind's session object, and a virtual X server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <utility>

#include "platform/linux/linux_presence_sources.h"
#include "platform/linux/x_idle.h"
#include "platform/testing/child_process.h"
#include "platform/tick_count.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace brivane_platform::linux_backend {
namespace {

// A program started for one test, its standard output (or another descriptor) read by the
// test, ended when the test ends.
class Child {
 public:
  // `report_fd`: the child's descriptor that the pipe's write end becomes.
  Child(std::vector<std::string> argv, int report_fd) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    const UniqueFd first_read(pipe_fds[0]);
    const UniqueFd first_write(pipe_fds[1]);
    // Both ends above any descriptor the child is given, closed in the child by exec.
    UniqueFd read_end(::fcntl(first_read.get(), F_DUPFD_CLOEXEC, 10));
    const UniqueFd write_end(::fcntl(first_write.get(), F_DUPFD_CLOEXEC, 10));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), report_fd);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    read_fd_ = std::move(read_end);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // False once the child has ended (it is then reaped).
  bool running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }

  // The first line the child reports, within a limit of real time for its start.
  std::optional<std::string> first_line() {
    std::string line;
    while (pid_ > 0) {
      pollfd p{read_fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
      char c = 0;
      if (::read(read_fd_.get(), &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd read_fd_;
};

std::uint64_t monotonic_us() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

// The session object of logind with the three hints, served on a private bus.
class FakeLogind {
 public:
  std::atomic<bool> locked{false};
  std::atomic<bool> idle{false};
  std::atomic<std::uint64_t> idle_since_us{0};

  explicit FakeLogind(const std::string& address) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    started_ = sd_bus_start(bus_) >= 0 && sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0 &&
               sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1/session/auto",
                                        "org.freedesktop.login1.Session", kVtable, this) >= 0;
    if (started_) serving_ = std::thread([this] { serve(); });
  }
  ~FakeLogind() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
    sd_bus_flush_close_unref(bus_);
  }
  bool started() const { return started_; }

 private:
  static int get_bool(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* data,
                      sd_bus_error*) {
    auto* self = static_cast<FakeLogind*>(data);
    int value = std::string_view(property) == "LockedHint" ? self->locked.load() : self->idle.load();
    return sd_bus_message_append(reply, "b", value);
  }
  static int get_u64(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
    return sd_bus_message_append(reply, "t", static_cast<FakeLogind*>(data)->idle_since_us.load());
  }
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("LockedHint", "b", get_bool, 0, 0),
      SD_BUS_PROPERTY("IdleHint", "b", get_bool, 0, 0),
      SD_BUS_PROPERTY("IdleSinceHintMonotonic", "t", get_u64, 0, 0),
      SD_BUS_VTABLE_END,
  };

  void serve() {
    while (!stop_) {
      if (sd_bus_process(bus_, nullptr) > 0) continue;
      sd_bus_wait(bus_, 50'000);
    }
  }

  sd_bus* bus_ = nullptr;
  bool started_ = false;
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

class LogindBackends : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::find_on_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, 1);
    auto address = daemon_->first_line();
    ASSERT_TRUE(address) << "the bus daemon did not start";
    address_ = *address;
  }

  std::unique_ptr<Child> daemon_;
  std::string address_;
};

TEST_F(LogindBackends, LockedHintAndIdleHints) {
  // Before anything answers for logind, both fail with the bus's own words.
  PresenceOptions options{std::nullopt, address_};
  auto session = make_linux_session_state(options);
  auto input = make_linux_last_input(options);
  auto unanswered = session->session_flags();
  ASSERT_FALSE(unanswered);
  EXPECT_THAT(unanswered.error().text, ::testing::HasSubstr("org.freedesktop.login1"));
  EXPECT_FALSE(input->last_input_tick());

  FakeLogind logind(address_);
  ASSERT_TRUE(logind.started());
  EXPECT_EQ(session->session_flags(), session::kStateUnlock);
  logind.locked = true;
  EXPECT_EQ(session->session_flags(), session::kStateLock);

  auto ticks = system_tick_count();
  // Not idle: the last input is now.
  auto now = input->last_input_tick();
  ASSERT_TRUE(now) << now.error().text;
  EXPECT_LT(static_cast<std::uint32_t>(ticks->tick_count() - *now), 1000u);

  logind.idle_since_us = monotonic_us() - 90'000'000;
  logind.idle = true;
  auto away = input->last_input_tick();
  ASSERT_TRUE(away) << away.error().text;
  std::uint32_t idle = ticks->tick_count() - *away;
  EXPECT_GE(idle, 90'000u);
  EXPECT_LT(idle, 91'000u);
}

TEST(XIdleBackend, IdleTimeOfAVirtualDisplay) {
  if (!testing::find_on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  // X servers started at the same moment by other tests may both claim one display number,
  // and the loser's clean-up can take the winner's socket away; a test whose display went
  // away like that starts a server of its own again.
  std::string last_failure;
  for (int attempt = 0; attempt < 3; ++attempt) {
    Child server({"Xvfb", "-displayfd", "3", "-nolisten", "tcp"}, 3);
    auto number = server.first_line();
    ASSERT_TRUE(number) << "the X server did not start";
    std::string display = ":" + *number;

    auto idle = x_idle_ms(display);
    // The backend prefers the display; the bus address leads nowhere and is not asked.
    auto input = make_linux_last_input(PresenceOptions{display, "unix:path=/nonexistent/bus"});
    auto ticks = system_tick_count();
    auto last = input->last_input_tick();
    if (!server.running() || !idle || !last) {
      last_failure = !idle ? "no screen-saver answer on " + display : !last ? last.error().text : "the server ended";
      continue;
    }

    EXPECT_LT(*idle, 60'000u);  // nobody ever touched it, but it has only just started
    EXPECT_LT(static_cast<std::uint32_t>(ticks->tick_count() - *last), 60'000u);
    return;
  }
  FAIL() << "no X server of this test stayed up: " << last_failure;
}

TEST(XIdleBackend, WithoutADisplayLogindIsAsked) {
  EXPECT_EQ(x_idle_ms(":65000"), std::nullopt);
  auto input = make_linux_last_input(PresenceOptions{":65000", "unix:path=/nonexistent/bus"});
  auto last = input->last_input_tick();
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().code, ENOENT);
}

}  // namespace
}  // namespace brivane_platform::linux_backend
