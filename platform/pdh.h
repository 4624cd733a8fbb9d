// Performance-counter queries, shaped like the Windows performance data helper (PDH):
// a query holds counters added by their English paths ("\Processor Information(*)\% Processor
// Utility"), every collection samples all of them at once, and values are read back raw,
// formatted, or as one formatted item per instance. Every call answers a PDH status, and
// every value carries its own counter status (CStatus), as PDH gives them, so that the
// readings' logic handles the same outcomes on every system.
//
// Rate counters need two collections: after the first, their formatted values carry
// kCstatusInvalidData.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace brivane_platform {

using PdhStatus = std::uint32_t;

namespace pdh {
inline constexpr PdhStatus kSuccess = 0x00000000;
inline constexpr PdhStatus kCstatusNewData = 0x00000001;
inline constexpr PdhStatus kCstatusNoInstance = 0x800007D1;
inline constexpr PdhStatus kMoreData = 0x800007D2;
inline constexpr PdhStatus kNoData = 0x800007D5;
inline constexpr PdhStatus kCstatusNoObject = 0xC0000BB8;
inline constexpr PdhStatus kCstatusNoCounter = 0xC0000BB9;
inline constexpr PdhStatus kCstatusInvalidData = 0xC0000BBA;
inline constexpr PdhStatus kInvalidHandle = 0xC0000BBC;
inline constexpr PdhStatus kInvalidArgument = 0xC0000BBD;
inline constexpr PdhStatus kCstatusBadCountername = 0xC0000BC0;
inline constexpr PdhStatus kInvalidData = 0xC0000BC6;

// Formats of formatted values: a double, and values above 100 left uncapped.
inline constexpr std::uint32_t kFmtDouble = 0x200;
inline constexpr std::uint32_t kFmtNoCap100 = 0x8000;
}  // namespace pdh

struct PdhRawCounter {
  PdhStatus cstatus = pdh::kSuccess;
  // For byte counters: the bytes counted since the counter began.
  std::int64_t first_value = 0;
  std::int64_t second_value = 0;
};

struct PdhFormattedValue {
  PdhStatus cstatus = pdh::kSuccess;
  double value = 0;
};

// One instance of a counter array: its instance name ("_Total", "0,3") and value.
struct PdhArrayItem {
  std::u16string name;
  PdhStatus cstatus = pdh::kSuccess;
  double value = 0;
};

// A counter's handle within its query: the position in which it was added.
using PdhCounter = std::size_t;

// One open query (PdhOpenQueryW). Destroying it closes the query (PdhCloseQuery) and
// releases its counters.
class PdhQuery {
 public:
  virtual ~PdhQuery() = default;

  // PdhAddEnglishCounterW: adds the counter of an English path; sets `counter` on success.
  virtual PdhStatus add_english_counter(std::u16string_view path, PdhCounter& counter) = 0;
  // PdhCollectQueryData: samples every counter of the query.
  virtual PdhStatus collect_query_data() = 0;
  // PdhGetRawCounterValue.
  virtual PdhStatus get_raw_counter_value(PdhCounter counter, PdhRawCounter& value) = 0;
  // PdhGetFormattedCounterValue with a kFmt* format.
  virtual PdhStatus get_formatted_counter_value(PdhCounter counter, std::uint32_t format, PdhFormattedValue& value) = 0;
  // PdhGetFormattedCounterArrayW, called twice. Called with `items` empty it sets
  // `item_count` to the number of instances and answers kMoreData (kSuccess with 0 when the
  // counter has no instance). Called with room it fills the first `item_count` entries of
  // `items` (never more than items.size()) and answers kSuccess, or kMoreData when the
  // instances no longer fit.
  virtual PdhStatus get_formatted_counter_array(PdhCounter counter, std::uint32_t format, std::uint32_t& item_count,
                                                std::span<PdhArrayItem> items) = 0;
};

class PdhLibrary {
 public:
  virtual ~PdhLibrary() = default;
  // PdhOpenQueryW on live data: sets `query` on success.
  virtual PdhStatus open_query(std::unique_ptr<PdhQuery>& query) = 0;
};

// This system's counters.
std::shared_ptr<PdhLibrary> system_pdh();

}  // namespace brivane_platform
