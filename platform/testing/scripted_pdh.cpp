/*
 * Plays back counter samples that a test queues by path. Each successful collection moves the
 * query's counters to their next sample, and the getters answer from that sample without using it
 * up. The queries share one State with the ScriptedPdh, so the call log and the open count outlast
 * them. A call is logged before its scripted status is applied, so failed calls appear too, but a
 * getter given an unknown handle returns without an entry.
 */
#include "platform/testing/scripted_pdh.h"

#include <fmt/format.h>

#include "platform/utf16.h"

namespace brivane_platform::testing {

struct ScriptedPdh::State {
  PdhStatus open_status = pdh::kSuccess;
  std::map<std::string, PdhStatus> add_status;
  // Each collection takes one entry, and an empty queue means success. Queueing a success first
  // lets one collection pass before a failure.
  std::deque<PdhStatus> collect_statuses;
  std::map<std::string, std::deque<ScriptedCounterSample>> scripts;
  std::vector<std::string> calls;
  int open_queries = 0;
};

class ScriptedPdh::Query final : public PdhQuery {
 public:
  explicit Query(std::shared_ptr<State> state) : state_(std::move(state)) { ++state_->open_queries; }
  ~Query() override {
    --state_->open_queries;
    state_->calls.push_back("close");
  }

  PdhStatus add_english_counter(std::u16string_view path, PdhCounter& counter) override {
    std::string text = utf8_from_utf16(path);
    state_->calls.push_back("add " + text);
    auto status = state_->add_status.find(text);
    if (status != state_->add_status.end() && status->second != pdh::kSuccess) return status->second;
    // The handle is the index in `counters_`, so counters are only ever appended. A path added
    // twice gets two handles that draw from the same script, each taking its own sample in a
    // collection.
    counter = counters_.size();
    counters_.push_back({text, {}});
    return pdh::kSuccess;
  }

  PdhStatus collect_query_data() override {
    state_->calls.push_back("collect");
    if (!state_->collect_statuses.empty()) {
      PdhStatus status = state_->collect_statuses.front();
      state_->collect_statuses.pop_front();
      // Returns before the scripts move, so a failed collection loses no sample and the counters
      // keep their current ones.
      if (status != pdh::kSuccess) return status;
    }
    for (auto& counter : counters_) {
      auto& script = state_->scripts[counter.path];
      if (script.empty()) continue;
      counter.current = script.front();
      // The last sample stays in the script and repeats: with 10 and 20 queued, three collections
      // give 10, 20 and 20.
      if (script.size() > 1) script.pop_front();
    }
    return pdh::kSuccess;
  }

  PdhStatus get_raw_counter_value(PdhCounter handle, PdhRawCounter& value) override {
    if (handle >= counters_.size()) return pdh::kInvalidHandle;
    const auto& counter = counters_[handle];
    state_->calls.push_back("raw " + counter.path);
    if (counter.current.raw_status != pdh::kSuccess) return counter.current.raw_status;
    value = counter.current.raw;
    return pdh::kSuccess;
  }

  PdhStatus get_formatted_counter_value(PdhCounter handle, std::uint32_t format, PdhFormattedValue& value) override {
    if (handle >= counters_.size()) return pdh::kInvalidHandle;
    const auto& counter = counters_[handle];
    // The format is only logged; the value comes back as scripted, so the test must supply it in
    // the form the caller asks for.
    state_->calls.push_back(fmt::format("formatted {} {:#x}", counter.path, format));
    if (counter.current.formatted_status != pdh::kSuccess) return counter.current.formatted_status;
    value = counter.current.formatted;
    return pdh::kSuccess;
  }

  PdhStatus get_formatted_counter_array(PdhCounter handle, std::uint32_t format, std::uint32_t& item_count,
                                        std::span<PdhArrayItem> items) override {
    if (handle >= counters_.size()) return pdh::kInvalidHandle;
    const auto& counter = counters_[handle];
    const auto& sample = counter.current;
    state_->calls.push_back(fmt::format("array {} {:#x} {}", counter.path, format, items.empty() ? "size" : "fill"));
    // The sizing call: the count is written even when a scripted status replaces the usual answer,
    // which is kMoreData if there are items and success if there are none.
    if (items.empty()) {
      item_count = static_cast<std::uint32_t>(sample.items.size());
      if (sample.array_size_status) return *sample.array_size_status;
      return sample.items.empty() ? pdh::kSuccess : pdh::kMoreData;
    }
    if (sample.array_fill_status != pdh::kSuccess) return sample.array_fill_status;
    // Three items for a buffer of two give a count of 3 and kMoreData, with nothing copied, so the
    // caller can enlarge the buffer and ask again.
    if (sample.items.size() > items.size()) {
      item_count = static_cast<std::uint32_t>(sample.items.size());
      return pdh::kMoreData;
    }
    for (std::size_t i = 0; i < sample.items.size(); ++i) items[i] = sample.items[i];
    item_count = static_cast<std::uint32_t>(sample.items.size());
    return pdh::kSuccess;
  }

 private:
  struct Counter {
    std::string path;
    // Holds the defaults of ScriptedCounterSample until a collection finds a script for the path.
    ScriptedCounterSample current;
  };
  std::shared_ptr<State> state_;
  std::vector<Counter> counters_;
};

ScriptedPdh::ScriptedPdh() : state_(std::make_shared<State>()) {}

PdhStatus ScriptedPdh::open_query(std::unique_ptr<PdhQuery>& query) {
  state_->calls.push_back("open");
  if (state_->open_status != pdh::kSuccess) return state_->open_status;
  query = std::make_unique<Query>(state_);
  return pdh::kSuccess;
}

// Stays in force for every later open until it is set to success again, unlike fail_next_collect,
// whose status serves one collection.
void ScriptedPdh::fail_open(PdhStatus status) { state_->open_status = status; }
void ScriptedPdh::fail_add(const std::string& path, PdhStatus status) { state_->add_status[path] = status; }
void ScriptedPdh::fail_next_collect(PdhStatus status) { state_->collect_statuses.push_back(status); }
void ScriptedPdh::sample(const std::string& path, ScriptedCounterSample sample) {
  state_->scripts[path].push_back(std::move(sample));
}
const std::vector<std::string>& ScriptedPdh::calls() const { return state_->calls; }
int ScriptedPdh::open_queries() const { return state_->open_queries; }

}  // namespace brivane_platform::testing
