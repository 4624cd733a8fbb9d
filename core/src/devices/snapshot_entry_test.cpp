/*
 * Checks that parse_device_snapshot reads a stored list element by element: a bad element yields
 * its own error while its neighbours still read, and a text that is not one JSON array fails as a
 * whole. Errors are compared as full texts, position included, so a change to the spacing or order
 * of the sample text moves the expected columns.
 */
#include "core/src/devices/snapshot_entry.h"

#include <gtest/gtest.h>

namespace brivane_core::devices {
namespace {

// A result that did read becomes "(read)", so an unexpected success shows as a text mismatch
// instead of an access to an absent error.
std::string error_of(auto result) { return result ? std::string("(read)") : result.error().to_string(); }

TEST(DeviceSnapshot, EachEntryReadsOnItsOwn) {
  auto list = parse_device_snapshot(
      R"([{"id":"1","nickname":"Lamp","hwid":"h","codename":"c","mqtt_url":"m","created_at_ms":1700000000000,"is_active":true,"extra":0},)"
      R"(["2","Desk","h2","c2","m2",-5,false],)"
      R"(7,)"
      R"({"id":"3","nickname":"n","hwid":"h","codename":"c","mqtt_url":"m","created_at_ms":1},)"
      R"(["4","n","h","c","m",1,true,"more"],)"
      R"(["5","n","h","c","m",1],)"
      R"({"id":"6","nickname":"n","hwid":"h","codename":"c","mqtt_url":"m","created_at_ms":1,"is_active":true,"id":"7"},)"
      R"(["8","n","h","c","m",1,true])"
      "]\n");
  ASSERT_TRUE(list) << list.error().to_string();
  // A refused element keeps its place, so eight elements give eight results and the indexes below
  // match the input.
  ASSERT_EQ(list->size(), 8u);
  EXPECT_EQ((*list)[0].value(), (SnapshotEntry{"1", "Lamp", "h", "c", "m", 1700000000000, true}));
  EXPECT_EQ((*list)[1].value(), (SnapshotEntry{"2", "Desk", "h2", "c2", "m2", -5, false}));
  EXPECT_EQ(error_of((*list)[2]), "invalid type: integer `7`, expected struct SnapshotEntry at line 1 column 166");
  EXPECT_EQ(error_of((*list)[3]), "missing field `is_active` at line 1 column 251");
  // Read from the text, an array longer than the record is refused where its extra element begins.
  EXPECT_EQ(error_of((*list)[4]), "trailing characters at line 1 column 281");
  EXPECT_EQ(error_of((*list)[5]),
            "invalid length 6, expected struct SnapshotEntry with 7 elements at line 1 column 311");
  // A key given twice is refused, not read with its later value.
  EXPECT_EQ(error_of((*list)[6]), "duplicate field `id` at line 1 column 418");
  EXPECT_EQ((*list)[7].value().id, "8");
}

TEST(DeviceSnapshot, ATextThatIsNoListFailsWhole) {
  EXPECT_EQ(error_of(parse_device_snapshot("{}")), "invalid type: map, expected a sequence at line 1 column 0");
  // The 1 alone would only be refused as an entry; the text ending after the comma is what fails
  // the list.
  EXPECT_EQ(error_of(parse_device_snapshot("[1,")), "EOF while parsing a value at line 1 column 3");
  EXPECT_TRUE(parse_device_snapshot(" [] ").value().empty());
}

}  // namespace
}  // namespace brivane_core::devices
