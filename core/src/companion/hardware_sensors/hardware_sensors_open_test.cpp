// Opening the hardware-sensors page: only a path that names the helper opens one.
#include <gtest/gtest.h>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/hardware_sensors/hardware_sensors.h"
#include "core/src/companion/hardware_sensors/helper_path.h"
#include "platform/testing/scripted_elevation.h"
#include "platform/testing/scripted_sensors_pipe.h"
#include "platform/testing/scripted_services.h"

namespace brivane_core::companion {
namespace {

// The path must start with a slash and its last component must be the helper's name, whatever its
// case. "/brivane-sensors" passes with no directory; a trailing slash, an added ".exe" or one
// letter more fails, and so does a drive-letter path.
TEST(HelperPath, OnlyAnAbsolutePathToTheHelperNamesIt) {
  struct Case {
    const char* path;
    bool names;
  } cases[] = {
      {"/opt/BRIVANE/Companion/brivane-sensors", true},
      {"/opt/BRIVANE/Companion/BRIVANE-SENSORS", true},
      {"/brivane-sensors", true},
      {"opt/BRIVANE/Companion/brivane-sensors", false},
      {"./brivane-sensors", false},
      {"brivane-sensors", false},
      {"/opt/BRIVANE/Companion/brivane_companion", false},
      {"/opt/BRIVANE/Companion/brivane-sensors.exe", false},
      {"C:\\BRIVANE\\brivane-sensors", false},
      {"/opt/BRIVANE/Companion/", false},
      {"/opt/BRIVANE/brivane-sensors/", false},
      {"/opt/brivane-sensorsx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_sensors_helper(c.path), c.names) << c.path;
}

struct OpenFixture : ::testing::Test {
  brivane_log::ScopedLogCapture logs;
  runtime::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  std::shared_ptr<brivane_platform::testing::ScriptedSensorsPipe> pipe =
      std::make_shared<brivane_platform::testing::ScriptedSensorsPipe>();
  // Elevation, services and driver are made in place because these tests never script them; they
  // need only exist for the recheck.
  HardwareSensorsSystem system{&rt,
                               clock,
                               std::make_shared<sensors::SensorsClient>(pipe, clock),
                               std::make_shared<brivane_platform::testing::ScriptedElevation>(),
                               std::make_shared<brivane_platform::testing::ScriptedServiceManager>(),
                               std::make_shared<brivane_platform::testing::ScriptedDriverPresence>()};
  // Declared last and so destroyed first: the registry goes before the runtime, which must outlive
  // every page.
  PageRegistry<HardwareSensors> registry;

  // The outer optional is empty at the end of the stream; the item inside holds either a status or
  // an error. That is why the tests check `only` before `*only`.
  std::optional<OpeningStream<HardwareSensors>::Item> next(OpeningStream<HardwareSensors>& stream) {
    return rt.block_on(stream.next());
  }
};

TEST_F(OpenFixture, TheEmptyPathGivesOneUnsupportedStatusAndOpensNoPage) {
  auto stream = open_hardware_sensors(registry, "", system);
  EXPECT_EQ(stream.page_id(), 0u);
  auto only = next(stream);
  ASSERT_TRUE(only && *only);
  EXPECT_EQ(**only, (HardwareSensorsStatus{0, HardwareSensorsState::Unsupported, HardwareSensorsTurn::None}));
  // The single status is followed by the end of the stream, so a caller is not left waiting for
  // updates.
  EXPECT_FALSE(next(stream));
  EXPECT_TRUE(
      logs->has(brivane_log::Level::Debug, "Hardware sensors: nothing to turn on this system (helper given: false)"));
  EXPECT_TRUE(registry.open_pages().empty());
}

// Two refusals come first, then a good path: the page it opens must get id 1, which shows that the
// refusals took none.
TEST_F(OpenFixture, APathThatIsNotTheHelpersIsRefusedWithoutUsingAnId) {
  for (const char* path : {"brivane-sensors", "/opt/BRIVANE/Companion/brivane_companion"}) {
    auto stream = open_hardware_sensors(registry, path, system);
    EXPECT_EQ(stream.page_id(), 0u);
    auto only = next(stream);
    ASSERT_TRUE(only && !*only) << path;
    EXPECT_EQ(only->error(), CoreError::invalid_request("the path given is not the sensors helper's"));
    EXPECT_FALSE(next(stream));
  }
  auto opened = open_hardware_sensors(registry, "/opt/BRIVANE/Companion/BRIVANE-SENSORS", system);
  EXPECT_EQ(opened.page_id(), 1u);
  auto first = next(opened);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->page_id, 1u);
  // The recheck runs on a worker thread and may have changed the state by now, so the test rules
  // out Unsupported and does not insist on Checking.
  EXPECT_NE((*first)->state, HardwareSensorsState::Unsupported);
  EXPECT_TRUE(registry.get(1));
}

}  // namespace
}  // namespace brivane_core::companion
