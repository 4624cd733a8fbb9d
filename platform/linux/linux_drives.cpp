#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/linux/kernel_files.h"
#include "platform/linux/linux_system_sources.h"
#include "platform/linux/mount_table.h"
#include "platform/utf16.h"

namespace brivane_platform::linux_backend {
namespace {

// mountinfo escapes blanks, tabs, line feeds and backslashes in paths as \ooo.
std::string decode_octal(std::string_view text) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
      out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

const std::set<std::string_view> kNetworkFileSystems = {"nfs", "nfs4", "cifs", "smb3",      "smbfs",     "ncpfs",
                                                        "afs", "9p",   "ceph", "glusterfs", "fuse.sshfs"};

struct Volume {
  std::string mount;   // the mount point's bytes
  std::string root;    // the mounted directory of the file system ("/" for a whole one)
  std::string source;  // "/dev/sda1", "server:/export"
  std::string type;
  unsigned major = 0;
  unsigned minor = 0;
};

// The mounts that can be drives: local block devices and network file systems; the
// kernel's own (proc, sysfs, tmpfs, overlay...) never are.
std::vector<Volume> parse_volumes(std::string_view text) {
  std::map<std::string, Volume> by_mount;  // a later mount on the same point hides the earlier
  for (std::string_view line : lines_of(text)) {
    auto fields = fields_of(line);
    auto separator = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // id, parent, major:minor, root, mount point, options, optional fields, "-", type, source
    if (std::distance(fields.begin(), separator) < 6 || std::distance(separator, fields.end()) < 3) continue;
    Volume volume;
    std::string_view device = fields[2];
    std::size_t colon = device.find(':');
    if (colon == std::string_view::npos) continue;
    volume.major = static_cast<unsigned>(parse_u64(device.substr(0, colon)).value_or(0));
    volume.minor = static_cast<unsigned>(parse_u64(device.substr(colon + 1)).value_or(0));
    volume.root = decode_octal(fields[3]);
    volume.mount = decode_octal(fields[4]);
    volume.type = std::string(separator[1]);
    volume.source = decode_octal(separator[2]);
    bool local = volume.source.starts_with("/dev/");
    if (!local && !kNetworkFileSystems.contains(volume.type)) continue;
    by_mount[volume.mount] = std::move(volume);
  }

  // One drive per file system: bind mounts and further subvolumes of a device show the same
  // space again. The whole file system's mount wins, then the shortest path.
  std::map<std::string, Volume> by_source;
  for (auto& [mount, volume] : by_mount) {
    auto& kept = by_source[volume.source];
    bool better = kept.mount.empty() || (volume.root == "/" && kept.root != "/") ||
                  ((volume.root == "/") == (kept.root == "/") && volume.mount.size() < kept.mount.size());
    if (better) kept = volume;
  }
  std::vector<Volume> volumes;
  for (auto& [source, volume] : by_source) volumes.push_back(std::move(volume));
  std::sort(volumes.begin(), volumes.end(), [](const auto& a, const auto& b) { return a.mount < b.mount; });
  return volumes;
}

class LinuxDrives final : public Drives {
 public:
  explicit LinuxDrives(LinuxRoots roots) : roots_(std::move(roots)), mount_table_(roots_.proc / "self/mountinfo") {}

  std::expected<std::vector<std::u16string>, OsError> logical_drive_strings() override {
    std::lock_guard lock(mutex_);
    auto text = mount_table_.changed_text();
    if (!text) return std::unexpected(os_error(text.error()));
    // An unchanged table lists the same drives, of the same types.
    if (!text->has_value()) return roots_listed_;
    listed_.clear();
    roots_listed_.clear();
    for (auto& volume : parse_volumes(**text)) {
      std::u16string root = utf16_from_utf8(volume.mount);
      roots_listed_.push_back(root);
      listed_[root] = Listed{std::move(volume), std::nullopt};
    }
    return roots_listed_;
  }

  DriveType drive_type(std::u16string_view root) override {
    std::lock_guard lock(mutex_);
    auto found = listed_.find(root);
    if (found == listed_.end()) return DriveType::NoRootDir;
    Listed& listed = found->second;
    // What backs a mount does not change while it stays mounted.
    if (!listed.type) {
      listed.type = listed.volume.source.starts_with("/dev/") ? block_type(listed.volume) : DriveType::Remote;
    }
    return *listed.type;
  }

  std::expected<DiskFreeSpace, OsError> disk_free_space(std::u16string_view root) override {
    auto volume = find(root);
    // A root this backend did not list (none of its mounts has this name).
    std::string path = volume ? volume->mount : utf8_from_utf16(root);
    struct statvfs space {};
    int result = 0;
    do {
      result = ::statvfs(path.c_str(), &space);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::unexpected(os_error(errno));
    DiskFreeSpace out;
    out.total_bytes = static_cast<std::uint64_t>(space.f_blocks) * space.f_frsize;
    out.free_bytes_available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    out.total_free_bytes = static_cast<std::uint64_t>(space.f_bfree) * space.f_frsize;
    return out;
  }

 private:
  struct Listed {
    Volume volume;
    std::optional<DriveType> type;  // once asked
  };

  std::optional<Volume> find(std::u16string_view root) {
    std::lock_guard lock(mutex_);
    auto found = listed_.find(root);
    if (found == listed_.end()) return std::nullopt;
    return found->second.volume;
  }

  // The block device's folder in sysfs: by its number, or for file systems that show an
  // anonymous number (btrfs) by the device's name.
  std::optional<std::filesystem::path> block_folder(const Volume& volume) const {
    std::error_code error;
    if (volume.major != 0) {
      auto by_number = roots_.sys / "dev/block" / (std::to_string(volume.major) + ":" + std::to_string(volume.minor));
      auto resolved = std::filesystem::canonical(by_number, error);
      if (!error) return resolved;
    }
    auto device = std::filesystem::canonical(roots_.dev / volume.source.substr(5), error);
    if (error) return std::nullopt;
    auto by_name = std::filesystem::canonical(roots_.sys / "class/block" / device.filename(), error);
    if (error) return std::nullopt;
    return by_name;
  }

  DriveType block_type(const Volume& volume) const {
    auto folder = block_folder(volume);
    if (!folder) return DriveType::Unknown;
    std::string name = folder->filename().string();
    // Images mounted from a file: their space is the file system's that holds the file.
    if (name.starts_with("loop")) return DriveType::Unknown;
    if (name.starts_with("zram") || name.starts_with("ram")) return DriveType::Ramdisk;
    if (name.starts_with("sr") || volume.major == 11) return DriveType::Cdrom;
    if (name.starts_with("nbd") || name.starts_with("rbd")) return DriveType::Remote;
    std::error_code error;
    // A partition's removable flag is its disk's.
    auto disk = std::filesystem::exists(*folder / "partition", error) ? folder->parent_path() : *folder;
    if (read_attribute(disk / "removable").value_or("0") == "1") return DriveType::Removable;
    return DriveType::Fixed;
  }

  LinuxRoots roots_;
  std::mutex mutex_;
  MountTable mount_table_;
  std::vector<std::u16string> roots_listed_;
  std::map<std::u16string, Listed, std::less<>> listed_;
};

}  // namespace

std::shared_ptr<Drives> make_linux_drives(LinuxRoots roots) { return std::make_shared<LinuxDrives>(std::move(roots)); }

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {
std::shared_ptr<Drives> system_drives() { return linux_backend::make_linux_drives({}); }
}  // namespace brivane_platform
