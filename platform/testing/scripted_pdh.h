// A scripted stand-in for the performance counters: a test says what each call answers,
// any call can fail with any status, and every call is recorded.
//
//   ScriptedPdh pdh;
//   pdh.sample("\\Processor Information(*)\\% Processor Utility", {.items = {{u"_Total", 0, 12.5}}});
//
// Each collection of a query moves each of its counters to the next scripted sample of the
// counter's path (the last one stays once the script runs out), so values change only at
// collections, as they do with real counters.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory_status.h"
#include "platform/pdh.h"

namespace brivane_platform::testing {

// What one counter answers between two collections.
struct ScriptedCounterSample {
  PdhStatus raw_status = pdh::kSuccess;
  PdhRawCounter raw;
  PdhStatus formatted_status = pdh::kSuccess;
  PdhFormattedValue formatted;
  // The first (size) call of the array read; by default kMoreData, or kSuccess without items.
  std::optional<PdhStatus> array_size_status;
  PdhStatus array_fill_status = pdh::kSuccess;
  std::vector<PdhArrayItem> items;
};

class ScriptedPdh final : public PdhLibrary {
 public:
  ScriptedPdh();

  PdhStatus open_query(std::unique_ptr<PdhQuery>& query) override;

  // What PdhOpenQueryW answers.
  void fail_open(PdhStatus status);
  // What adding this path answers (kSuccess unless set).
  void fail_add(const std::string& path, PdhStatus status);
  // The statuses of the next collections, of any query, in order; then kSuccess.
  void fail_next_collect(PdhStatus status);
  // Appends one sample to the path's script.
  void sample(const std::string& path, ScriptedCounterSample sample);

  // Every call made, in order: "open", "add <path>", "collect", "raw <path>",
  // "formatted <path> <format>", "array <path> <format> size|fill", "close".
  const std::vector<std::string>& calls() const;
  int open_queries() const;

 private:
  struct State;
  class Query;
  std::shared_ptr<State> state_;
};

class ScriptedMemoryStatus final : public MemoryStatusSource {
 public:
  std::expected<MemoryStatus, OsError> answer = MemoryStatus{};
  std::expected<MemoryStatus, OsError> global_memory_status() override { return answer; }
};

}  // namespace brivane_platform::testing
