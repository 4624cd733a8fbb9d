#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/ascii.h"
#include "platform/linux/kernel_files.h"
#include "platform/linux/linux_presence_sources.h"
#include "platform/unique_fd.h"
#include "platform/utf16.h"

namespace brivane_platform::linux_backend {
namespace {

constexpr std::string_view kStorePath =
    "software\\microsoft\\windows\\currentversion\\capabilityaccessmanager\\consentstore\\";
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;  // 100 ns units since 1601

// Registry names compare without regard to ASCII case.
std::string lower(std::string_view text) { return ascii_lower(text); }

enum class Device { Microphone, Webcam };
constexpr std::size_t kDevices = 2;

// A device path below /dev: "snd/pcmC<card>D<device>c" (a sound card's capture stream) or
// "video<n>".
bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool is_capture_name(Device device, std::string_view relative) {
  if (device == Device::Webcam) return relative.starts_with("video") && digits(relative.substr(5));
  if (!relative.starts_with("snd/pcmC") || !relative.ends_with('c')) return false;
  std::string_view numbers = relative.substr(8, relative.size() - 9);
  std::size_t d = numbers.find('D');
  return d != std::string_view::npos && digits(numbers.substr(0, d)) && digits(numbers.substr(d + 1));
}

// The device a descriptor's target is, if it is a capture device. Descriptors name the
// device by its path under /dev, whatever root the backend reads.
std::optional<Device> capture_device(std::string_view target, std::string_view dev_prefix) {
  std::string_view relative;
  if (target.starts_with(dev_prefix)) {
    relative = target.substr(dev_prefix.size());
  } else if (target.starts_with("/dev/")) {
    relative = target.substr(5);
  } else {
    return std::nullopt;
  }
  if (is_capture_name(Device::Microphone, relative)) return Device::Microphone;
  if (is_capture_name(Device::Webcam, relative)) return Device::Webcam;
  return std::nullopt;
}

// Whether a device folder (/dev/snd for microphones, /dev for cameras) lists such a device;
// without one there are no records, as in a consent store that never saw the device used.
// Listing /dev is costly, so the answer is kept while the folder is unchanged: adding or
// removing an entry changes its modification and change times. A folder changed in the last
// seconds is listed again, as a second change within its clock's granularity could keep
// those times.
class DeviceFolder {
 public:
  DeviceFolder(std::filesystem::path folder, Device device, std::string prefix)
      : folder_(std::move(folder)), device_(device), prefix_(std::move(prefix)) {}

  bool has_device() {
    struct stat status {};
    if (::stat(folder_.c_str(), &status) != 0) {
      known_.reset();
      return false;
    }
    const Stamp stamp{status.st_dev,          status.st_ino,         status.st_size,        status.st_mtim.tv_sec,
                      status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
    if (known_ && *known_ == stamp) return has_;
    has_ = list();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    constexpr time_t kSettled = 2;
    if (now.tv_sec - status.st_mtim.tv_sec >= kSettled) {
      known_ = stamp;
    } else {
      known_.reset();
    }
    return has_;
  }

 private:
  struct Stamp {
    dev_t device;
    ino_t inode;
    off_t size;
    time_t mtime;
    long mtime_ns;
    time_t ctime;
    long ctime_ns;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };

  bool list() const {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder_, error);
    if (error) return false;
    for (const auto& entry : entries) {
      if (is_capture_name(device_, prefix_ + entry.path().filename().string())) return true;
    }
    return false;
  }

  std::filesystem::path folder_;
  Device device_;
  std::string prefix_;  // the folder's path below /dev
  std::optional<Stamp> known_;
  bool has_ = false;
};

std::optional<std::string> link_target(int folder, const char* name) {
  char buffer[4096];
  ssize_t length = ::readlinkat(folder, name, buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

// When the process started, as a file time (never 0).
std::uint64_t start_file_time(const std::filesystem::path& process, std::optional<std::uint64_t> boot_seconds) {
  auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
  std::uint64_t fallback = kFileTimeOf1970 + static_cast<std::uint64_t>(now) * 10;
  auto stat = read_attribute(process / "stat");
  if (!stat || !boot_seconds) return fallback;
  // The fields after the command's closing parenthesis start with the state (field 3);
  // the start time in clock ticks since boot is field 22.
  std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return fallback;
  auto fields = fields_of(std::string_view(*stat).substr(close + 1));
  if (fields.size() < 20) return fallback;
  auto ticks = parse_u64(fields[19]);
  long per_second = ::sysconf(_SC_CLK_TCK);
  if (!ticks || per_second <= 0) return fallback;
  std::uint64_t since_1970_100ns =
      *boot_seconds * 10'000'000 + *ticks * (10'000'000 / static_cast<std::uint64_t>(per_second));
  return kFileTimeOf1970 + since_1970_100ns;
}

std::optional<std::uint64_t> boot_seconds(const LinuxRoots& roots) {
  auto text = read_kernel_file(roots.proc / "stat");
  if (!text) return std::nullopt;
  for (std::string_view line : lines_of(*text)) {
    if (line.starts_with("btime ")) return parse_u64(line.substr(6));
  }
  return std::nullopt;
}

// The program records of one device: name (the program's path with "#" for "/") to the start
// of its use.
using Records = std::map<std::u16string, std::uint64_t>;

struct Scan {
  std::array<Records, kDevices> records;  // by Device
};

// One walk over the processes' descriptors finds the users of both devices.
std::expected<Scan, RegistryStatus> scan_processes(const LinuxRoots& roots) {
  DIR* processes = ::opendir(roots.proc.c_str());
  if (processes == nullptr) return std::unexpected(errno == EACCES ? registry::kAccessDenied : registry::kGenFailure);
  const std::string dev_prefix = roots.dev.string() + "/";
  std::optional<std::optional<std::uint64_t>> boot;  // read when a first user is found
  Scan scan;
  while (const dirent* process = ::readdir(processes)) {
    std::string_view pid = process->d_name;
    if (!digits(pid)) continue;
    // Other users' descriptors are not this user's to see; processes may end meanwhile.
    const std::filesystem::path folder = roots.proc / pid;
    UniqueFd folder_descriptor(::open((folder / "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_descriptor) continue;
    DIR* descriptors = ::fdopendir(folder_descriptor.get());
    if (descriptors == nullptr) continue;
    // The folder stream owns the descriptor from here; closedir closes both.
    const int descriptors_folder = folder_descriptor.release();
    std::array<bool, kDevices> holds{};
    while (const dirent* descriptor = ::readdir(descriptors)) {
      if (descriptor->d_name[0] == '.') continue;
      auto target = link_target(descriptors_folder, descriptor->d_name);
      if (!target) continue;
      if (auto device = capture_device(*target, dev_prefix)) holds[static_cast<std::size_t>(*device)] = true;
      if (holds[0] && holds[1]) break;
    }
    ::closedir(descriptors);
    if (!holds[0] && !holds[1]) continue;
    std::string program = link_target(AT_FDCWD, (folder / "exe").c_str()).value_or("");
    if (program.empty()) program = read_attribute(folder / "comm").value_or(std::string(pid));
    std::replace(program.begin(), program.end(), '/', '#');
    if (!boot) boot = boot_seconds(roots);
    std::uint64_t start = start_file_time(folder, *boot);
    for (std::size_t device = 0; device < kDevices; ++device) {
      if (!holds[device]) continue;
      auto [entry, added] = scan.records[device].emplace(utf16_from_utf8(program), start);
      if (!added) entry->second = std::min(entry->second, start);
    }
  }
  ::closedir(processes);
  return scan;
}

// A key of the view: the device's key, its "NonPackaged" key, or one program's record.
class ViewKey final : public RegistryKey {
 public:
  enum class Level { Device, NonPackaged, Record };
  ViewKey(std::shared_ptr<const Records> records, Level level, std::u16string record = {})
      : records(std::move(records)), level(level), record(std::move(record)) {}
  std::shared_ptr<const Records> records;
  Level level;
  std::u16string record;
};

class LinuxConsentStore final : public ConsentStore {
 public:
  LinuxConsentStore(LinuxRoots roots, std::function<std::chrono::steady_clock::time_point()> now)
      : roots_(std::move(roots)),
        now_(std::move(now)),
        folders_{DeviceFolder(roots_.dev / "snd", Device::Microphone, "snd/"),
                 DeviceFolder(roots_.dev, Device::Webcam, "")} {}

  RegistryStatus open_key(const RegistryKey* parent, std::u16string_view subkey,
                          std::unique_ptr<RegistryKey>& key) override {
    std::string name = lower(utf8_from_utf16(subkey));
    if (parent == nullptr) {
      if (!name.starts_with(kStorePath)) return registry::kFileNotFound;
      std::string rest = name.substr(kStorePath.size());
      std::optional<Device> device;
      if (rest == "microphone") device = Device::Microphone;
      if (rest == "webcam") device = Device::Webcam;
      if (!device) return registry::kFileNotFound;
      // The records are read once, when the device's key opens: one walk sees one moment.
      auto records = records_of(*device);
      if (!records) return records.error();
      key = std::make_unique<ViewKey>(std::move(*records), ViewKey::Level::Device);
      return registry::kSuccess;
    }
    const auto& at = static_cast<const ViewKey&>(*parent);
    auto resolved = resolve(at, name, utf8_from_utf16(subkey));
    if (!resolved) return registry::kFileNotFound;
    key = std::make_unique<ViewKey>(std::move(*resolved));
    return registry::kSuccess;
  }

  RegistryStatus enum_key(const RegistryKey& key, std::uint32_t index, std::size_t capacity,
                          std::u16string& name) override {
    const auto& at = static_cast<const ViewKey&>(key);
    std::u16string found;
    if (at.level == ViewKey::Level::Device) {
      if (index > 0) return registry::kNoMoreItems;
      found = u"NonPackaged";
    } else if (at.level == ViewKey::Level::NonPackaged) {
      if (index >= at.records->size()) return registry::kNoMoreItems;
      found = std::next(at.records->begin(), index)->first;
    } else {
      return registry::kNoMoreItems;
    }
    if (found.size() + 1 > capacity) return registry::kMoreData;
    name = std::move(found);
    return registry::kSuccess;
  }

  RegistryStatus get_qword(const RegistryKey& key, std::u16string_view subkey, std::u16string_view value,
                           std::uint64_t& data) override {
    const auto& at = static_cast<const ViewKey&>(key);
    std::string text = utf8_from_utf16(subkey);
    std::optional<ViewKey> target = subkey.empty() ? std::optional<ViewKey>(at) : resolve(at, lower(text), text);
    if (!target || target->level != ViewKey::Level::Record) return registry::kFileNotFound;
    std::string name = lower(utf8_from_utf16(value));
    // The programs found are using the device now: started, not stopped.
    if (name == "lastusedtimestart") {
      data = target->records->at(target->record);
      return registry::kSuccess;
    }
    if (name == "lastusedtimestop") {
      data = 0;
      return registry::kSuccess;
    }
    return registry::kFileNotFound;
  }

 private:
  // A path below a key of the view; registry names compare without regard to case.
  static std::optional<ViewKey> resolve(const ViewKey& at, const std::string& lowered, const std::string& original) {
    if (at.level == ViewKey::Level::Device) {
      if (lowered == "nonpackaged") return ViewKey(at.records, ViewKey::Level::NonPackaged);
      if (lowered.starts_with("nonpackaged\\")) {
        ViewKey programs(at.records, ViewKey::Level::NonPackaged);
        return resolve(programs, lowered.substr(12), original.substr(12));
      }
      return std::nullopt;
    }
    if (at.level == ViewKey::Level::NonPackaged) {
      std::u16string wanted = utf16_from_utf8(lowered);
      for (const auto& [record, start] : *at.records) {
        if (utf16_from_utf8(lower(utf8_from_utf16(record))) == wanted) {
          return ViewKey(at.records, ViewKey::Level::Record, record);
        }
      }
    }
    return std::nullopt;
  }

  // The records of one device. The walk over the processes finds both devices' users, and
  // the device read next (the link samples the microphone and the camera one after the
  // other) takes its records from that walk once, if it is recent; any other reading walks
  // again, so what it gives is never older than kSharedScan.
  std::expected<std::shared_ptr<const Records>, RegistryStatus> records_of(Device device) {
    std::lock_guard lock(mutex_);
    const std::size_t index = static_cast<std::size_t>(device);
    if (!folders_[index].has_device()) return std::unexpected(registry::kFileNotFound);
    const auto now = now_();
    if (!shared_ || shared_->taken[index] || now - shared_->at > kSharedScan || now < shared_->at) {
      auto scan = scan_processes(roots_);
      if (!scan) return std::unexpected(scan.error());
      shared_ = Shared{now, {}, {}};
      for (std::size_t i = 0; i < kDevices; ++i) {
        shared_->records[i] = std::make_shared<const Records>(std::move(scan->records[i]));
      }
    }
    shared_->taken[index] = true;
    return shared_->records[index];
  }

  static constexpr std::chrono::milliseconds kSharedScan{500};

  struct Shared {
    std::chrono::steady_clock::time_point at;
    std::array<std::shared_ptr<const Records>, kDevices> records;
    std::array<bool, kDevices> taken{};
  };

  LinuxRoots roots_;
  std::function<std::chrono::steady_clock::time_point()> now_;
  std::mutex mutex_;
  std::array<DeviceFolder, kDevices> folders_;
  std::optional<Shared> shared_;
};

}  // namespace

std::shared_ptr<ConsentStore> make_linux_consent_store(LinuxRoots roots,
                                                       std::function<std::chrono::steady_clock::time_point()> now) {
  return std::make_shared<LinuxConsentStore>(std::move(roots), std::move(now));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {
std::shared_ptr<ConsentStore> system_consent_store() { return linux_backend::make_linux_consent_store({}); }
}  // namespace brivane_platform
