// brivane-readings: takes this computer's readings the way a companion session does — the
// reading set-up first, then one sampling of each kind — and prints them as JSON lines, so
// the readings can be looked at without an account or a link.
//
//   brivane-readings [--passes N] [kind ...]
//
// The first line is the availability of every kind (the map a hello carries); then one
// line per pass: {"cpu.load": ..., ...} with each sampled kind's value, and a line on the
// standard error stream for each kind that gave an error or nothing yet. Log lines of the
// set-up go to the standard error stream too.
#include <boost/asio/awaitable.hpp>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/log-file/src/log.h"
#include "core/log-file/src/log_line.h"
#include "core/src/companion/readings/reading_kind.h"
#include "core/src/companion/readings/reading_setup.h"
#include "core/src/companion/readings/reading_sources.h"
#include "core/src/json/value.h"
#include "core/src/json/writer.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/runtime.h"
#include "core/src/sensors/sensors_client.h"

namespace {

namespace asio = boost::asio;
namespace readings = brivane_core::companion::readings;
namespace json = brivane_core::json;

class StandardErrorLogger final : public brivane_log::Logger {
 public:
  void log(const brivane_log::Record& record) override {
    std::string line =
        brivane_log::format_log_line(std::chrono::system_clock::now(), record.level, record.target, record.message);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
};

struct Arguments {
  int passes = 1;
  std::vector<readings::ReadingKind> kinds;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--passes" && i + 1 < argc) {
      std::string_view number = argv[++i];
      auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), arguments.passes);
      if (error != std::errc() || end != number.data() + number.size() || arguments.passes < 1) return std::nullopt;
    } else if (auto kind = readings::ReadingKind::parse(argument)) {
      arguments.kinds.push_back(*kind);
    } else {
      return std::nullopt;
    }
  }
  if (arguments.kinds.empty()) {
    for (auto kind : readings::ReadingKind::all()) arguments.kinds.push_back(kind);
  }
  return arguments;
}

asio::awaitable<void> take_readings(brivane_core::runtime::Runtime& runtime, Arguments arguments) {
  auto clock = brivane_core::runtime::system_clock();
  readings::ReadingContext context{readings::system_reading_platform(), brivane_core::sensors::system_sensors_client(),
                                   clock, runtime.blocking_executor()};
  auto setting_up = readings::set_up_readings(std::move(context));
  readings::ReadingSources sources = co_await std::move(setting_up);

  json::Object availability;
  for (auto kind : readings::ReadingKind::all()) {
    availability[kind.id()] = readings::availability_word(sources.availability(kind));
  }
  std::cout << json::write_compact(availability) << std::endl;

  for (int pass = 0; pass < arguments.passes; ++pass) {
    if (pass > 0) co_await clock->sleep_for(std::chrono::seconds(1));
    json::Object values;
    for (auto kind : arguments.kinds) {
      auto sampling = sources.sample(kind);
      auto result = co_await std::move(sampling);
      switch (result.kind()) {
        case readings::SampleResult::Kind::Value: values[kind.id()] = result.value(); break;
        case readings::SampleResult::Kind::NothingYet: std::cerr << kind.id() << ": nothing yet\n"; break;
        case readings::SampleResult::Kind::Error: std::cerr << kind.id() << ": " << result.error_text() << "\n"; break;
      }
    }
    std::cout << json::write_compact(values) << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::cerr << "Usage: brivane-readings [--passes N] [kind ...]\n";
    return 1;
  }
  brivane_log::set_logger(std::make_shared<brivane_log::CompanionFilter>(std::make_shared<StandardErrorLogger>()));
  brivane_log::set_max_level(brivane_log::Level::Info);

  brivane_core::runtime::Runtime runtime({.worker_threads = 2, .blocking_threads = 2});
  runtime.block_on(take_readings(runtime, std::move(*arguments)));
  return 0;
}
