#include "core/src/sensors/answer_json.h"

#include <type_traits>

#include "core/src/json/read.h"
#include "core/src/json/reader.h"
#include "core/src/json/record.h"

namespace brivane_core::sensors {
namespace {

constexpr auto kFanHeaders =
    json::words<FanHeader>("enum FanHeader", {{"cpu", FanHeader::Cpu}, {"case", FanHeader::Case}});
constexpr auto kSetupNeeds =
    json::words<SetupNeed>("enum SetupNeed", {{"install_pawnio", SetupNeed::InstallPawnio},
                                              {"restricted_pawnio", SetupNeed::RestrictedPawnio},
                                              {"reinstall_helper", SetupNeed::ReinstallHelper}});
constexpr auto kProcessorKinds = json::words<ProcessorKind>(
    "enum ProcessorKind",
    {{"amd", ProcessorKind::Amd}, {"other", ProcessorKind::Other}, {"unreachable", ProcessorKind::Unreachable}});

json::ReadResult<void> read_fan_header(json::Source& source, FanHeader& out) {
  return json::read_word(source, kFanHeaders, out);
}
json::ReadResult<void> read_setup_need(json::Source& source, SetupNeed& out) {
  return json::read_word(source, kSetupNeeds, out);
}
json::ReadResult<void> read_processor_kind(json::Source& source, ProcessorKind& out) {
  return json::read_word(source, kProcessorKinds, out);
}

constexpr auto kBoardFan = json::record<BoardFan>("struct BoardFan", "struct BoardFan with 2 elements",
                                                  json::member<&BoardFan::header, read_fan_header>("header"),
                                                  json::member<&BoardFan::rpm>("rpm"));
constexpr auto kTemperature = json::record<Temperature>(
    "struct variant Answer::Temperature", "struct variant Answer::Temperature with 2 elements",
    json::member<&Temperature::package>("package"), json::member<&Temperature::cores>("cores"));
constexpr auto kEnergy = json::record<Energy>(
    "struct variant Answer::Energy", "struct variant Answer::Energy with 2 elements",
    json::member<&Energy::count>("count"), json::member<&Energy::joules_per_count>("joules_per_count"));
constexpr auto kFans = json::record<Fans>("struct variant Answer::Fans", "struct variant Answer::Fans with 1 element",
                                          json::member<&Fans::fans>("fans"));
constexpr auto kFrames =
    json::record<Frames>("struct variant Answer::Frames", "struct variant Answer::Frames with 2 elements",
                         json::member<&Frames::fps>("fps"), json::member<&Frames::fps_low>("fps_low"));
constexpr auto kNeedsSetup =
    json::record<NeedsSetup>("struct variant Answer::NeedsSetup", "struct variant Answer::NeedsSetup with 1 element",
                             json::member<&NeedsSetup::setup, read_setup_need>("setup"));
constexpr auto kUnsupported =
    json::record<Unsupported>("struct variant Answer::Unsupported", "struct variant Answer::Unsupported with 1 element",
                              json::member<&Unsupported::processor, read_processor_kind>("processor"));
constexpr auto kVersion =
    json::record<Version>("struct variant Answer::Version", "struct variant Answer::Version with 1 element",
                          json::member<&Version::version>("version"));

constexpr auto kAnswer = json::variants<Answer>(
    "enum Answer", json::struct_variant<Answer, Temperature>("temperature"),
    json::struct_variant<Answer, Energy>("energy"), json::struct_variant<Answer, Fans>("fans"),
    json::unit_variant<Answer, NoFanChip{}>("no_fan_chip"), json::struct_variant<Answer, Frames>("frames"),
    json::unit_variant<Answer, NoFrames{}>("no_frames"), json::unit_variant<Answer, Counting{}>("counting"),
    json::struct_variant<Answer, NeedsSetup>("needs_setup"), json::struct_variant<Answer, Unsupported>("unsupported"),
    json::unit_variant<Answer, Unreadable{}>("unreadable"), json::unit_variant<Answer, Refused{}>("refused"),
    json::struct_variant<Answer, Version>("version"));

// The word of the answer that `answer` holds: the variant table is the one list of words.
std::string_view word_of(const Answer& answer) { return kAnswer.entries[answer.index()].word; }

template <typename E, std::size_t N>
std::string_view word(const json::Words<E, N>& table, E value) {
  return table.word_of(value).value_or("unknown");
}

}  // namespace

void write_json(json::Writer& writer, const BoardFan& fan) {
  writer.begin_object().member("header", word(kFanHeaders, fan.header)).member("rpm", fan.rpm).end_object();
}

void write_json(json::Writer& writer, const Answer& answer) {
  const std::string_view tag = word_of(answer);
  std::visit(
      [&](const auto& alternative) {
        using A = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<A, NoFanChip> || std::is_same_v<A, NoFrames> || std::is_same_v<A, Counting> ||
                      std::is_same_v<A, Unreadable> || std::is_same_v<A, Refused>) {
          writer.string(tag);
          return;
        } else {
          writer.begin_object().key(tag).begin_object();
          if constexpr (std::is_same_v<A, Temperature>) {
            writer.member("package", alternative.package).member("cores", alternative.cores);
          } else if constexpr (std::is_same_v<A, Energy>) {
            writer.member("count", alternative.count).member("joules_per_count", alternative.joules_per_count);
          } else if constexpr (std::is_same_v<A, Fans>) {
            writer.member("fans", alternative.fans);
          } else if constexpr (std::is_same_v<A, Frames>) {
            writer.member("fps", alternative.fps).member("fps_low", alternative.fps_low);
          } else if constexpr (std::is_same_v<A, NeedsSetup>) {
            writer.member("setup", word(kSetupNeeds, alternative.setup));
          } else if constexpr (std::is_same_v<A, Unsupported>) {
            writer.member("processor", word(kProcessorKinds, alternative.processor));
          } else {
            static_assert(std::is_same_v<A, Version>);
            writer.member("version", alternative.version);
          }
          writer.end_object().end_object();
        }
      },
      answer);
}

std::string answer_to_json(const Answer& answer) { return json::to_text(answer); }

json::ReadResult<Answer> parse_sensors_answer(std::string_view bytes) { return json::parse<Answer>(bytes); }

json::ReadResult<void> read_json(json::Source& source, Answer& out) { return json::read_variant(source, kAnswer, out); }
json::ReadResult<void> read_json(json::Source& source, BoardFan& out) {
  return json::read_record(source, kBoardFan, out);
}
json::ReadResult<void> read_json(json::Source& source, Temperature& out) {
  return json::read_record(source, kTemperature, out);
}
json::ReadResult<void> read_json(json::Source& source, Energy& out) { return json::read_record(source, kEnergy, out); }
json::ReadResult<void> read_json(json::Source& source, Fans& out) { return json::read_record(source, kFans, out); }
json::ReadResult<void> read_json(json::Source& source, Frames& out) { return json::read_record(source, kFrames, out); }
json::ReadResult<void> read_json(json::Source& source, NeedsSetup& out) {
  return json::read_record(source, kNeedsSetup, out);
}
json::ReadResult<void> read_json(json::Source& source, Unsupported& out) {
  return json::read_record(source, kUnsupported, out);
}
json::ReadResult<void> read_json(json::Source& source, Version& out) {
  return json::read_record(source, kVersion, out);
}

}  // namespace brivane_core::sensors
