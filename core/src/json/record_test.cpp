/*
 * Checks how JSON is read into structs and tagged variants, both from text and from an already
 * parsed value. Constant tables such as kEntry and kMessage describe each shape, and a read_json
 * overload per type hands its table to read_record, read_word, read_variant or read_tagged. The
 * tests call parse or read_from and compare the fields read, or the full error text with its line
 * and column. Those columns depend on how much input was consumed when the error was made, so a
 * change in the order of reading can fail a test even if the same inputs are refused.
 */
#include "core/src/json/record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/src/json/read.h"
#include "core/src/json/value.h"

namespace brivane_core::json {
namespace {

// --- Small records in the shapes that the system's records take.

struct Entry {
  std::string id;
  std::uint32_t every_ms = 0;
  bool operator==(const Entry&) const = default;
};

// The first text names the record when another kind of value is found, the second when an array is
// too short: 5 gives "expected struct Entry", ["a"] gives "expected struct Entry with 2 elements".
// The count is written by hand and must follow the member list. The order of the list is also the
// order of the array form, so ["memory", 0] sets id, then every_ms.
constexpr auto kEntry = record<Entry>("struct Entry", "struct Entry with 2 elements", member<&Entry::id>("id"),
                                      member<&Entry::every_ms>("every_ms"));

// Nothing here calls this overload by name. Templates find it through the type of the argument, so
// it has to stay in the same namespace as Entry.
ReadResult<void> read_json(Source& source, Entry& out) { return read_record(source, kEntry, out); }

enum class Color { Red, Green, Blue };

// The order of this table is the order in which an unknown word's error lists the choices:
// "purple" gives "expected one of `red`, `green`, `blue`". The name "enum Color" appears when the
// value is no string at all, as with 0.
constexpr auto kColor =
    words<Color>("enum Color", {{"red", Color::Red}, {"green", Color::Green}, {"blue", Color::Blue}});

ReadResult<void> read_json(Source& source, Color& out) { return read_word(source, kColor, out); }

// Takes a string and drops any other value, reading it whole.
ReadResult<void> lenient_text(Source& source, std::optional<std::string>& out) {
  // Taking the value whole, whatever its kind, leaves the source at the end of it, ready for the
  // next member. A syntax error inside a value that would be dropped still fails the read.
  auto value = source.read_value();
  if (!value) return fail(std::move(value).error());
  // For a value that is no string, out is left untouched, so {"x":[1]} or 5 leaves an empty field
  // empty and still counts as success.
  if (auto text = as_string(*value)) out = std::string(*text);
  return {};
}

// A number or a string, kept as text; anything else refused with a message of its own.
ReadResult<void> number_or_text(Source& source, std::string& out) {
  // The kind has to be known before a take_ function may be called, and peeking consumes nothing,
  // so both branches below still find the value in place.
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind == Kind::String) {
    auto text = source.take_string();
    if (!text) return fail(std::move(text).error());
    // The text is copied at once because the view holds only until the next call on the source.
    out = std::string(*text);
    return {};
  }
  if (*kind == Kind::Number) {
    auto number = source.take_number();
    if (!number) return fail(std::move(number).error());
    // Integers are printed from their own integer type rather than through a double, so large ones
    // keep every digit; 42 becomes "42" and -12 would become "-12".
    out = number->kind() == Number::Kind::Unsigned ? std::to_string(number->unsigned_value())
          : number->kind() == Number::Kind::Signed ? std::to_string(number->signed_value())
                                                   : format_double(number->float_value());
    return {};
  }
  // Consuming the refused value first puts the error at its end: in {"key":true} the word true
  // fills columns 8 to 11, and column 11 is reported. If the value is itself malformed, its own
  // syntax error is returned instead.
  BRIVANE_JSON_TRY(source.skip());
  return fail(source.error(ErrorCategory::Data, "data did not match any variant of untagged enum Key"));
}

// Only the std::optional fields, nickname and score, may be absent from the input. The initial
// values of seen, color and active don't make those fields optional; leaving one out is still a
// missing field.
struct Profile {
  std::string key;
  std::optional<std::string> nickname;
  std::int64_t seen = 0;
  std::optional<double> score;
  Color color = Color::Red;
  std::vector<Entry> entries;
  bool active = false;
};

// A second template argument replaces the reader normally chosen by the field's type. So key,
// though a std::string, accepts 42, and nickname drops a value of the wrong kind where the plain
// reader of score would refuse it.
constexpr auto kProfile =
    record<Profile>("struct Profile", "struct Profile with 7 elements", member<&Profile::key, number_or_text>("key"),
                    member<&Profile::nickname, lenient_text>("nickname"), member<&Profile::seen>("seen"),
                    member<&Profile::score>("score"), member<&Profile::color>("color"),
                    member<&Profile::entries>("entries"), member<&Profile::active>("active"));

ReadResult<void> read_json(Source& source, Profile& out) { return read_record(source, kProfile, out); }

// Every field optional and the array form may stop early.
struct Loose {
  std::optional<std::string> a;
  std::optional<double> b;
};

// With MayEndEarly, ["x"] sets a and leaves b empty, where the same short array for Entry is an
// invalid length. Only a is lenient: b takes null or a number, but refuses "1".
constexpr auto kLoose = record<Loose>("struct Loose", "", member<&Loose::a, lenient_text>("a"), member<&Loose::b>("b"))
                            .with_array_form(ArrayForm::MayEndEarly);

ReadResult<void> read_json(Source& source, Loose& out) { return read_record(source, kLoose, out); }

// A success yields "(read)", so a read that should have failed shows up as a plain text mismatch
// and error() is not called on a result that holds a value.
std::string error_of(const auto& result) { return result ? std::string("(read)") : result.error().to_string(); }

// One row of a table of refusals: the JSON text and the exact error expected, place included.
struct Case {
  const char* text;
  const char* error;
};

// Covers several rules in one text: key is the number 42 kept as text, one entry is an object and
// the other an array, and the unknown member is passed over with everything nested in it. The
// absent nickname and score end up empty.
TEST(Record, ReadsAnObjectInAnyOrderSkippingUnknownKeys) {
  auto profile = parse<Profile>(R"({
    "active": true,
    "unknown": {"deep": [1, 2.5, {"x": null}], "s": "\u00e9"},
    "entries": [{"every_ms": 1000, "id": "cpu.load"}, ["memory", 0]],
    "color": "blue",
    "seen": -12,
    "key": 42
  })");
  ASSERT_TRUE(profile) << profile.error().to_string();
  EXPECT_EQ(profile->key, "42");
  EXPECT_EQ(profile->nickname, std::nullopt);
  EXPECT_EQ(profile->seen, -12);
  EXPECT_EQ(profile->score, std::nullopt);
  EXPECT_EQ(profile->color, Color::Blue);
  EXPECT_EQ(profile->entries, (std::vector<Entry>{{"cpu.load", 1000}, {"memory", 0}}));
  EXPECT_TRUE(profile->active);
}

TEST(Record, ReadsAnArrayOfTheFieldsInOrder) {
  // Elements are matched by position to the member list of kProfile, so 5 goes to seen and 7 to
  // score. Moving a member in that list changes what this text means.
  auto profile = parse<Profile>(R"(["k", "nick", 5, 7, "green", [], false])");
  ASSERT_TRUE(profile) << profile.error().to_string();
  EXPECT_EQ(profile->key, "k");
  EXPECT_EQ(profile->nickname, "nick");
  EXPECT_EQ(profile->seen, 5);
  EXPECT_EQ(profile->score, 7.0);  // an integer read as a double
  EXPECT_EQ(profile->color, Color::Green);
  EXPECT_TRUE(profile->entries.empty());

  // A short array is noticed at its closing bracket, here column 5. One that is too long is
  // refused at the first extra element: in ["a",1,2] that is the 2 at column 8, before the element
  // is read. A trailing comma is likewise reported at the bracket after it.
  EXPECT_EQ(error_of(parse<Entry>(R"(["a"])")),
            "invalid length 1, expected struct Entry with 2 elements at line 1 column 5");
  EXPECT_EQ(error_of(parse<Entry>("[]")), "invalid length 0, expected struct Entry with 2 elements at line 1 column 2");
  EXPECT_EQ(error_of(parse<Entry>(R"(["a",1,2])")), "trailing characters at line 1 column 8");
  EXPECT_EQ(error_of(parse<Entry>(R"(["a",1,])")), "trailing comma at line 1 column 8");
  EXPECT_EQ(error_of(parse<Entry>(R"(["a",])")), "trailing comma at line 1 column 6");
}

TEST(Record, RefusesARepeatedKnownKey) {
  // The repeat is refused once the key and its colon are consumed, before the second value is
  // read: the second "id" fills columns 24 to 27 and its colon is column 28.
  EXPECT_EQ(error_of(parse<Entry>(R"({"id":"a","every_ms":1,"id":"b"})")), "duplicate field `id` at line 1 column 28");
  // Also when the first value was dropped by a lenient reader.
  EXPECT_EQ(error_of(parse<Loose>(R"({"a":5,"a":"x"})")), "duplicate field `a` at line 1 column 11");
  // Unknown keys may repeat.
  EXPECT_TRUE(parse<Entry>(R"({"x":1,"id":"a","x":2,"every_ms":1})"));
}

TEST(Record, NamesTheFirstMissingRequiredField) {
  // Missing fields are looked for when the object closes, so the place is the closing brace. The
  // first one in declaration order is named, not in input order, and optional ones are passed
  // over: with key and active given, nickname is skipped and seen is reported.
  EXPECT_EQ(error_of(parse<Entry>("{}")), "missing field `id` at line 1 column 2");
  EXPECT_EQ(error_of(parse<Entry>(R"({"every_ms":1})")), "missing field `id` at line 1 column 14");
  EXPECT_EQ(error_of(parse<Profile>(R"({"key":"k","seen":1,"color":"red","entries":[]})")),
            "missing field `active` at line 1 column 47");
  EXPECT_EQ(error_of(parse<Profile>(R"({"key":"k","active":true})")), "missing field `seen` at line 1 column 25");
}

TEST(Record, LeavesOptionalFieldsEmpty) {
  // The two nulls take different paths: lenient_text drops the one for a as it would any value
  // that is no string, while the reader for an optional number accepts null as empty.
  auto loose = parse<Loose>(R"({"a":null,"b":null})");
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->a, std::nullopt);
  EXPECT_EQ(loose->b, std::nullopt);
  auto dropped = parse<Loose>(R"({"a":{"x":[1]},"b":2.5})");
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->a, std::nullopt);
  EXPECT_EQ(dropped->b, 2.5);
  // A short array leaves the rest empty when the record allows it; too long is refused.
  auto empty = parse<Loose>("[]");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->a, std::nullopt);
  auto half = parse<Loose>(R"(["x"])");
  ASSERT_TRUE(half);
  EXPECT_EQ(half->a, "x");
  EXPECT_EQ(error_of(parse<Loose>(R"(["x",1,2])")), "trailing characters at line 1 column 8");
  // A non-optional reader still refuses a wrong kind inside an optional.
  EXPECT_EQ(error_of(parse<Loose>(R"({"b":"1"})")), "invalid type: string \"1\", expected f64 at line 1 column 8");
}

TEST(Record, RefusesOtherKindsNamingTheRecord) {
  // A scalar is consumed before it is refused, so the place is its last character: column 3 for
  // "x" in quotes. Empty input has consumed nothing and gives column 0.
  EXPECT_EQ(error_of(parse<Entry>("5")), "invalid type: integer `5`, expected struct Entry at line 1 column 1");
  EXPECT_EQ(error_of(parse<Entry>(R"("x")")), "invalid type: string \"x\", expected struct Entry at line 1 column 3");
  EXPECT_EQ(error_of(parse<Entry>(" null")), "invalid type: null, expected struct Entry at line 1 column 5");
  EXPECT_EQ(error_of(parse<Entry>("")), "EOF while parsing a value at line 1 column 0");
  // parse wants the whole text to be one value. White space may follow it, but the x at column 25
  // is refused although the record before it was complete.
  EXPECT_EQ(error_of(parse<Entry>(R"({"id":"a","every_ms":1} x)")), "trailing characters at line 1 column 25");
  EXPECT_TRUE(parse<Entry>("{\"id\":\"a\",\"every_ms\":1}\n"));
}

TEST(Record, RefusesFieldsOfTheWrongTypeOrRange) {
  // A number of the right form but outside the field's range is an "invalid value"; another kind,
  // or a fraction for an integer field, is an "invalid type". 4294967296 is one more than a u32
  // can hold. The array [1] is reported at column 21, the colon before it, because containers are
  // refused without being entered, while 1e400 fails as a number before its type matters.
  const Case cases[] = {
      {R"({"id":5,"every_ms":1})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":null,"every_ms":1})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","every_ms":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 23"},
      {R"({"id":"a","every_ms":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
      {R"({"id":"a","every_ms":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 24"},
      {R"({"id":"a","every_ms":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 24"},
      {R"({"id":"a","every_ms":[1]})", "invalid type: sequence, expected u32 at line 1 column 21"},
      {R"({"id":"a","every_ms":1e400})", "number out of range at line 1 column 26"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse<Entry>(c.text)), c.error) << c.text;

  // 9223372036854775808 is one above the largest i64, so it reads as an unsigned number and fails
  // only when fitted to seen. These texts also lack required fields, but the bad value is met
  // before the closing brace, where missing fields are checked.
  EXPECT_EQ(error_of(parse<Profile>(R"({"key":"k","seen":9223372036854775808})")),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 37");
  EXPECT_EQ(error_of(parse<Profile>(R"({"key":true})")),
            "data did not match any variant of untagged enum Key at line 1 column 11");
  EXPECT_EQ(error_of(parse<Profile>(R"({"entries":null})")),
            "invalid type: null, expected a sequence at line 1 column 15");
  EXPECT_EQ(error_of(parse<Profile>(R"({"color":"purple"})")),
            "unknown variant `purple`, expected one of `red`, `green`, `blue` at line 1 column 17");
  EXPECT_EQ(error_of(parse<Profile>(R"({"color":0})")),
            "invalid type: integer `0`, expected enum Color at line 1 column 10");
  // A nested record's error has its own place.
  EXPECT_EQ(error_of(parse<Profile>("{\"entries\": [\n  {\"id\": \"a\"}\n]}")),
            "missing field `every_ms` at line 2 column 13");
}

TEST(Record, ChecksSkippedValuesLikeAnyOther) {
  EXPECT_EQ(error_of(parse<Entry>(R"({"x":[1,,2],"id":"a","every_ms":1})")), "expected value at line 1 column 9");
  EXPECT_EQ(error_of(parse<Entry>("{\"x\":\"\xFF\",\"id\":\"a\",\"every_ms\":1}")),
            "invalid unicode code point at line 1 column 8");
  // The outer object counts as one open container, so 127 arrays inside it make 128 and exceed
  // kMaxDepth. The place is the last opening bracket: 5 characters before the arrays plus 127
  // gives column 132. With 126 arrays the total is exactly 127 and is allowed.
  const std::string deep = "{\"x\":" + std::string(127, '[') + std::string(127, ']') + ",\"id\":\"a\",\"every_ms\":1}";
  EXPECT_EQ(error_of(parse<Entry>(deep)), "recursion limit exceeded at line 1 column 132");
  const std::string allowed =
      "{\"x\":" + std::string(126, '[') + std::string(126, ']') + ",\"id\":\"a\",\"every_ms\":1}";
  EXPECT_TRUE(parse<Entry>(allowed));
}

TEST(Record, ReadsFromAParsedValueWithoutPlaces) {
  // The same records are read from a Value, whose errors carry no line or column. An extra element
  // is also worded differently, "invalid length 3" instead of "trailing characters", since each
  // source makes that refusal itself in extra_element.
  auto list = parse_value(R"([{"id":"a","every_ms":1}, ["b", 2], ["c", 3, 4], {"id":"d"}, 7])");
  ASSERT_TRUE(list);
  const Array& entries = list->get_array();
  EXPECT_EQ(read_from<Entry>(entries[0]), (Entry{"a", 1}));
  EXPECT_EQ(read_from<Entry>(entries[1]), (Entry{"b", 2}));
  EXPECT_EQ(error_of(read_from<Entry>(entries[2])), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(error_of(read_from<Entry>(entries[3])), "missing field `every_ms`");
  EXPECT_EQ(error_of(read_from<Entry>(entries[4])), "invalid type: integer `7`, expected struct Entry");
  EXPECT_EQ(read_from<Entry>(entries[4]).error().category(), ErrorCategory::Data);
  EXPECT_EQ(error_of(read_from<Entry>(Value(Array{Value("x")}))),
            "invalid length 1, expected struct Entry with 2 elements");
}

// --- Externally tagged: a bare word, or a one-key object holding the fields.

struct Temperature {
  // package is a plain double, so null is refused there, while a null among the cores is kept as
  // an empty slot and the later cores keep their positions.
  double package = 0;
  std::vector<std::optional<double>> cores;
};
// Idle{} is used as a template argument below, so this type must stay usable as one; a private or
// mutable member, or a std::string, would stop it compiling.
struct Idle {};
struct Version {
  std::string version;
};
using Reply = std::variant<Temperature, Idle, Version>;

constexpr auto kTemperature =
    record<Temperature>("struct Temperature", "struct Temperature with 2 elements",
                        member<&Temperature::package>("package"), member<&Temperature::cores>("cores"));
ReadResult<void> read_json(Source& source, Temperature& out) { return read_record(source, kTemperature, out); }

constexpr auto kVersion =
    record<Version>("struct Version", "struct Version with 1 element", member<&Version::version>("version"));
ReadResult<void> read_json(Source& source, Version& out) { return read_record(source, kVersion, out); }

// A struct variant needs content, so the bare word "version" is refused; the unit variant accepts
// either the bare word or null as its content. The order here is the order of names in the unknown
// variant error.
constexpr auto kReply = variants<Reply>("enum Reply", struct_variant<Reply, Temperature>("temperature"),
                                        unit_variant<Reply, Idle{}>("idle"), struct_variant<Reply, Version>("version"));

ReadResult<void> read_json(Source& source, Reply& out) { return read_variant(source, kReply, out); }

TEST(ExternallyTagged, ReadsBareWordsAndOneKeyObjects) {
  auto idle = parse<Reply>(R"( "idle" )");
  ASSERT_TRUE(idle);
  EXPECT_TRUE(std::holds_alternative<Idle>(*idle));
  auto idle_object = parse<Reply>(R"({"idle":null})");
  ASSERT_TRUE(idle_object);
  EXPECT_TRUE(std::holds_alternative<Idle>(*idle_object));

  auto temperature = parse<Reply>(R"({"temperature":{"cores":[40.5,null],"package":41,"extra":1}})");
  ASSERT_TRUE(temperature) << temperature.error().to_string();
  ASSERT_TRUE(std::holds_alternative<Temperature>(*temperature));
  EXPECT_EQ(std::get<Temperature>(*temperature).package, 41.0);
  EXPECT_EQ(std::get<Temperature>(*temperature).cores, (std::vector<std::optional<double>>{40.5, std::nullopt}));

  // The content of a variant is read like any other record, so the one-element array form works
  // here too.
  auto version = parse<Reply>(R"({"version":["0.2.0"]})");
  ASSERT_TRUE(version);
  EXPECT_EQ(std::get<Version>(*version).version, "0.2.0");
}

TEST(ExternallyTagged, RefusesWhatIsNoVariant) {
  // An object must hold exactly one key. A second one is refused as soon as it is read, at column
  // 23 just after "version", without looking at its content.
  const Case cases[] = {
      {R"("cold")", "unknown variant `cold`, expected one of `temperature`, `idle`, `version` at line 1 column 6"},
      {R"({"cold":{}})", "unknown variant `cold`, expected one of `temperature`, `idle`, `version` at line 1 column 8"},
      {R"("version")", "invalid type: unit variant, expected struct variant at line 1 column 9"},
      {R"({"idle":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
      {R"({"idle":null,"version":{}})", "invalid value: map, expected map with a single key at line 1 column 23"},
      {R"({})", "invalid value: map, expected map with a single key at line 1 column 2"},
      {R"(5)", "invalid type: integer `5`, expected enum Reply at line 1 column 1"},
      {R"({"temperature":{"package":null,"cores":[]}})", "invalid type: null, expected f64 at line 1 column 30"},
      {R"({"temperature":{"cores":[]}})", "missing field `package` at line 1 column 27"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse<Reply>(c.text)), c.error) << c.text;
}

// --- Internally tagged: {"type": "order", ...fields} or ["order", fields...].

struct Order {
  std::uint64_t revision = 0;
  std::vector<Entry> entries;
};
// The tagged read fills this wrapper rather than a bare variant. Declaring the constructor from
// Order removes the implicit default constructor, which is why that one is spelled out.
struct Message {
  std::variant<Order> variant;
  Message() = default;
  explicit Message(Order order) : variant(std::move(order)) {}
};

// The 2 counts the fields without the tag: ["order",1] has two elements but is reported as length
// 1.
constexpr auto kOrder = record<Order>("struct variant Message::Order", "struct variant Message::Order with 2 elements",
                                      member<&Order::revision>("revision"), member<&Order::entries>("entries"));
constexpr auto kMessage =
    tagged_variants<Message>("internally tagged enum Message", "type", tagged_variant<Message, Order, kOrder>("order"));

ReadResult<void> read_json(Source& source, Message& out) { return read_tagged(source, kMessage, out); }

// In the second text the fields come before the tag, so they can't be read as an Order until the
// whole object has been searched. That search and the second pass are what Source::mark and reset
// are for. In the array form the tag has to be the first element.
TEST(InternallyTagged, FindsTheTagAnywhereAmongTheMembers) {
  for (const char* text : {R"({"type":"order","revision":3,"entries":[{"id":"cpu.load","every_ms":1000}]})",
                           R"({"revision":3,"entries":[["cpu.load",1000]],"note":"x","type":"order"})",
                           R"(["order",3,[{"id":"cpu.load","every_ms":1000}]])"}) {
    auto message = parse<Message>(text);
    ASSERT_TRUE(message) << text << ": " << message.error().to_string();
    const Order& order = std::get<Order>(message->variant);
    EXPECT_EQ(order.revision, 3u);
    EXPECT_EQ(order.entries, (std::vector<Entry>{{"cpu.load", 1000}}));
  }
}

TEST(InternallyTagged, RefusesAMissingRepeatedOrUnknownTag) {
  // A repeated tag is refused even when both values agree. Empty arrays report the missing tag
  // rather than a length, and a bare "order" is refused, unlike the bare words of the externally
  // tagged form.
  const Case cases[] = {
      {R"({"revision":1,"entries":[]})", "missing field `type` at line 1 column 27"},
      {R"({"type":"ping","revision":1,"entries":[]})", "unknown variant `ping`, expected `order` at line 1 column 14"},
      {R"({"type":1,"revision":1,"entries":[]})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"type":"order","revision":1,"entries":[],"type":"order"})", "duplicate field `type` at line 1 column 49"},
      {R"({"type":"order","revision":1,"revision":2,"entries":[]})", "duplicate field `revision` at line 1 column 40"},
      {R"({"type":"order","entries":[]})", "missing field `revision` at line 1 column 29"},
      {R"({"type":"order","revision":-1,"entries":[]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 29"},
      {R"({"type":"order","revision":1,"entries":[{"id":5,"every_ms":1}]})",
       "invalid type: integer `5`, expected a string at line 1 column 47"},
      {R"(["order",1])",
       "invalid length 1, expected struct variant Message::Order with 2 elements at line 1 column 11"},
      {R"(["order",1,[],2])", "trailing characters at line 1 column 15"},
      {R"([])", "missing field `type` at line 1 column 2"},
      {R"("order")", "invalid type: string \"order\", expected internally tagged enum Message at line 1 column 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse<Message>(c.text)), c.error) << c.text;
}

TEST(InternallyTagged, ReadsFromAParsedValueToo) {
  // The tag stands between the fields in the first object, so the search and second pass are
  // exercised on a parsed value too. The second object lacks both fields, and revision is named
  // because it is declared first.
  auto value = parse_value(R"([{"entries":[],"type":"order","revision":9}, {"type":"order"}])");
  ASSERT_TRUE(value);
  auto message = read_from<Message>(value->get_array()[0]);
  ASSERT_TRUE(message) << message.error().to_string();
  EXPECT_EQ(std::get<Order>(message->variant).revision, 9u);
  EXPECT_EQ(error_of(read_from<Message>(value->get_array()[1])), "missing field `revision`");
}

}  // namespace
}  // namespace brivane_core::json
