// Writing the reading records as JSON: each record is an object with exactly its keys, in
// the order of its fields, every key always written (an optional without a value as null);
// floats in the system's number form (12.0, 0.1; a value that is not finite as null);
// enumerations as their words; a list of records as an array in list order. Writing never
// rounds, clamps or cuts: values arrive final from the sampler.
//
// The write_json overloads let a record be written straight into a larger document
// (json::Writer::member("cpu.load", load)); reading_value gives one reading's JSON value.
#pragma once

#include <optional>
#include <vector>

#include "core/src/companion/readings/reading_result.h"
#include "core/src/companion/readings/records.h"
#include "core/src/json/value.h"
#include "core/src/json/writer.h"

namespace brivane_core::companion::readings {

void write_json(json::Writer& writer, FansKind kind);
void write_json(json::Writer& writer, MediaNowPlayingState state);
void write_json(json::Writer& writer, AiClaudeUsageSpendPeriod period);

void write_json(json::Writer& writer, const CpuLoad& reading);
void write_json(json::Writer& writer, const CpuClock& reading);
void write_json(json::Writer& writer, const CpuTemp& reading);
void write_json(json::Writer& writer, const CpuPower& reading);
void write_json(json::Writer& writer, const Memory& reading);
void write_json(json::Writer& writer, const Gpu& reading);
void write_json(json::Writer& writer, const DiskSpace& reading);
void write_json(json::Writer& writer, const DiskIo& reading);
void write_json(json::Writer& writer, const NetRate& reading);
void write_json(json::Writer& writer, const Battery& reading);
void write_json(json::Writer& writer, const Uptime& reading);
void write_json(json::Writer& writer, const Fans& reading);
void write_json(json::Writer& writer, const MediaNowPlaying& reading);
void write_json(json::Writer& writer, const PresenceMic& reading);
void write_json(json::Writer& writer, const PresenceCamera& reading);
void write_json(json::Writer& writer, const PresenceIdle& reading);
void write_json(json::Writer& writer, const GameFps& reading);
void write_json(json::Writer& writer, const AiClaudeUsageWindows& reading);
void write_json(json::Writer& writer, const AiClaudeUsageSpend& reading);
void write_json(json::Writer& writer, const AiClaudeUsage& reading);
void write_json(json::Writer& writer, const AiCodexUsageWindows& reading);
void write_json(json::Writer& writer, const AiCodexUsageCredits& reading);
void write_json(json::Writer& writer, const AiCodexUsage& reading);

// The JSON text of what was written read back as a value, for the reading kinds that hold
// values rather than text. The error is the JSON reader's text.
ReadingResult<json::Value> json_value_of_text(const std::string& text);

// One reading's JSON value: a record's object; for gpu, disk.space and fans the array of the
// list's objects; for media.now_playing and game.fps (std::optional) null when nothing is
// there. The error is the JSON writer's or reader's text; the sampler turns it into
// "{kind} does not encode: {error}".
//
// The value is what the record's text reads back as. It is built directly where that is
// sure to be the same (nearly always); otherwise the text is written and read, so that a
// text the reader refuses gives the reader's error.
template <typename Reading>
ReadingResult<json::Value> reading_value(const Reading& reading) {
  json::Writer writer{json::Writer::ToValue{}};
  writer.write(reading);
  if (auto value = writer.take_value()) return std::move(*value);
  return json_value_of_text(json::to_text(reading));
}

}  // namespace brivane_core::companion::readings
