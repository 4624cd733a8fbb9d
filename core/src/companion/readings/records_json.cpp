/*
 * Turns each record into a JSON object by chaining calls on one json::Writer: begin_object, a
 * member call for each field, end_object. A field that is itself a record, a list of records or an
 * enumeration goes through the write_json overload of its type, so AiClaudeUsage reaches the spend
 * object and, through it, the period's word. reading_value uses these overloads both when it
 * builds a value directly and when it falls back to text, which json_value_of_text then parses.
 * The key literals and the order of the calls are the output format, so renaming or moving one
 * changes the message.
 */
#include "core/src/companion/readings/records_json.h"

namespace brivane_core::companion::readings {

// These three overloads make an enumeration a JSON string, so that member("kind", reading.kind)
// gives a word such as "gpu" and not a number.
void write_json(json::Writer& writer, FansKind kind) { writer.string(fans_kind_word(kind)); }
void write_json(json::Writer& writer, MediaNowPlayingState state) { writer.string(media_state_word(state)); }
void write_json(json::Writer& writer, AiClaudeUsageSpendPeriod period) { writer.string(spend_period_word(period)); }

// A total of 12 with cores 10 and 14 becomes {"total":12.0,"cores":[10.0,14.0]}. The position in
// the array is all that identifies a processor, so the list's order must be kept.
void write_json(json::Writer& writer, const CpuLoad& reading) {
  writer.begin_object().member("total", reading.total).member("cores", reading.cores).end_object();
}

void write_json(json::Writer& writer, const CpuClock& reading) {
  writer.begin_object().member("average_mhz", reading.average_mhz).member("cores_mhz", reading.cores_mhz).end_object();
}

// A core without a value is written as null and not skipped, so that later cores keep their index:
// 51, no value, 53 becomes [51.0,null,53.0].
void write_json(json::Writer& writer, const CpuTemp& reading) {
  writer.begin_object().member("package", reading.package).member("cores", reading.cores).end_object();
}

void write_json(json::Writer& writer, const CpuPower& reading) {
  writer.begin_object().member("package", reading.package).end_object();
}

void write_json(json::Writer& writer, const Memory& reading) {
  writer.begin_object()
      .member("used", reading.used)
      .member("total", reading.total)
      .member("swap_used", reading.swap_used)
      .member("swap_total", reading.swap_total)
      .end_object();
}

// Writes a single graphics processor. A value that could not be read leaves its key in place with
// null, so a reader can tell it from a measured 0.
void write_json(json::Writer& writer, const Gpu& reading) {
  writer.begin_object()
      .member("name", reading.name)
      .member("load", reading.load)
      .member("memory_used", reading.memory_used)
      .member("memory_total", reading.memory_total)
      .member("temp", reading.temp)
      .member("power", reading.power)
      .end_object();
}

void write_json(json::Writer& writer, const DiskSpace& reading) {
  writer.begin_object()
      .member("mount", reading.mount)
      .member("used", reading.used)
      .member("total", reading.total)
      .end_object();
}

void write_json(json::Writer& writer, const DiskIo& reading) {
  writer.begin_object().member("read", reading.read).member("write", reading.write).end_object();
}

void write_json(json::Writer& writer, const NetRate& reading) {
  writer.begin_object().member("up", reading.up).member("down", reading.down).end_object();
}

void write_json(json::Writer& writer, const Battery& reading) {
  writer.begin_object()
      .member("percent", reading.percent)
      .member("charging", reading.charging)
      .member("minutes_left", reading.minutes_left)
      .end_object();
}

void write_json(json::Writer& writer, const Uptime& reading) {
  writer.begin_object().member("booted_at", reading.booted_at).end_object();
}

void write_json(json::Writer& writer, const Fans& reading) {
  writer.begin_object().member("kind", reading.kind).member("rpm", reading.rpm).end_object();
}

// Runs only when there is a reading; an empty std::optional of this record becomes null as a
// whole. position_ms holds for the moment in position_at, so the two must come from the same
// record to make sense together.
void write_json(json::Writer& writer, const MediaNowPlaying& reading) {
  writer.begin_object()
      .member("app", reading.app)
      .member("title", reading.title)
      .member("artist", reading.artist)
      .member("album", reading.album)
      .member("artwork", reading.artwork)
      .member("state", reading.state)
      .member("position_ms", reading.position_ms)
      .member("position_at", reading.position_at)
      .member("duration_ms", reading.duration_ms)
      .end_object();
}

void write_json(json::Writer& writer, const PresenceMic& reading) {
  writer.begin_object().member("in_use", reading.in_use).end_object();
}

void write_json(json::Writer& writer, const PresenceCamera& reading) {
  writer.begin_object().member("in_use", reading.in_use).end_object();
}

// The two keys are independent: a locked computer can still have null for idle_since.
void write_json(json::Writer& writer, const PresenceIdle& reading) {
  writer.begin_object().member("idle_since", reading.idle_since).member("locked", reading.locked).end_object();
}

void write_json(json::Writer& writer, const GameFps& reading) {
  writer.begin_object()
      .member("app", reading.app)
      .member("fps", reading.fps)
      .member("fps_low", reading.fps_low)
      .end_object();
}

void write_json(json::Writer& writer, const AiClaudeUsageWindows& reading) {
  writer.begin_object()
      .member("minutes", reading.minutes)
      .member("used_percent", reading.used_percent)
      .member("resets_at", reading.resets_at)
      .end_object();
}

// period can be null or a word: the optional is resolved first, and only a present value reaches
// the overload that picks "daily", "weekly" or "monthly".
void write_json(json::Writer& writer, const AiClaudeUsageSpend& reading) {
  writer.begin_object()
      .member("used_percent", reading.used_percent)
      .member("resets_at", reading.resets_at)
      .member("used_usd", reading.used_usd)
      .member("limit_usd", reading.limit_usd)
      .member("period", reading.period)
      .end_object();
}

// No windows gives an empty array, while a missing spend gives null in place of the whole object,
// not an object filled with nulls.
void write_json(json::Writer& writer, const AiClaudeUsage& reading) {
  writer.begin_object()
      .member("windows", reading.windows)
      .member("spend", reading.spend)
      .member("reported_at", reading.reported_at)
      .end_object();
}

void write_json(json::Writer& writer, const AiCodexUsageWindows& reading) {
  writer.begin_object()
      .member("minutes", reading.minutes)
      .member("used_percent", reading.used_percent)
      .member("resets_at", reading.resets_at)
      .end_object();
}

// balance may be null whatever unlimited says, so neither key can be worked out from the other.
void write_json(json::Writer& writer, const AiCodexUsageCredits& reading) {
  writer.begin_object().member("balance", reading.balance).member("unlimited", reading.unlimited).end_object();
}

void write_json(json::Writer& writer, const AiCodexUsage& reading) {
  writer.begin_object()
      .member("plan", reading.plan)
      .member("windows", reading.windows)
      .member("credits", reading.credits)
      .member("reported_at", reading.reported_at)
      .end_object();
}

// The slower path of reading_value, taken when the writer's take_value yields nothing. Text that
// the parser refuses comes back as a ReadingError and not as a null value.
ReadingResult<json::Value> json_value_of_text(const std::string& text) {
  auto value = json::parse_value(text);
  if (!value) return ReadingError(value.error().to_string());
  // *value is an lvalue, so without std::move the parsed value would be copied into the result.
  return std::move(*value);
}

}  // namespace brivane_core::companion::readings
