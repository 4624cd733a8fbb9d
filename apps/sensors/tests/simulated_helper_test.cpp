// The real brivane-sensors program, built over a simulated machine, answering the companion's
// SensorsClient: the processor's temperatures and energy and the board's fans come from the
// readers through the pipe server, the socket and the answer's JSON.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "apps/sensors/tests/notify_socket.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/runtime.h"
#include "core/src/sensors/sensors_client.h"
#include "platform/sensors_pipe.h"
#include "platform/testing/simulated_machine.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/test_process.h"

namespace {

namespace sensors = brivane_core::sensors;
using brivane_platform::testing::TempDir;
using brivane_platform::testing::TestProcess;
using namespace std::chrono_literals;

struct SimulatedHelperTest : ::testing::Test {
  explicit SimulatedHelperTest(const char* built = BRIVANE_SIMULATED_SENSORS_PROGRAM) {
    // Installed as it would be: the modules it loads beside it.
    std::filesystem::copy_file(built, program);
    brivane_platform::testing::write_shipped_modules(dir / "modules");
    std::filesystem::create_directory(run);
    std::filesystem::permissions(run, std::filesystem::perms(0755));
  }

  std::unique_ptr<TestProcess> start_service() {
    EXPECT_TRUE(notify.bound());
    auto helper = std::make_unique<TestProcess>(
        std::vector<std::string>{program.string(), "service"},
        TestProcess::Environment{{"NOTIFY_SOCKET", (dir / "notify").string()}, {"RUNTIME_DIRECTORY", run.string()}});
    EXPECT_TRUE(helper->started());
    EXPECT_EQ(notify.next(), "READY=1\nSTATUS=Running");
    return helper;
  }

  TempDir dir;
  std::filesystem::path program = dir / "brivane-sensors";
  std::filesystem::path run = dir / "run";
  std::filesystem::path socket = run / "brivane-companion-sensors.sock";
  NotifySocket notify{dir / "notify"};
  brivane_core::runtime::Runtime rt{{.worker_threads = 1}};

  sensors::AskResult ask(const std::string& request) {
    sensors::SensorsClient client(brivane_platform::unix_socket_pipe(socket, ::geteuid()),
                                  brivane_core::runtime::system_clock());
    auto answer = rt.block_on(client.ask_with_limit(request));
    // Running is reported before the socket exists.
    for (int i = 0; i < 2000 && !answer && answer.error().kind() == sensors::SensorsClientError::Kind::NotRunning;
         ++i) {
      std::this_thread::sleep_for(5ms);
      answer = rt.block_on(client.ask_with_limit(request));
    }
    return answer;
  }
};

TEST_F(SimulatedHelperTest, AnswersTheReadersQuestionsWithTheMachinesValues) {
  auto helper = start_service();

  auto temperature = ask("cpu.temp");
  ASSERT_TRUE(temperature) << temperature.error().text();
  EXPECT_EQ(*temperature, sensors::Answer(sensors::Temperature{62, {55, 56, std::nullopt, 58}}));

  // The counter of the first package, whichever processor the pool thread was on.
  for (int i = 0; i < 2; ++i) {
    auto energy = ask("cpu.energy");
    ASSERT_TRUE(energy) << energy.error().text();
    EXPECT_EQ(*energy, sensors::Answer(sensors::Energy{0x2345'6789, 0.00006103515625}));
  }

  auto fans = ask("fans");
  ASSERT_TRUE(fans) << fans.error().text();
  using sensors::BoardFan;
  using sensors::FanHeader;
  EXPECT_EQ(*fans, sensors::Answer(sensors::Fans{{
                       BoardFan{FanHeader::Case, 0.0},
                       BoardFan{FanHeader::Cpu, 21093.75},
                       BoardFan{FanHeader::Case, std::nullopt},
                       BoardFan{FanHeader::Case, 1054.6875},
                       BoardFan{FanHeader::Case, 2109.375},
                       BoardFan{FanHeader::Case, 4218.75},
                       BoardFan{FanHeader::Cpu, 10546.875},
                       BoardFan{FanHeader::Case, 0.0},
                       BoardFan{FanHeader::Case, std::nullopt},
                   }}));
  // The board stays open: a second question reads it again.
  EXPECT_EQ(ask("fans"), fans);
}

// The program as it ships, on this machine: without /dev/cpu/N/msr and /dev/port its driver
// stand-in does not open, so every hardware question needs setup and nothing is touched.
struct RealHelperTest : SimulatedHelperTest {
  RealHelperTest() : SimulatedHelperTest(BRIVANE_SENSORS_PROGRAM) {}
};

TEST_F(RealHelperTest, NeedsSetupOnAMachineWithoutTheRegisterDevices) {
  if (std::filesystem::exists("/dev/cpu/0/msr") || std::filesystem::exists("/dev/port")) {
    GTEST_SKIP() << "this machine has the register devices";
  }
  auto helper = start_service();
  const sensors::Answer install = sensors::NeedsSetup{sensors::SetupNeed::InstallPawnio};
  auto fans = ask("fans");
  ASSERT_TRUE(fans) << fans.error().text();
  EXPECT_EQ(*fans, install);
  auto temperature = ask("cpu.temp");
  ASSERT_TRUE(temperature) << temperature.error().text();
  // A processor the helper does not read answers so before any driver is asked.
  if (!std::holds_alternative<sensors::Unsupported>(*temperature)) {
    EXPECT_EQ(*temperature, install);
  }
  EXPECT_EQ(ask("cpu.energy"), temperature);
}

}  // namespace
