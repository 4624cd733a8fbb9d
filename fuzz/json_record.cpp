// The record layer over any bytes, through a record with a field of every kind that
// records are made of; a refusal always says why.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/json/read.h"
#include "core/src/json/record.h"
#include "core/src/json/value.h"
#include "fuzz/fuzz_check.h"

namespace json = brivane_core::json;

namespace {

enum class Colour { Red, Blue };

struct Inner {
  std::string name;
  std::uint32_t count = 0;
};

// The members differ in kind on purpose: integers of several widths and signs, an optional, lists
// of plain values and of records, a word and a free value. An input of 256, for instance, fits
// `wide` but not `small`, which ends at 255.
struct Sample {
  std::string text;
  bool flag = false;
  std::uint8_t small = 0;
  std::int64_t wide = 0;
  double real = 0;
  std::optional<std::uint64_t> maybe;
  std::vector<std::string> list;
  std::vector<Inner> inners;
  Colour colour = Colour::Red;
  json::Value anything;
};

// Ties the texts "red" and "blue" to the enum's values; a new colour needs its word added here by
// hand.
constexpr auto kColours = json::words<Colour>("enum Colour", {{"red", Colour::Red}, {"blue", Colour::Blue}});

// An overload chosen by the type of `out`, as is the one for Inner below; both are declared before
// kSample, whose members include these types.
json::ReadResult<void> read_json(json::Source& source, Colour& out) { return json::read_word(source, kColours, out); }

// The "2 elements" in the text is a plain literal that agrees with the two members listed, so
// adding a member means changing both. The same holds for the 10 of kSample.
constexpr auto kInner = json::record<Inner>("struct Inner", "struct Inner with 2 elements",  //
                                            json::member<&Inner::name>("name"),              //
                                            json::member<&Inner::count>("count"));

json::ReadResult<void> read_json(json::Source& source, Inner& out) { return json::read_record(source, kInner, out); }

constexpr auto kSample = json::record<Sample>("struct Sample", "struct Sample with 10 elements",  //
                                              json::member<&Sample::text>("text"),                //
                                              json::member<&Sample::flag>("flag"),                //
                                              json::member<&Sample::small>("small"),              //
                                              json::member<&Sample::wide>("wide"),                //
                                              json::member<&Sample::real>("real"),                //
                                              json::member<&Sample::maybe>("maybe"),              //
                                              json::member<&Sample::list>("list"),                //
                                              json::member<&Sample::inners>("inners"),            //
                                              json::member<&Sample::colour>("colour"),            //
                                              json::member<&Sample::anything>("anything"));

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The fuzzer's bytes go in as they are, with no check for valid text first, so malformed input
  // reaches the parser too.
  auto sample = json::parse(text, kSample);
  // A refusal must carry a text that is not empty. A sample that was read is not examined further;
  // for such input the run only shows that parsing finishes.
  if (!sample) FUZZ_CHECK(!sample.error().to_string().empty());
  return 0;
}
