/*
 * Checks the consent store that is built from the files of a Linux system, where a program holding
 * a microphone or camera shows up as a record under that device's "NonPackaged" key. Each test
 * lays out a fixture tree, makes a store from its roots and compares the listed subkeys, values
 * and status codes. Two tests change the tree while one store stays alive, so there the order of
 * reads, edits and clock steps is itself under test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/linux/linux_presence_sources.h"
#include "platform/testing/fixture_tree.h"
#include "platform/testing/text_files.h"
#include "platform/utf16.h"

namespace brivane_platform::linux_backend {
namespace {

using ::testing::ElementsAre;
using testing::FixtureTree;

const std::filesystem::path kLaptop = brivane_platform::testing::laptop_fixture();
const std::filesystem::path kServer = brivane_platform::testing::server_fixture();
// Ends in a backslash, so a device name such as "webcam" can be appended directly to give the full
// key path.
constexpr std::u16string_view kStore =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\";

// Asks for index 0, 1, 2... until the store reports kNoMoreItems, and keeps the store's order,
// which ElementsAre then checks too.
std::vector<std::string> subkeys(ConsentStore& store, const RegistryKey& key) {
  std::vector<std::string> names;
  for (std::uint32_t i = 0;; ++i) {
    std::u16string name;
    RegistryStatus status = store.enum_key(key, i, 256, name);
    if (status == registry::kNoMoreItems) break;
    EXPECT_EQ(status, registry::kSuccess);
    // EXPECT_EQ does not leave the function, so without this break a store failing at every index
    // would loop forever.
    if (status != registry::kSuccess) break;
    names.push_back(utf8_from_utf16(name));
  }
  return names;
}

// 1700000000 s since 1970 plus `ticks` clock ticks, as a file time.
std::uint64_t file_time(std::uint64_t ticks) {
  // File times count 100 ns units from 1601, and the first number is the distance to 1970. At 100
  // ticks per second a tick is 100,000 units, so 500000 ticks add 5000 s.
  return 116444736000000000ull + 1700000000ull * 10'000'000 + ticks * (10'000'000 / ::sysconf(_SC_CLK_TCK));
}

TEST(LinuxConsentStore, ProgramsHoldingCaptureDevicesAreRecordsInUse) {
  FixtureTree laptop(kLaptop);
  auto store = make_linux_consent_store(laptop.roots());

  std::unique_ptr<RegistryKey> mic;
  ASSERT_EQ(store->open_key(nullptr, std::u16string(kStore) + u"microphone", mic), registry::kSuccess);
  EXPECT_THAT(subkeys(*store, *mic), ElementsAre("NonPackaged"));
  std::unique_ptr<RegistryKey> programs;
  ASSERT_EQ(store->open_key(mic.get(), u"NonPackaged", programs), registry::kSuccess);
  // The recorder holds a capture device; the browser only plays.
  EXPECT_THAT(subkeys(*store, *programs), ElementsAre("#usr#bin#obs"));
  // stop starts at 1 so that the 0 expected below must have been written by get_qword.
  std::uint64_t start = 0, stop = 1;
  EXPECT_EQ(store->get_qword(*programs, u"#usr#bin#obs", u"LastUsedTimeStart", start), registry::kSuccess);
  EXPECT_EQ(store->get_qword(*programs, u"#usr#bin#obs", u"LastUsedTimeStop", stop), registry::kSuccess);
  EXPECT_EQ(start, file_time(500000));
  EXPECT_EQ(stop, 0u);
  EXPECT_EQ(store->get_qword(*programs, u"#usr#bin#obs", u"Other", start), registry::kFileNotFound);
  EXPECT_EQ(store->get_qword(*programs, u"#usr#lib#firefox#firefox", u"LastUsedTimeStart", start),
            registry::kFileNotFound);

  // Two processes of one program are one record, started when the first one did.
  std::unique_ptr<RegistryKey> camera;
  ASSERT_EQ(store->open_key(nullptr, std::u16string(kStore) + u"webcam", camera), registry::kSuccess);
  ASSERT_EQ(store->open_key(camera.get(), u"NonPackaged", programs), registry::kSuccess);
  EXPECT_THAT(subkeys(*store, *programs), ElementsAre("#usr#bin#cheese"));
  // Reaches the record by a two-level path from the device's key, where the calls above start at
  // "NonPackaged".
  EXPECT_EQ(store->get_qword(*camera, u"NonPackaged\\#usr#bin#cheese", u"LastUsedTimeStart", start),
            registry::kSuccess);
  EXPECT_EQ(start, file_time(600000));

  std::unique_ptr<RegistryKey> other;
  EXPECT_EQ(store->open_key(nullptr, std::u16string(kStore) + u"location", other), registry::kFileNotFound);
}

TEST(LinuxConsentStore, NothingHeldOrNoDevice) {
  FixtureTree laptop(kLaptop);
  // The recorder's process goes, but the device stays: "NonPackaged" must still open and be empty,
  // unlike the missing keys of the server below.
  laptop.remove("proc/1234");
  auto store = make_linux_consent_store(laptop.roots());
  std::unique_ptr<RegistryKey> mic, programs;
  ASSERT_EQ(store->open_key(nullptr, std::u16string(kStore) + u"microphone", mic), registry::kSuccess);
  ASSERT_EQ(store->open_key(mic.get(), u"NonPackaged", programs), registry::kSuccess);
  EXPECT_TRUE(subkeys(*store, *programs).empty());

  // A computer without sound or video devices has no keys for them.
  FixtureTree server(kServer);
  auto bare = make_linux_consent_store(server.roots());
  EXPECT_EQ(bare->open_key(nullptr, std::u16string(kStore) + u"microphone", mic), registry::kFileNotFound);
  EXPECT_EQ(bare->open_key(nullptr, std::u16string(kStore) + u"webcam", mic), registry::kFileNotFound);
}

// The programs of a device's "NonPackaged" key, read as the presence readings do.
std::vector<std::string> programs_of(ConsentStore& store, std::u16string_view device) {
  std::unique_ptr<RegistryKey> key, programs;
  RegistryStatus status = store.open_key(nullptr, std::u16string(kStore) + std::u16string(device), key);
  // The status becomes the only list element, so a test can tell a device without a key from one
  // that no program holds.
  if (status != registry::kSuccess) return {"status " + std::to_string(status)};
  EXPECT_EQ(store.open_key(key.get(), u"NonPackaged", programs), registry::kSuccess);
  return subkeys(store, *programs);
}

// A process of `program` that holds the descriptor `target`.
void add_process(const FixtureTree& tree, const std::string& pid, const std::string& program,
                 const std::string& target) {
  // The 700000 is field 22 of the stat line, the start time in clock ticks since boot.
  tree.write("proc/" + pid + "/stat",
             pid + " (x) S 1 " + pid + " " + pid +
                 " 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 700000 1 1 1 1 1 0 0 0 0 0 0 0 0 0 17 2 0 0 0 0 0\n");
  std::filesystem::create_directories(tree.path("proc/" + pid + "/fd"));
  std::filesystem::create_symlink(program, tree.path("proc/" + pid + "/exe"));
  // The link holds the target's plain text, such as "/dev/video0", not a path inside the tree, and
  // need not resolve.
  std::filesystem::create_symlink(target, tree.path("proc/" + pid + "/fd/5"));
}

TEST(LinuxConsentStore, TheDeviceReadRightAfterTheOtherTakesItsWalkOnce) {
  FixtureTree laptop(kLaptop);
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // The lambda reads now by reference, so time stands still for the store until the test moves it.
  auto store = make_linux_consent_store(laptop.roots(), [&now] { return now; });

  EXPECT_THAT(programs_of(*store, u"microphone"), ElementsAre("#usr#bin#obs"));
  // Added after the microphone's walk, so zoom missing from the next read shows that the walk was
  // shared.
  add_process(laptop, "4567", "/usr/bin/zoom", "/dev/video0");

  // The camera read next sees the processes as the microphone's walk saw them...
  now += std::chrono::milliseconds(100);
  EXPECT_THAT(programs_of(*store, u"webcam"), ElementsAre("#usr#bin#cheese"));
  // ...once: the camera read again walks again.
  EXPECT_THAT(programs_of(*store, u"webcam"), ElementsAre("#usr#bin#cheese", "#usr#bin#zoom"));

  // A walk older than half a second is not shared.
  laptop.remove("proc/1234");
  // The second camera read walked at 100 ms and the microphone has not used that walk, which still
  // includes the recorder. At 601 ms it is 501 ms old, so a new walk must find the recorder gone.
  now += std::chrono::milliseconds(501);
  EXPECT_THAT(programs_of(*store, u"microphone"), ::testing::IsEmpty());
}

TEST(LinuxConsentStore, ADeviceThatComesOrGoesIsSeenAtTheNextRead) {
  FixtureTree laptop(kLaptop);
  auto store = make_linux_consent_store(laptop.roots());
  // A device folder unchanged for long: what it lists is kept until it changes.
  brivane_platform::testing::set_modified(laptop.path("dev"), 0);
  EXPECT_THAT(programs_of(*store, u"webcam"), ElementsAre("#usr#bin#cheese"));

  // Removing an entry updates the folder's modification time, which was set to 0 above.
  laptop.remove("dev/video0");
  EXPECT_THAT(programs_of(*store, u"webcam"), ElementsAre("status " + std::to_string(registry::kFileNotFound)));

  // The process holding the camera was left alone, so its record returns as soon as the name
  // exists again; an empty file is enough.
  laptop.write("dev/video0", "");
  EXPECT_THAT(programs_of(*store, u"webcam"), ElementsAre("#usr#bin#cheese"));
}

}  // namespace
}  // namespace brivane_platform::linux_backend
