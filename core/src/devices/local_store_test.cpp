// The cached device list over a real state database and secure store.
#include "core/src/devices/local_store.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/runtime/runtime.h"
#include "core/src/storage/other_connection_for_tests.h"
#include "platform/testing/scripted_data_protection.h"
#include "platform/testing/temp_dir.h"

namespace brivane_core::devices {
namespace {

using brivane_log::Level;

// Members stand in the order that saving writes them, so this text serves both as input and as the
// exact expected output.
constexpr const char* kLamp =
    R"({"id":"1","nickname":"Lamp","hwid":"h1","codename":"c1","mqtt_url":"mqtts://a","created_at_ms":5,"is_active":true})";
// Complete but for "hwid", which is enough for the entry not to read.
constexpr const char* kNoHwid =
    R"({"id":"2","nickname":"Desk","codename":"c2","mqtt_url":"mqtts://b","created_at_ms":6,"is_active":true})";

// The device that kLamp reads as; the last member is the label, taken from the nickname.
AccountDevice lamp() { return AccountDevice{"1", "Lamp", "h1", "c1", "mqtts://a", 5, true, "Lamp"}; }

// Works on a real database in a temporary directory, with the data protection scripted. `dir` is
// declared before `database` and `store`, so on destruction the fixture lets go of both before the
// directory object goes.
class DeviceCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = StateDatabase::open(dir.path()).value();
    store = SecureStore::create("brivane-test", database,
                                std::make_shared<brivane_platform::testing::ScriptedDataProtection>())
                .value();
  }

  // Puts the text into the database directly, past DeviceCache::save, so that texts which saving
  // would not produce can be read too. A failed load is recorded and gives an empty list, and the
  // test carries on.
  std::vector<AccountDevice> load(const std::string& stored) {
    EXPECT_TRUE(database->set("devices.snapshot.42", stored));
    auto devices = DeviceCache::load(*database, "42");
    EXPECT_TRUE(devices) << devices.error().to_string();
    return devices ? *devices : std::vector<AccountDevice>{};
  }

  std::optional<std::string> secret(const std::string& key) { return runtime.block_on(store->read(key)).value(); }
  // The assertion ends only this helper, not the test that called it.
  void write_secret(const std::string& key) { ASSERT_TRUE(runtime.block_on(store->write(key, "secret"))); }
  void wipe(const std::string& account) { runtime.block_on(wipe_device_cache(database, store, account)); }

  brivane_log::ScopedLogCapture logs;
  runtime::Runtime runtime{{.worker_threads = 1, .blocking_threads = 1}};
  brivane_platform::testing::TempDir dir;
  std::shared_ptr<StateDatabase> database;
  std::shared_ptr<SecureStore> store;
};

// The third entry is an array with the seven values in field order, which reads just like an
// object. The broken entry in the middle leaves no gap: the result holds the first and third.
TEST_F(DeviceCacheTest, AnEntryThatDoesNotReadIsSkippedAndTheOthersKeepTheirOrder) {
  auto devices = load(fmt::format("[{},{},{}]", kLamp, kNoHwid, R"(["3","","h3","Orb","mqtts://c",7,false])"));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0], lamp());
  EXPECT_EQ(devices[1], (AccountDevice{"3", "", "h3", "Orb", "mqtts://c", 7, false, "Orb"}));
  EXPECT_EQ(logs->lines_of(kLocalStoreTarget),
            std::vector<std::string>{"INFO Device cache of account 42: 1 of 3 entries do not read and are skipped"});
}

// Every member is present, so the second "is_active" is the sole reason for the skip.
TEST_F(DeviceCacheTest, AnEntryWithARepeatedKeyIsSkipped) {
  // The later "is_active" would have won before.
  const std::string twice =
      R"({"id":"3","nickname":"","hwid":"h3","codename":"Orb","mqtt_url":"m","created_at_ms":7,"is_active":false,)"
      R"("is_active":true})";
  auto devices = load(fmt::format("[{},{}]", kLamp, twice));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0], lamp());
  EXPECT_EQ(logs->lines_of(kLocalStoreTarget),
            std::vector<std::string>{"INFO Device cache of account 42: 1 of 2 entries do not read and are skipped"});
}

TEST_F(DeviceCacheTest, ATextThatIsNotOneListReadsAsEmpty) {
  // In turn: an object instead of an array, two arrays in one text, an array cut short, no JSON at
  // all, and a JSON string that merely contains brackets.
  for (const char* stored : {R"({"id":"1"})", "[] []", "[1,", "not json", "\"[]\""}) {
    SCOPED_TRACE(stored);
    // Without this the lines of earlier rounds would add up and the comparison with a single line
    // would fail.
    logs->clear();
    EXPECT_TRUE(load(stored).empty());
    EXPECT_EQ(logs->lines_of(kLocalStoreTarget),
              std::vector<std::string>{"INFO Device cache of account 42 is not a list; reading it as empty"});
  }
}

TEST_F(DeviceCacheTest, NothingStoredIsAnEmptyListWithoutALine) {
  auto devices = DeviceCache::load(*database, "42");
  ASSERT_TRUE(devices);
  EXPECT_TRUE(devices->empty());
  // Blanks in and around an empty array are valid JSON, so this too is an empty list without an
  // Info line.
  EXPECT_TRUE(load(" [ ] ").empty());
  EXPECT_TRUE(logs->lines_of(kLocalStoreTarget).empty());
}

TEST_F(DeviceCacheTest, AReadFailureIsAStorageError) {
  // Dropping the table over a second connection makes the read itself fail, which must not pass
  // for an empty cache.
  brivane_core::testing::OtherConnection(dir / StateDatabase::kFileName).exec("DROP TABLE kv");
  auto devices = DeviceCache::load(*database, "42");
  ASSERT_FALSE(devices);
  EXPECT_TRUE(devices.error().as<StorageFailure>()) << devices.error().to_string();
}

// The second device takes the extremes: empty texts and the lowest 64-bit time, which has to come
// back without losing a digit. Its label is empty because nickname and codename both are.
TEST_F(DeviceCacheTest, SaveWritesCompactObjectsInFieldOrderThatLoadReadsBack) {
  const AccountDevice second{"2", "", "h2", "", "", std::numeric_limits<std::int64_t>::min(), false, ""};
  DeviceCache::save(*database, "42", {lamp(), second});
  EXPECT_EQ(
      database->get("devices.snapshot.42").value(),
      fmt::format(
          "[{},{}]", kLamp,
          R"({"id":"2","nickname":"","hwid":"h2","codename":"","mqtt_url":"","created_at_ms":-9223372036854775808,"is_active":false})"));
  EXPECT_EQ(DeviceCache::load(*database, "42").value(), (std::vector<AccountDevice>{lamp(), second}));
}

TEST_F(DeviceCacheTest, AFailedSaveIsLoggedAndKeepsTheOldList) {
  DeviceCache::save(*database, "42", {lamp()});
  // A save may reach the table as an insert or as an update, so both are refused; reads still
  // work, which lets the test see the old list.
  brivane_core::testing::OtherConnection(dir / StateDatabase::kFileName)
      .exec(
          "CREATE TRIGGER refuse BEFORE UPDATE ON kv BEGIN SELECT RAISE(ABORT, 'refused'); END;"
          "CREATE TRIGGER refuse_insert BEFORE INSERT ON kv BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Saving an empty list would clear the cache if it went through, so finding the lamp afterwards
  // proves that nothing was replaced.
  DeviceCache::save(*database, "42", {});
  EXPECT_EQ(DeviceCache::load(*database, "42").value(), std::vector<AccountDevice>{lamp()});
  auto lines = logs->lines_of(kLocalStoreTarget);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARN Caching the device list failed: ")) << lines[0];
}

// Two secrets are there to catch a wipe that reaches too far: one of account 7 with the same
// device id, and one of account 42 that is not a device secret. Both must survive.
TEST_F(DeviceCacheTest, AWipeRemovesTheListAndEveryDeviceSecretOfTheAccount) {
  DeviceCache::save(*database, "42", {lamp(), AccountDevice{"2", "n", "h2", "c", "m", 0, true, "n"}});
  write_secret("device.42.1.blSecret");
  write_secret("device.42.2.blSecret");
  write_secret("device.7.1.blSecret");
  write_secret("auth.42.accessToken");

  wipe("42");
  EXPECT_EQ(database->get("devices.snapshot.42").value(), std::nullopt);
  EXPECT_EQ(secret("device.42.1.blSecret"), std::nullopt);
  EXPECT_EQ(secret("device.42.2.blSecret"), std::nullopt);
  EXPECT_EQ(secret("device.7.1.blSecret"), "secret");
  EXPECT_EQ(secret("auth.42.accessToken"), "secret");
  EXPECT_EQ(logs->lines_of(kLocalStoreTarget),
            std::vector<std::string>{"DEBUG Device cache of account 42: wiping 2 devices"});
}

// The secrets to delete are found through the cached list, not by searching the store. With no
// list stored, zero devices are wiped and the secret stays, yet this is not a failure and gives no
// warning.
TEST_F(DeviceCacheTest, WipingNothingCountsNoDevice) {
  write_secret("device.42.1.blSecret");
  wipe("42");
  EXPECT_EQ(logs->lines_of(kLocalStoreTarget),
            std::vector<std::string>{"DEBUG Device cache of account 42: wiping 0 devices"});
  EXPECT_EQ(secret("device.42.1.blSecret"), "secret");  // not in the list: not known to be the account's
  EXPECT_TRUE(logs->lines_of("brivane_core::auth::account").empty());
}

// The trigger guards the `secrets` table alone, so deleting the list from `kv` succeeds and the
// failure comes at the first secret.
TEST_F(DeviceCacheTest, AWipeThatCannotDeleteASecretStopsThereWithAWarning) {
  DeviceCache::save(*database, "42", {lamp()});
  write_secret("device.42.1.blSecret");
  brivane_core::testing::OtherConnection(dir / StateDatabase::kFileName)
      .exec("CREATE TRIGGER refuse BEFORE DELETE ON secrets BEGIN SELECT RAISE(ABORT, 'refused'); END");
  wipe("42");
  EXPECT_EQ(database->get("devices.snapshot.42").value(), std::nullopt);  // deleted before the failure
  EXPECT_EQ(secret("device.42.1.blSecret"), "secret");
  // The warning appears under the account target, not under the cache's own.
  auto lines = logs->lines_of("brivane_core::auth::account");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARN Clearing the cached device list failed: ")) << lines[0];
}

// Seconds become milliseconds rounded to the nearest: 0.1236 s is 123.6 and gives 124, while
// 0.1234 s is 123.4 and gives 123. Times too large for 64 bits stop at the highest or lowest value
// instead of overflowing.
TEST(AccountDeviceTest, TheLabelIsTheNicknameElseTheCodenameAndTheSecretIsNotKept) {
  mothership::UserDevice device{"9", "", "the secret", "h9", "Orb", "mqtts://d", 0.1236, true};
  auto made = AccountDevice::from_user_device(device);
  EXPECT_EQ(made, (AccountDevice{"9", "", "h9", "Orb", "mqtts://d", 124, true, "Orb"}));
  device.nickname = "Kitchen";
  device.created_at = 0.1234;
  EXPECT_EQ(AccountDevice::from_user_device(device).label, "Kitchen");
  EXPECT_EQ(AccountDevice::from_user_device(device).created_at_ms, 123);
  // With both names empty the label is empty too; no other text takes its place.
  device.nickname.clear();
  device.codename.clear();
  EXPECT_EQ(AccountDevice::from_user_device(device).label, "");
  device.created_at = 1e300;
  EXPECT_EQ(AccountDevice::from_user_device(device).created_at_ms, std::numeric_limits<std::int64_t>::max());
  device.created_at = -1e300;
  EXPECT_EQ(AccountDevice::from_user_device(device).created_at_ms, std::numeric_limits<std::int64_t>::min());
}

// `off` and the lamp share the hardware id h1, so the single h1 in the result comes from the
// active one. The order is that of the input, with h2 first, not a sorted one.
TEST(AccountDeviceTest, ActiveDeviceIdsAreTheActiveDevicesHardwareIdsInOrder) {
  EXPECT_TRUE(active_device_ids({}).empty());
  AccountDevice off = lamp();
  off.is_active = false;
  EXPECT_TRUE(active_device_ids({off, off}).empty());
  AccountDevice b = lamp();
  b.hwid = "h2";
  EXPECT_EQ(active_device_ids({b, off, lamp()}), (std::vector<std::string>{"h2", "h1"}));
}

}  // namespace
}  // namespace brivane_core::devices
