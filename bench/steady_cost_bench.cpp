// brivane_steady_cost_bench: what taking the readings every second costs a real process, as
// the companion takes them while it is linked: the reading set-up, then a pass over the kinds
// every second on the real runtime with real timers, in a process of its own, whose CPU time
// the kernel counts (getrusage) after a warm-up and again at the end.
//
//   brivane_steady_cost_bench [--seconds 30] [--warm-up 5] [--runs 3]
//
// Scenarios, each run --runs times (the median is printed):
//   all                every kind
//   available          the kinds this machine has
//   uptime             "uptime" alone
//   media.now_playing  with one playing test player on a private session bus
//   floor              the same files read at the same pace with plain system calls: every
//                      kernel file that the "all" process holds open, read with pread once a
//                      second (a folder listed again), and the file-system query of the root
// The first four run without a session bus unless the scenario brings its own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log-file/src/log.h"
#include "core/src/companion/readings/reading_kind.h"
#include "core/src/companion/readings/reading_setup.h"
#include "core/src/companion/readings/reading_sources.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/runtime.h"
#include "core/src/sensors/sensors_client.h"
#include "platform/testing/test_process.h"

namespace {

namespace asio = boost::asio;
namespace readings = brivane_core::companion::readings;
using Clock = std::chrono::steady_clock;

// User plus system time of the whole process, with every thread counted, so work done on a
// runtime's worker and blocking threads is included. Child processes are not. The value is a
// running total, so callers subtract two readings: 1 s and 250000 us of user time with no system
// time gives 1250 ms.
double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // strtol starts after the six characters of the label, skips the blanks and stops at the unit,
    // so "VmRSS:   5120 kB" gives 5120. If there is no such line the result is 0.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// The kernel files this process holds open: what a pass reads again each second.
std::vector<std::string> held_kernel_files() {
  std::vector<std::string> files;
  // Each entry is a link whose target is the path that the descriptor was opened on. A file opened
  // twice is listed twice, so the floor reads it twice as well.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    // A descriptor can be closed between the listing and the reading of its link; it is left out,
    // without an exception.
    if (error) continue;
    const auto text = target.string();
    if (text.rfind("/proc/", 0) == 0 || text.rfind("/sys/", 0) == 0) files.push_back(text);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What the measured process learns about itself. The CPU time is the total over the measured
// passes, not yet per pass, and the held files stay empty unless readings_paced fills them.
struct Measure {
  int passes = 0;
  double cpu_ms = 0;
  long rss_start_kib = 0;
  long rss_end_kib = 0;
  std::vector<std::string> held;
};

// Runs `pass` once a second: `warm_up` passes unmeasured, then `seconds` measured ones.
template <typename Pass>
Measure paced(int warm_up, int seconds, Pass pass) {
  Measure measure;
  double cpu_start = 0;
  const auto start = Clock::now();
  for (int n = 0; n < warm_up + seconds; ++n) {
    // The first reading comes before the wait for the first measured pass, so each measured pass
    // is counted with the wait before it. With a warm-up of 5 and 30 seconds, n runs from 0 to 34,
    // the reading is taken at n = 5 and 30 passes follow.
    if (n == warm_up) {
      cpu_start = cpu_ms();
      measure.rss_start_kib = rss_kib();
    }
    // The deadlines are counted from the start and not from the end of the previous pass, so the
    // length of a pass does not add up to a drift. After a pass longer than a second the next one
    // begins at once.
    std::this_thread::sleep_until(start + std::chrono::seconds(n));
    pass();
  }
  measure.cpu_ms = cpu_ms() - cpu_start;
  measure.rss_end_kib = rss_kib();
  measure.passes = seconds;
  return measure;
}

// The same pacing as paced(), written as a coroutine so that the waits and the samplings suspend
// on the runtime instead of blocking a thread. The runtime is held by reference and must outlive
// the task; block_on in run_child sees to that.
asio::awaitable<Measure> readings_paced(brivane_core::runtime::Runtime& runtime, std::string scenario, int warm_up,
                                        int seconds) {
  auto clock = brivane_core::runtime::system_clock();
  readings::ReadingContext context{readings::system_reading_platform(), brivane_core::sensors::system_sensors_client(),
                                   clock, runtime.blocking_executor()};
  auto setting_up = readings::set_up_readings(std::move(context));
  readings::ReadingSources sources = co_await std::move(setting_up);

  std::vector<readings::ReadingKind> kinds;
  for (auto kind : readings::ReadingKind::all()) {
    // Any scenario other than "all" and "available" is taken as the id of a single kind. A name
    // that matches no kind leaves the list empty, and the loop then measures the waits alone.
    const bool wanted = scenario == "all" ||
                        (scenario == "available" && sources.availability(kind) == readings::Availability::Available) ||
                        kind.id() == scenario;
    if (wanted) kinds.push_back(kind);
  }

  Measure measure;
  double cpu_start = 0;
  const auto start = clock->now();
  for (int n = 0; n < warm_up + seconds; ++n) {
    if (n == warm_up) {
      cpu_start = cpu_ms();
      measure.rss_start_kib = rss_kib();
    }
    co_await clock->sleep_until(start + std::chrono::seconds(n));
    for (auto kind : kinds) {
      // The kinds are sampled one after another, each awaited before the next starts, so a pass
      // never has two samplings under way.
      auto sampling = sources.sample(kind);
      (void)co_await std::move(sampling);
    }
  }
  measure.cpu_ms = cpu_ms() - cpu_start;
  measure.rss_end_kib = rss_kib();
  measure.passes = seconds;
  // Taken while the sources are still alive, since the files they keep open would be gone from the
  // list after their destruction, and after the last CPU reading, so that the listing is not
  // measured.
  measure.held = held_kernel_files();
  co_return measure;
}

// The lower bound the other scenarios are compared with. The files are opened once, before the
// pacing starts, so a pass pays for reading and not for opening.
Measure floor_paced(const std::vector<std::string>& files, int warm_up, int seconds) {
  std::vector<int> descriptors, folders;
  for (const auto& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A path that can't be opened is left out of the floor, such as one under the /proc folder of
    // a process that has ended.
    if (fd < 0) continue;
    struct stat info {};
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    (folder ? folders : descriptors).push_back(fd);
  }
  std::array<char, 64 * 1024> buffer{};
  auto measure = paced(warm_up, seconds, [&] {
    for (const int fd : descriptors) {
      // Reading at offset 0 makes the kernel produce the contents anew and leaves the file
      // position alone, so no seek is needed. One call takes at most the 64 KiB of the buffer. A
      // failure is reported and the pass goes on.
      if (::pread(fd, buffer.data(), buffer.size(), 0) < 0) std::perror("pread");
    }
    for (const int fd : folders) {
      ::lseek(fd, 0, SEEK_SET);
      // The folder has to be rewound first: its position stays at the end after a listing, and the
      // next pass would get 0 entries at once. The loop ends on 0 (end of the folder) and on an
      // error.
      while (::syscall(SYS_getdents64, fd, buffer.data(), buffer.size()) > 0) {
      }
    }
    struct statfs root {};
    ::statfs("/", &root);
  });
  for (const int fd : descriptors) ::close(fd);
  for (const int fd : folders) ::close(fd);
  return measure;
}

// The child: one scenario, one JSON line on standard output.
int run_child(const std::string& scenario, int warm_up, int seconds, const std::string& files_list) {
  brivane_log::set_max_level(brivane_log::Level::Error);
  Measure measure;
  if (scenario == "floor") {
    std::vector<std::string> files;
    std::ifstream list(files_list);
    for (std::string line; std::getline(list, line);) files.push_back(line);
    measure = floor_paced(files, warm_up, seconds);
  } else {
    brivane_core::runtime::Runtime runtime({.worker_threads = 2, .blocking_threads = 2});
    measure = runtime.block_on(readings_paced(runtime, scenario, warm_up, seconds));
  }
  // The first line holds the CPU per pass, the two memory figures and the number of held files;
  // that many paths follow, one to a line. run_scenario reads them in this order, so both must
  // change together. A total of 6 ms over 30 passes is printed as 0.2000.
  std::printf("%.4f %ld %ld %zu\n", measure.cpu_ms / measure.passes, measure.rss_start_kib, measure.rss_end_kib,
              measure.held.size());
  for (const auto& file : measure.held) std::printf("%s\n", file.c_str());
  std::fflush(stdout);
  return 0;
}

struct Figure {
  double cpu_ms_per_pass = 0;
  long rss_start_kib = 0;
  long rss_end_kib = 0;
};

// Starts this program again as a child for one scenario and reads back its figures, so that each
// measurement has a fresh process. Gives nothing if the first line doesn't come in time; the held
// files are appended only if the caller passes a list.
std::optional<Figure> run_scenario(const std::string& scenario, int warm_up, int seconds, const std::string& files_list,
                                   const brivane_platform::testing::TestProcess::Environment& environment,
                                   std::vector<std::string>* held) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  brivane_platform::testing::TestProcess child(
      {self, "--child", scenario, std::to_string(warm_up), std::to_string(seconds), files_list}, environment);
  // The child prints nothing until its last pass is over, so the limit covers the whole run plus a
  // minute for start and set-up: 5 + 30 + 60 = 95 s by default.
  const auto limit = std::chrono::seconds(warm_up + seconds + 60);
  auto line = child.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  if (!line) return std::nullopt;
  Figure figure;
  std::size_t held_count = 0;
  std::istringstream in(*line);
  in >> figure.cpu_ms_per_pass >> figure.rss_start_kib >> figure.rss_end_kib >> held_count;
  for (std::size_t i = 0; i < held_count; ++i) {
    auto file = child.read_line();
    // A list cut short keeps the figures already read and the paths received so far.
    if (!file) break;
    if (held != nullptr) held->push_back(*file);
  }
  return figure;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // For an even number of values this is the upper of the two middle ones: of 1, 2, 3 and 4 it
  // gives 3.
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The child's form has fixed places: scenario, warm-up, seconds and list file, in the order in
  // which run_scenario passes them. It must be told apart before the options are read.
  if (argc == 6 && std::string_view(argv[1]) == "--child") {
    return run_child(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  }
  int seconds = 30, warm_up = 5, runs = 3;
  // Options are read in pairs of name and value. An unknown name is skipped together with its
  // value, and a last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (option == "--seconds")
      seconds = value;
    else if (option == "--warm-up")
      warm_up = value;
    else if (option == "--runs")
      runs = value;
  }

  // Without a session bus unless the scenario brings its own.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // NOLINT(concurrency-mt-unsafe): no thread runs yet
  // The process id in the name keeps two benchmarks running at the same time from overwriting each
  // other's list.
  const auto files_list =
      (std::filesystem::temp_directory_path() / ("brivane-steady-cost-" + std::to_string(::getpid()) + ".files"))
          .string();

  // "all" must come before "floor", which reads the list of files that "all" has just left in the
  // same run.
  const std::vector<std::string> scenarios = {"all", "floor", "available", "uptime", "media.now_playing"};
  std::map<std::string, std::vector<Figure>> figures;
  for (int run = 0; run < runs; ++run) {
    for (const auto& scenario : scenarios) {
      brivane_platform::testing::TestProcess::Environment environment;
      // Declared before the player so that it is destroyed after it: the bus outlives its client.
      // Both are made anew for each run.
      std::optional<brivane_platform::testing::PrivateSessionBus> bus;
      std::optional<brivane_platform::testing::TestProcess> player;
      if (scenario == "media.now_playing") {
        bus.emplace();
        environment = bus->environment();
        player.emplace(std::vector<std::string>{BRIVANE_MPRIS_TEST_PLAYER, "--name", "bench", "--status", "Playing",
                                                "--title", "Steady", "--artist", "Bench", "--length-us", "200000000",
                                                "--position-us", "42000000"},
                       environment);
        // Waits for the player's first line before the measured process is started.
        if (!player->read_line()) {
          std::cerr << "the test player did not start\n";
          return 1;
        }
      }
      std::vector<std::string> held;
      auto figure =
          run_scenario(scenario, warm_up, seconds, files_list, environment, scenario == "all" ? &held : nullptr);
      if (!figure) {
        std::cerr << scenario << ": the measured process gave no figures\n";
        return 1;
      }
      if (scenario == "all") {
        // The stream closes at the end of this block, so the list is complete on disk before the
        // floor's child opens it.
        std::ofstream list(files_list);
        for (const auto& file : held) list << file << "\n";
      }
      figures[scenario].push_back(*figure);
      std::fprintf(stderr, "run %d %-18s %.4f ms CPU per pass, RSS %ld -> %ld KiB\n", run + 1, scenario.c_str(),
                   figure->cpu_ms_per_pass, figure->rss_start_kib, figure->rss_end_kib);
    }
  }
  std::filesystem::remove(files_list);

  std::printf("%-18s %14s %12s %12s\n", "scenario", "ms CPU/pass", "x floor", "RSS end KiB");
  std::vector<double> floor_values;
  for (const auto& f : figures["floor"]) floor_values.push_back(f.cpu_ms_per_pass);
  const double floor = median(floor_values);
  for (const auto& scenario : scenarios) {
    // The medians of CPU and memory are taken separately and may come from different runs. The
    // ratio divides two medians, so 0.9 ms against a floor of 0.3 ms shows as 3.00; without a
    // floor figure it shows as 0.
    std::vector<double> cpu, rss;
    for (const auto& f : figures[scenario]) {
      cpu.push_back(f.cpu_ms_per_pass);
      rss.push_back(static_cast<double>(f.rss_end_kib));
    }
    std::printf("%-18s %14.4f %12.2f %12.0f\n", scenario.c_str(), median(cpu), floor > 0 ? median(cpu) / floor : 0.0,
                median(rss));
  }
  return 0;
}
