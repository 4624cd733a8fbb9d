// The recorder path that Claude Code runs at every status change: read the status input,
// keep its rate limits in the usage file (one write and one rename), pass the input on.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/src/companion/claude_code/status_line_recorder.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace {

// A status input of the size and shape Claude Code gives, with a non-ASCII path to pass on.
constexpr std::string_view kStatusInput = R"({
  "hook_event_name": "Status",
  "session_id": "3f2a9c1e-7b4d-4e8a-9f61-2c5d8e0b7a13",
  "transcript_path": "/home/rené/.claude/projects/-home-rené-work-brivane/3f2a9c1e-7b4d-4e8a-9f61-2c5d8e0b7a13.jsonl",
  "cwd": "/home/rené/work/brivane",
  "model": {"id": "claude-opus-4-1-20250805", "display_name": "Opus 4.1"},
  "workspace": {"current_dir": "/home/rené/work/brivane", "project_dir": "/home/rené/work/brivane"},
  "version": "1.0.88",
  "output_style": {"name": "default"},
  "cost": {"total_cost_usd": 1.2345, "total_duration_ms": 845123, "total_api_duration_ms": 234567,
           "total_lines_added": 412, "total_lines_removed": 87},
  "exceeds_200k_tokens": false,
  "rate_limits": {
    "five_hour": {"used_percentage": 37.5, "resets_at": 1767300000},
    "seven_day": {"used_percentage": 12.25, "resets_at": 1767800000},
    "spend_limit": {"used_percentage": 8.0, "resets_at": 1769900000, "used_usd": 4.0, "limit_usd": 50.0,
                    "period": "monthly"}
  }
})";

void BM_RecordStatusLineInput(benchmark::State& state) {
  brivane_platform::testing::TempDir dir;
  std::filesystem::create_directory(dir / ".claude");
  brivane_platform::testing::ScopedEnv config_dir("CLAUDE_CONFIG_DIR", (dir / ".claude").string());
  const bool pass_on = state.range(0) != 0;
  for (auto _ : state) {
    auto output = brivane_core::companion::claude_code::record_status_line_input(kStatusInput, pass_on);
    benchmark::DoNotOptimize(output);
  }
}
BENCHMARK(BM_RecordStatusLineInput)->Arg(0)->Arg(1)->ArgName("pass_on")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
