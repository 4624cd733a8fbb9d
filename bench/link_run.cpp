// brivane_link_run: a real companion run against the in-process stand-in, measured.
//
//   brivane_link_run [--seconds N]   (60 by default)
//
// Signs an account in at the stand-in, then runs two phases of N seconds each on this
// machine's own facilities (the Linux backends, the real clock, TLS over loopback):
//   1. readings alone: the session's set-up, then every kind sampled once a second, as the
//      link's schedule would, without a link;
//   2. the companion run: registration, the WebSocket link, a demand of all 19 kinds every
//      1000 ms, readings messages as the service receives them.
// It prints, for the second phase, the number of readings messages, the readings each kind
// gave and the messages that lacked a kind that is sent every time, how late each message
// arrived after its slot (one second after the previous one), and for both phases
// the process's CPU time (the stand-in's own thread left out) and resident memory at the
// start and end. The link's own cost is the difference of the two phases' CPU.
#include <boost/asio/awaitable.hpp>

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/log-file/src/log.h"
#include "core/src/auth/session.h"
#include "core/src/client/client.h"
#include "core/src/client/companion_runs.h"
#include "core/src/companion/readings/reading_kind.h"
#include "core/src/companion/readings/reading_setup.h"
#include "core/src/json/value.h"
#include "core/src/runtime/runtime.h"
#include "core/src/sensors/sensors_client.h"
#include "platform/testing/scripted_data_protection.h"
#include "platform/testing/temp_dir.h"
#include "tools/standin/standin.h"

namespace {

namespace asio = boost::asio;
namespace readings = brivane_core::companion::readings;
namespace json = brivane_core::json;
using Clock = std::chrono::steady_clock;
using readings::ReadingKind;

// CPU seconds of this process, without the stand-in's thread (the service is not ours).
double own_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double total =
      usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const std::string base = fmt::format("/proc/self/task/{}/", entry->d_name);
      std::ifstream comm(base + "comm");
      std::string name;
      std::getline(comm, name);
      if (name != "brivane-standin") continue;
      std::ifstream schedstat(base + "schedstat");
      double on_cpu_ns = 0;
      schedstat >> on_cpu_ns;
      total -= on_cpu_ns / 1e9;
    }
    closedir(tasks);
  }
  return total;
}

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

readings::ReadingContext system_context(brivane_core::runtime::Runtime& runtime) {
  return readings::ReadingContext{readings::system_reading_platform(), brivane_core::sensors::system_sensors_client(),
                                  brivane_core::runtime::system_clock(), runtime.blocking_executor()};
}

struct Phase {
  double cpu = 0;
  long rss_start = 0, rss_end = 0;
};

// Readings alone: every kind that is available sampled once a second.
asio::awaitable<Phase> readings_alone(brivane_core::runtime::Runtime& runtime, int seconds) {
  auto clock = brivane_core::runtime::system_clock();
  auto setting_up = readings::set_up_readings(system_context(runtime));
  readings::ReadingSources sources = co_await std::move(setting_up);
  std::vector<ReadingKind> kinds;
  for (auto kind : ReadingKind::all()) {
    if (sources.availability(kind) == readings::Availability::Available) kinds.push_back(kind);
  }
  // One pass first, so that both phases start with their counters primed.
  for (auto kind : kinds) co_await sources.sample(kind);
  Phase phase;
  phase.rss_start = resident_kib();
  const double cpu_start = own_cpu_seconds();
  auto slot = clock->now();
  for (int i = 0; i < seconds; ++i) {
    slot += std::chrono::seconds(1);
    co_await clock->sleep_until(slot);
    for (auto kind : kinds) co_await sources.sample(kind);
  }
  phase.cpu = own_cpu_seconds() - cpu_start;
  phase.rss_end = resident_kib();
  co_return phase;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--seconds" && i + 1 < argc) {
      const std::string_view number = argv[++i];
      auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
      if (error != std::errc() || seconds < 5) return 2;
    } else {
      fmt::print(stderr, "usage: brivane_link_run [--seconds N]\n");
      return 2;
    }
  }
  brivane_log::set_logging_off();

  brivane_core::runtime::Runtime runtime({.worker_threads = 2, .blocking_threads = 2});
  brivane_standin::StandIn standin;
  brivane_platform::testing::TempDir dir;

  brivane_core::client::ClientConfig config{
      .mothership_url = standin.url(),
      .auth_hub_url = standin.url(),
      .app_server_url = standin.url(),
      .store_url = standin.url(),
      .companion_url = standin.url(),
      .state_directory = (dir / "state").string(),
      .secure_store_service = "brivane-bench",
      .user_agent = "BRIVANE/0.1.2 (Companion; linux; x86_64)",
      .client_name = "BRIVANE Companion",
      .device_info = "bench",
      .current_account_key = "current_account",
      .mqtt_client_id_prefix = "companion",
      .host_locale = "en-US",
      .sign_in_client_id = "companion",
  };
  auto made = brivane_core::client::Client::create(
      config, runtime.executor(),
      brivane_core::client::ClientOptions{nullptr, standin.ca_pem(),
                                          std::make_shared<brivane_platform::testing::ScriptedDataProtection>()});
  if (!made) {
    fmt::print(stderr, "the client cannot be built: {}\n", made.error().to_string());
    return 1;
  }
  auto client = *made;
  auto tokens = standin.mothership().sign_in("42");
  (void)client->database()->set("auth.installMarker.v1", "1");
  (void)client->database()->set("current_account", "42");
  runtime.block_on(client->secure_store()->write(brivane_core::auth::access_token_key("42"), tokens.access_token));
  runtime.block_on(client->secure_store()->write(brivane_core::auth::refresh_token_key("42"), tokens.refresh_token));
  runtime.block_on(client->account()->open());

  fmt::print("readings alone for {} s ...\n", seconds);
  std::fflush(stdout);
  const Phase alone = runtime.block_on(readings_alone(runtime, seconds));

  std::string entries;
  for (auto kind : ReadingKind::all()) {
    if (!entries.empty()) entries += ",";
    entries += fmt::format(R"({{"id":"{}","every_ms":1000}})", kind.id());
  }
  auto& links = standin.companion().links();
  links.set_standing_demand(fmt::format(R"({{"type":"demand","revision":1,"readings":[{}]}})", entries));
  fmt::print("the companion run for {} s ...\n", seconds);
  std::fflush(stdout);
  auto stream = brivane_core::client::start_companion_run(
      *client, brivane_core::companion::CompanionRunRequest{"0.1.2", system_context(runtime)});
  if (!links.wait_for_type("readings", 2, std::chrono::seconds(30))) {
    fmt::print(stderr, "no readings came\n");
    return 1;
  }
  Phase linked;
  linked.rss_start = resident_kib();
  const double cpu_start = own_cpu_seconds();
  const std::size_t before = links.messages_of_type("readings").size();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  linked.cpu = own_cpu_seconds() - cpu_start;
  linked.rss_end = resident_kib();
  const auto messages = links.messages_of_type("readings");
  { auto closing = std::move(stream); }

  // From the second message on (the first one primes the counters and sets the slots).
  std::vector<brivane_standin::LinkMessage> measured(messages.begin() + 1, messages.end());
  const auto first = messages[1].arrived;
  std::map<std::string, int> per_kind;
  int lacking = 0;
  // A message's slot is one second after the previous message left (the spacing rule); its
  // lateness is how much later it arrived. The drift is against a fixed grid of seconds from
  // the first measured message: the slots move on by each pass's own time.
  double worst_ms = 0, total_ms = 0, drift_ms = 0;
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const auto previous = i == 0 ? messages[0].arrived : measured[i - 1].arrived;
    const double late =
        std::chrono::duration<double, std::milli>(measured[i].arrived - previous - std::chrono::seconds(1)).count();
    worst_ms = std::max(worst_ms, std::abs(late));
    total_ms += std::abs(late);
    drift_ms = std::chrono::duration<double, std::milli>(measured[i].arrived - first - std::chrono::seconds(i)).count();
    auto value = json::parse_value(measured[i].data);
    if (!value) continue;
    const auto& sent = value->as_object().at("readings").as_object();
    for (const auto& member : sent) ++per_kind[std::string(member.key())];
  }
  // Kinds sent every time must be in every message once they were in one.
  for (const auto& [kind, count] : per_kind) {
    auto parsed = ReadingKind::parse(kind);
    const bool on_change =
        parsed && (parsed->value() == ReadingKind::Battery || parsed->value() == ReadingKind::Uptime ||
                   parsed->value() == ReadingKind::MediaNowPlaying || parsed->value() == ReadingKind::PresenceMic ||
                   parsed->value() == ReadingKind::PresenceCamera || parsed->value() == ReadingKind::PresenceIdle ||
                   parsed->value() == ReadingKind::AiClaudeUsage || parsed->value() == ReadingKind::AiCodexUsage);
    if (!on_change) lacking += static_cast<int>(measured.size()) - count;
  }

  fmt::print("readings messages: {} in {} s (after the first; {} before the measured window)\n", measured.size(),
             seconds, before);
  for (const auto& [kind, count] : per_kind) fmt::print("  {:<18} {}\n", kind, count);
  fmt::print("messages lacking a kind that is sent every time: {}\n", lacking);
  fmt::print("lateness against each message's slot: worst {:.1f} ms, mean {:.2f} ms\n", worst_ms,
             measured.empty() ? 0.0 : total_ms / measured.size());
  fmt::print("drift against a fixed 1 s grid after {} messages: {:.1f} ms\n", measured.size(), drift_ms);
  fmt::print("CPU, readings alone: {:.3f} s in {} s ({:.3f} % of one core)\n", alone.cpu, seconds,
             100.0 * alone.cpu / seconds);
  fmt::print("CPU, companion run:  {:.3f} s in {} s ({:.3f} % of one core)\n", linked.cpu, seconds,
             100.0 * linked.cpu / seconds);
  fmt::print("the link's own CPU:  {:.3f} s ({:.4f} % of one core)\n", linked.cpu - alone.cpu,
             100.0 * (linked.cpu - alone.cpu) / seconds);
  fmt::print("resident memory, readings alone: {} KiB -> {} KiB\n", alone.rss_start, alone.rss_end);
  fmt::print("resident memory, companion run:  {} KiB -> {} KiB\n", linked.rss_start, linked.rss_end);
  return 0;
}
