#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <regex>
#include <system_error>

#include "platform/linux/kernel_files.h"
#include "platform/linux/linux_presence_sources.h"
#include "platform/utf16.h"

namespace brivane_platform::linux_backend {
namespace {

constexpr std::string_view kStorePath =
    "software\\microsoft\\windows\\currentversion\\capabilityaccessmanager\\consentstore\\";
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;  // 100 ns units since 1601

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

enum class Device { Microphone, Webcam };

bool is_capture_device(Device device, const std::string& target, const std::filesystem::path& dev) {
  static const std::regex kPcmCapture("snd/pcmC[0-9]+D[0-9]+c");
  static const std::regex kVideo("video[0-9]+");
  std::string prefix = dev.string() + "/";
  // Descriptors name the device by its path under /dev, whatever root the backend reads.
  std::string relative;
  if (target.starts_with(prefix)) {
    relative = target.substr(prefix.size());
  } else if (target.starts_with("/dev/")) {
    relative = target.substr(5);
  } else {
    return false;
  }
  return std::regex_match(relative, device == Device::Microphone ? kPcmCapture : kVideo);
}

// Whether this computer has such a device at all; without one there are no records, as in a
// consent store that never saw the device used.
bool has_device(Device device, const std::filesystem::path& dev) {
  std::error_code error;
  if (device == Device::Microphone) {
    std::filesystem::directory_iterator entries(dev / "snd", error);
    if (error) return false;
    for (const auto& entry : entries) {
      if (is_capture_device(device, (dev / "snd" / entry.path().filename()).string(), dev)) return true;
    }
    return false;
  }
  std::filesystem::directory_iterator entries(dev, error);
  if (error) return false;
  for (const auto& entry : entries) {
    if (is_capture_device(device, entry.path().string(), dev)) return true;
  }
  return false;
}

std::optional<std::string> link_target(const std::filesystem::path& path) {
  char buffer[4096];
  ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

// When the process started, as a file time (never 0).
std::uint64_t start_file_time(const std::filesystem::path& process, std::optional<std::uint64_t> boot_seconds) {
  auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::system_clock::now().time_since_epoch()).count();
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
  std::uint64_t since_1970_100ns = *boot_seconds * 10'000'000 + *ticks * (10'000'000 / static_cast<std::uint64_t>(per_second));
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

std::expected<Records, RegistryStatus> scan_processes(Device device, const LinuxRoots& roots) {
  std::error_code error;
  std::filesystem::directory_iterator processes(roots.proc, error);
  if (error) return std::unexpected(error.value() == EACCES ? registry::kAccessDenied : registry::kGenFailure);
  auto boot = boot_seconds(roots);
  Records records;
  for (const auto& process : processes) {
    std::string pid = process.path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    // Other users' descriptors are not this user's to see; processes may end meanwhile.
    std::error_code ignored;
    std::filesystem::directory_iterator descriptors(process.path() / "fd", ignored);
    if (ignored) continue;
    bool holds = false;
    for (const auto& descriptor : descriptors) {
      auto target = link_target(descriptor.path());
      if (target && is_capture_device(device, *target, roots.dev)) {
        holds = true;
        break;
      }
    }
    if (!holds) continue;
    std::string program = link_target(process.path() / "exe").value_or("");
    if (program.empty()) program = read_attribute(process.path() / "comm").value_or(pid);
    std::replace(program.begin(), program.end(), '/', '#');
    std::uint64_t start = start_file_time(process.path(), boot);
    auto [entry, added] = records.emplace(utf16_from_utf8(program), start);
    if (!added) entry->second = std::min(entry->second, start);
  }
  return records;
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
  explicit LinuxConsentStore(LinuxRoots roots) : roots_(std::move(roots)) {}

  RegistryStatus open_key(const RegistryKey* parent, std::u16string_view subkey,
                          std::unique_ptr<RegistryKey>& key) override {
    std::string name = lower(utf8_from_utf16(subkey));
    if (parent == nullptr) {
      if (!name.starts_with(kStorePath)) return registry::kFileNotFound;
      std::string rest = name.substr(kStorePath.size());
      std::optional<Device> device;
      if (rest == "microphone") device = Device::Microphone;
      if (rest == "webcam") device = Device::Webcam;
      if (!device || !has_device(*device, roots_.dev)) return registry::kFileNotFound;
      // The records are read once, when the device's key opens: one walk sees one moment.
      auto records = scan_processes(*device, roots_);
      if (!records) return records.error();
      key = std::make_unique<ViewKey>(std::make_shared<const Records>(std::move(*records)), ViewKey::Level::Device);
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

  LinuxRoots roots_;
};

}  // namespace

std::shared_ptr<ConsentStore> make_linux_consent_store(LinuxRoots roots) {
  return std::make_shared<LinuxConsentStore>(std::move(roots));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {
std::shared_ptr<ConsentStore> system_consent_store() { return linux_backend::make_linux_consent_store({}); }
}  // namespace brivane_platform
