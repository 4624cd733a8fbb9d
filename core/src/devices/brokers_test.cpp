// The broker refresh against the loopback stand-in over TLS.
#include "core/src/devices/brokers.h"

#include <gtest/gtest.h>

#include "core/src/auth/auth_test_fixture.h"
#include "core/src/devices/local_store.h"

namespace brivane_core::devices {
namespace {

using auth::testing::kFresh;
using brivane_standin::Action;

// The ids come once as a number and once as a text, and both must end up as texts. The creation
// times are in seconds: 1.0005 is expected as 1001 ms and 2 as 2000 ms.
constexpr const char* kTwoDevices = R"({"devices":[
  {"id":1,"nickname":"Lamp","bl_secret":"s1","hwid":"h1","codename":"c1","mqtt_url":"mqtts://one","created_at":1.0005,"is_active":true},
  {"id":"2","nickname":"","bl_secret":"s2","hwid":"h2","codename":"Orb","mqtt_url":"","created_at":2,"is_active":false}]})";

// A new DeviceSync is built for each lookup, so whatever one call leaves for the next lies in the
// database and the secure store, not in the object.
class DeviceSyncTest : public auth::testing::AuthFixture {
 protected:
  DeviceSync sync() const { return DeviceSync(database_, store, session, call::Api(*backend, session)); }
  Result<std::optional<std::string>> broker(const std::string& device_id) { return run(sync().run(device_id)); }
  std::vector<AccountDevice> cached() { return DeviceCache::load(*database_, "42").value(); }
};

TEST_F(DeviceSyncTest, NobodySignedInHasNoBrokerAndAsksNothing) {
  EXPECT_EQ(broker("1").value(), std::nullopt);
  EXPECT_EQ(standin.requests().size(), 0u);
}

// Follows one account through a miss, a hit and a second miss; the request count of 1, 1 and 2
// tells which lookups went to the backend.
TEST_F(DeviceSyncTest, AnUnknownDeviceFetchesTheListCachesItAndKeepsTheSecrets) {
  auto tokens = signed_in("42", kFresh);
  standin.mothership().set_devices("42", kTwoDevices);

  EXPECT_EQ(broker("1").value(), "mqtts://one");
  auto fetches = standin.requests_to("GET", "devices");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].bearer(), tokens.access_token);
  EXPECT_EQ(cached(), (std::vector<AccountDevice>{{"1", "Lamp", "h1", "c1", "mqtts://one", 1001, true, "Lamp"},
                                                  {"2", "", "h2", "Orb", "", 2000, false, "Orb"}}));
  EXPECT_EQ(stored("device.42.1.blSecret"), "s1");
  EXPECT_EQ(stored("device.42.2.blSecret"), "s2");
  // The secret belongs in the secure store alone, so neither the cached text nor a log line may
  // contain it.
  EXPECT_EQ(database_->get("devices.snapshot.42").value()->find("s1"), std::string::npos);
  EXPECT_FALSE(logs->mentions("s1"));
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug, "Device cache of account 42: 2 devices saved, 0 dropped"));

  // A cached device answers from the cache, even with an empty address.
  EXPECT_EQ(broker("2").value(), "");
  EXPECT_EQ(standin.count("GET", "devices"), 1u);

  // A device the account does not have fetches again and answers none.
  EXPECT_EQ(broker("3").value(), std::nullopt);
  EXPECT_EQ(standin.count("GET", "devices"), 2u);
}

// The list shrinks from two devices to one and then to none. The lookups use id 9, which is in
// none of the lists, because a cached id would be answered without a fetch.
TEST_F(DeviceSyncTest, ADepartedDeviceLosesItsSecretAndAnEmptyListDropsThemAll) {
  signed_in("42", kFresh);
  standin.mothership().set_devices("42", kTwoDevices);
  ASSERT_TRUE(broker("1"));
  standin.mothership().set_devices(
      "42",
      R"({"devices":[{"id":"2","nickname":"","bl_secret":"s2b","hwid":"h2","codename":"Orb","mqtt_url":"","created_at":2,"is_active":true}]})");

  EXPECT_EQ(broker("9").value(), std::nullopt);  // not cached: the list is fetched again
  EXPECT_EQ(stored("device.42.1.blSecret"), std::nullopt);
  // A device that stays has its secret overwritten with the newly fetched one.
  EXPECT_EQ(stored("device.42.2.blSecret"), "s2b");
  EXPECT_TRUE(logs->has(brivane_log::Level::Info, "Device 1 left account 42's list; its secret is dropped"));
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug, "Device cache of account 42: 1 devices saved, 1 dropped"));

  standin.mothership().set_devices("42", R"({"devices":[]})");
  EXPECT_EQ(broker("9").value(), std::nullopt);
  // An empty answer is stored as an empty list, not as a missing entry, and device 2 counts as
  // departed.
  EXPECT_EQ(database_->get("devices.snapshot.42").value(), "[]");
  EXPECT_EQ(stored("device.42.2.blSecret"), std::nullopt);
}

// The status is 200 and the one entry lacks most members, so the failure arises in decoding. That
// step comes before the first write, which is why no list is stored afterwards.
TEST_F(DeviceSyncTest, AListThatDoesNotDecodeIsTheErrorAndChangesNothing) {
  signed_in("42", kFresh);
  standin.script("GET", "devices", Action::reply(200, R"({"devices":[{"id":1}]})"));
  auto result = broker("1");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().as<DecodingFailure>()) << result.error().to_string();
  EXPECT_EQ(database_->get("devices.snapshot.42").value(), std::nullopt);
}

}  // namespace
}  // namespace brivane_core::devices
