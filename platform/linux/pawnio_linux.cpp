/*
 * Answers PawnIO control requests on Linux by reading and writing the kernel's device files. The
 * device checks that the hardware can be reached and hands out handles; a handle first takes a
 * load request, then execute requests. The module's bytes are used to recognise which module is
 * meant, and its functions are carried out by the code here, picked by name. A handle keeps its
 * module, its open descriptors and the selected Super I/O slot from one request to the next.
 */
#include "platform/linux/pawnio_linux.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/kernel_files.h"

namespace brivane_platform::linux_backend {
namespace {

// ERROR_INVALID_IMAGE_HASH: the driver's answer to a module it does not trust.
constexpr int kErrorInvalidImageHash = 577;

// The arrays are static because the returned span merely points at them. A value outside the
// enumeration gets an empty span, so no driver is found to own it.
std::span<const std::string_view> owning_drivers(PawnIoModule module) {
  static constexpr std::array<std::string_view, 1> kIntel = {"coretemp"};
  static constexpr std::array<std::string_view, 2> kAmd = {"k10temp", "amd_nb"};
  static constexpr std::array<std::string_view, 3> kLpc = {"nct6775", "nct6775_core", "it87"};
  switch (module) {
    case PawnIoModule::IntelMsr: return kIntel;
    case PawnIoModule::AmdFamily17: return kAmd;
    case PawnIoModule::LpcIo: return kLpc;
  }
  return {};
}

// The first field of a line is compared whole, so a table holding just "nct6775_core" does not
// match "nct6775". The loop relies on take_line shortening what is left.
bool listed_in_modules(std::string_view table, std::string_view name) {
  std::string_view rest = table;
  while (!rest.empty()) {
    std::string_view line = take_line(rest);
    if (take_field(line) == name) return true;
  }
  return false;
}

// Sole owner of a descriptor, with -1 for none. Declaring the moves rules out copies, which would
// close the same number twice.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    // Without this check a move onto itself would close the descriptor and lose it.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// O_NOFOLLOW refuses a link as the last part of the path but not in the folders before it, which
// matters under /sys, where the PCI device folders are links. O_CLOEXEC keeps the descriptor out
// of programs started later.
std::expected<FileDescriptor, OsError> open_file(const std::filesystem::path& path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error(errno));
  return FileDescriptor(fd);
}

// One whole positioned read or write of a kernel device file.
std::expected<void, OsError> read_at(int fd, void* data, std::size_t size, std::uint64_t offset) {
  ssize_t got = -1;
  do {
    got = ::pread(fd, data, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  // The sign is tested before the cast, which would turn -1 into a huge size. A short read,
  // including none at the end of the file, is a failure, so callers never use a half-filled
  // buffer.
  if (got < 0) return std::unexpected(os_error(errno));
  if (static_cast<std::size_t>(got) != size) return std::unexpected(os_error(EIO, "the read was cut short"));
  return {};
}

std::expected<void, OsError> write_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  ssize_t put = -1;
  do {
    put = ::pwrite(fd, data, size, static_cast<off_t>(offset));
  } while (put < 0 && errno == EINTR);
  if (put < 0) return std::unexpected(os_error(errno));
  if (static_cast<std::size_t>(put) != size) return std::unexpected(os_error(EIO, "the write was cut short"));
  return {};
}

OsError invalid_parameter(std::string_view what) { return os_error(kErrorInvalidParameter, what); }

class LinuxHandle final : public PawnIoHandle {
 public:
  explicit LinuxHandle(LinuxRoots roots) : roots_(std::move(roots)) {}

  // Returns the number of bytes written to the output, 0 for a load. An execute request before a
  // successful load is refused here, which is what lets execute() dereference module_ unchecked.
  std::expected<std::size_t, OsError> control(std::uint32_t code, std::span<const std::uint8_t> input,
                                              std::span<std::uint8_t> output) override {
    if (code == kPawnIoLoadModule) {
      auto loaded = load(input);
      if (!loaded) return std::unexpected(loaded.error());
      return 0;
    }
    if (code != kPawnIoExecute) return std::unexpected(os_error(kErrorInvalidFunction, "no such control code"));
    if (!module_) return std::unexpected(os_error(kErrorInvalidFunction, "no module is loaded"));
    auto call = parse_pawnio_call(input);
    if (!call) return std::unexpected(invalid_parameter("the request does not read"));
    auto results = execute(*call);
    if (!results) return std::unexpected(results.error());
    return write_pawnio_results(*results, output);
  }

 private:
  using Results = std::expected<std::vector<std::uint64_t>, OsError>;

  // Recognises the module, makes sure no kernel driver owns its hardware and checks the device
  // file. The module is recorded last, so after a failure the handle still counts as unloaded and
  // the load can be tried again.
  std::expected<void, OsError> load(std::span<const std::uint8_t> bytes) {
    if (module_) return std::unexpected(invalid_parameter("a module is loaded already"));
    auto module = pinned_pawnio_module(bytes);
    if (!module) {
      return std::unexpected(os_error(kErrorInvalidImageHash, "the module is not one the helper ships"));
    }
    if (auto driver = owning_kernel_driver(roots_, *module)) {
      return std::unexpected(
          os_error(kErrorBusy, fmt::format("the kernel's {} driver drives this hardware; unload it first", *driver)));
    }
    // The port file serves every Super I/O call, so it is opened once here. MSR files exist per
    // processor and are opened on first use; processor 0's file just shows that the msr driver is
    // there.
    if (*module == PawnIoModule::LpcIo) {
      auto port = open_file(roots_.dev / "port", O_RDWR);
      if (!port) return std::unexpected(port.error());
      port_ = std::move(*port);
    } else {
      struct stat info {};
      if (::stat((roots_.dev / "cpu/0/msr").c_str(), &info) != 0) {
        return std::unexpected(os_error(errno, "the msr driver gives no /dev/cpu/0/msr"));
      }
    }
    module_ = module;
    return {};
  }

  Results execute(const PawnIoCall& call) {
    const auto& name = call.function;
    const auto& args = call.arguments;
    auto expect_args = [&](std::size_t count) -> std::expected<void, OsError> {
      if (args.size() != count) return std::unexpected(invalid_parameter("the function takes other arguments"));
      return {};
    };
    // Checks the argument count before running the body, so the bodies below can index args
    // directly. They capture by reference, which holds because they run before execute() returns.
    auto with_args = [&](std::size_t count, auto&& body) -> Results {
      if (auto ok = expect_args(count); !ok) return std::unexpected(ok.error());
      return body();
    };

    if (*module_ == PawnIoModule::IntelMsr || *module_ == PawnIoModule::AmdFamily17) {
      if (name == "ioctl_read_msr") return with_args(1, [&] { return read_msr(args[0]); });
      // With the Intel module this name falls through to the unknown-function error at the end.
      if (name == "ioctl_read_smn" && *module_ == PawnIoModule::AmdFamily17) {
        return with_args(1, [&] { return read_smn(args[0]); });
      }
    } else {
      if (name == "ioctl_select_slot") return with_args(1, [&] { return select_slot(args[0]); });
      // An empty Results is a success with no values, not a failure.
      if (name == "ioctl_find_bars") return with_args(0, [&] { return Results{}; });
      if (name == "ioctl_superio_inb") return with_args(1, [&] { return superio_in(args[0], 1); });
      if (name == "ioctl_superio_inw") return with_args(1, [&] { return superio_in(args[0], 2); });
      if (name == "ioctl_superio_outb") return with_args(2, [&] { return superio_out(args[0], args[1]); });
      if (name == "ioctl_pio_inb") return with_args(1, [&] { return port_in(args[0]); });
      if (name == "ioctl_pio_outb") return with_args(2, [&] { return port_out(args[0], args[1]); });
    }
    return std::unexpected(os_error(kErrorInvalidFunction, fmt::format("the module has no function {}", name)));
  }

  // The register of the processor the calling thread runs on, which the caller chose by
  // moving the thread.
  Results read_msr(std::uint64_t index) {
    if (index > 0xFFFFFFFF) return std::unexpected(invalid_parameter("no such register"));
    // If the thread is moved after this line, the read still goes to the processor noted here,
    // because the file and not the thread decides it.
    int cpu = ::sched_getcpu();
    if (cpu < 0) return std::unexpected(os_error(errno));
    // Creates an empty entry for a processor not seen before. If opening fails the entry stays
    // empty, and the next read tries again.
    auto& fd = msr_[cpu];
    if (!fd) {
      auto opened = open_file(roots_.dev / fmt::format("cpu/{}/msr", cpu), O_RDONLY);
      if (!opened) return std::unexpected(opened.error());
      fd = std::move(*opened);
    }
    std::uint64_t value = 0;
    if (auto read = read_at(fd.get(), &value, sizeof value, index); !read) {
      // The msr driver answers EIO where the processor faulted on the read: a register this
      // processor does not have.
      if (read.error().code == EIO) {
        return std::unexpected(os_error(kStatusPrivilegedInstruction, "the processor has no such register"));
      }
      return std::unexpected(read.error());
    }
    return std::vector<std::uint64_t>{value};
  }

  // Reads a 32-bit SMN register through an index and data pair in the host bridge's configuration
  // space: the address goes to 0x60, then the value is read from 0x64. That is why the file is
  // opened for writing too.
  Results read_smn(std::uint64_t address) {
    if (address > 0xFFFFFFFF) return std::unexpected(invalid_parameter("no such address"));
    if (!pci_) {
      auto opened = open_file(roots_.sys / "bus/pci/devices" / kHostBridge / "config", O_RDWR);
      if (!opened) return std::unexpected(opened.error());
      std::uint8_t vendor[2] = {};
      if (auto read = read_at(opened->get(), vendor, sizeof vendor, 0); !read) return std::unexpected(read.error());
      // PCI configuration space is little-endian: the bytes 0x22, 0x10 make 0x1022. The descriptor
      // is kept only after the vendor matches, so a refused bridge is closed and checked again at
      // the next call.
      std::uint16_t id = static_cast<std::uint16_t>(vendor[0] | (vendor[1] << 8));
      // Another vendor's bridge has other registers at these offsets: writing them could do
      // anything.
      if (id != kAmdVendor) {
        return std::unexpected(
            os_error(kErrorNotSupported, fmt::format("the host bridge is not AMD's (vendor {:#06x})", id)));
      }
      pci_ = std::move(*opened);
    }
    std::uint8_t index[4];
    // Lowest byte first, so 0x00059800 is sent as 00 98 05 00.
    for (int i = 0; i < 4; ++i) index[i] = static_cast<std::uint8_t>(address >> (8 * i));
    if (auto put = write_at(pci_.get(), index, 4, 0x60); !put) return std::unexpected(put.error());
    std::uint8_t data[4] = {};
    if (auto read = read_at(pci_.get(), data, 4, 0x64); !read) return std::unexpected(read.error());
    // The bytes are widened before shifting; as an int, a top byte of 0x80 or more would reach the
    // sign bit and spread into the upper half of the result.
    std::uint64_t value = std::uint64_t{data[0]} | (std::uint64_t{data[1]} << 8) | (std::uint64_t{data[2]} << 16) |
                          (std::uint64_t{data[3]} << 24);
    return std::vector<std::uint64_t>{value};
  }

  // Remembers the index port without touching the hardware; the data port is the one after it, so
  // slot 1 uses 0x4E and 0x4F. The Super I/O calls fail until this has succeeded once.
  Results select_slot(std::uint64_t slot) {
    if (slot > 1) return std::unexpected(invalid_parameter("no such slot"));
    config_port_ = slot == 0 ? 0x2E : 0x4E;
    return Results{};
  }

  // The offset in /dev/port is the port number, hence the 16-bit limit.
  std::expected<std::uint8_t, OsError> in(std::uint64_t port) {
    if (port > 0xFFFF) return std::unexpected(invalid_parameter("no such port"));
    std::uint8_t value = 0;
    if (auto read = read_at(port_.get(), &value, 1, port); !read) return std::unexpected(read.error());
    return value;
  }

  // A value above 0xFF is refused rather than cut down, so a wrong argument never reaches a port
  // as some other byte.
  std::expected<void, OsError> out(std::uint64_t port, std::uint64_t value) {
    if (port > 0xFFFF || value > 0xFF) return std::unexpected(invalid_parameter("no such port or byte"));
    auto byte = static_cast<std::uint8_t>(value);
    return write_at(port_.get(), &byte, 1, port);
  }

  // Selects a register through the index port, then reads the data port, once per byte with the
  // high byte first. For a word at 0x20, register 0x20 giving 0xD4 and 0x21 giving 0x2B make
  // 0xD42B. The register number wraps at 0xFF.
  Results superio_in(std::uint64_t reg, int bytes) {
    if (!config_port_) return std::unexpected(invalid_parameter("no slot is selected"));
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      if (auto put = out(*config_port_, (reg + i) & 0xFF); !put) return std::unexpected(put.error());
      auto got = in(*config_port_ + 1);
      if (!got) return std::unexpected(got.error());
      value = (value << 8) | *got;
    }
    return std::vector<std::uint64_t>{value};
  }

  // The index has to be written first, since it decides which register the data byte lands in.
  Results superio_out(std::uint64_t reg, std::uint64_t value) {
    if (!config_port_) return std::unexpected(invalid_parameter("no slot is selected"));
    if (auto put = out(*config_port_, reg & 0xFF); !put) return std::unexpected(put.error());
    if (auto put = out(*config_port_ + 1, value); !put) return std::unexpected(put.error());
    return Results{};
  }

  Results port_in(std::uint64_t port) {
    auto got = in(port);
    if (!got) return std::unexpected(got.error());
    return std::vector<std::uint64_t>{*got};
  }

  Results port_out(std::uint64_t port, std::uint64_t value) {
    if (auto put = out(port, value); !put) return std::unexpected(put.error());
    return Results{};
  }

  LinuxRoots roots_;
  std::optional<PawnIoModule> module_;
  // Keyed by processor number; descriptors stay open until the handle is destroyed.
  std::map<int, FileDescriptor> msr_;
  FileDescriptor pci_;
  FileDescriptor port_;
  // The index port of the selected slot, empty until one is selected.
  std::optional<std::uint64_t> config_port_;
};

class LinuxDevice final : public PawnIoDevice {
 public:
  LinuxDevice(LinuxRoots roots, bool require_root) : roots_(std::move(roots)), require_root_(require_root) {}

  // One of the two files is enough here, because the module is not known yet; load() checks for
  // the one its module needs. The handle gets its own copy of the roots and does not depend on the
  // device staying alive.
  std::expected<std::unique_ptr<PawnIoHandle>, OsError> open() override {
    if (require_root_ && ::geteuid() != 0)
      return std::unexpected(os_error(EACCES, "only the super-user reaches the hardware"));
    struct stat info {};
    bool msr = ::stat((roots_.dev / "cpu/0/msr").c_str(), &info) == 0;
    bool port = ::stat((roots_.dev / "port").c_str(), &info) == 0;
    if (!msr && !port) return std::unexpected(os_error(ENOENT, "neither /dev/cpu/0/msr nor /dev/port exists"));
    return std::make_unique<LinuxHandle>(roots_);
  }

 private:
  LinuxRoots roots_;
  bool require_root_;
};

}  // namespace

std::optional<std::string> owning_kernel_driver(const LinuxRoots& roots, PawnIoModule module) {
  auto table = read_kernel_file(roots.proc / "modules");
  for (std::string_view driver : owning_drivers(module)) {
    // An unreadable module table is no error: the folder under /sys/module is still looked at,
    // which can also show a driver built into the kernel, as /proc/modules lists loadable ones
    // only.
    if (table && listed_in_modules(*table, driver)) return std::string(driver);
    std::error_code error;
    // The error_code form does not throw; a folder that cannot be examined counts as absent.
    if (std::filesystem::is_directory(roots.sys / "module" / driver, error)) return std::string(driver);
  }
  return std::nullopt;
}

std::shared_ptr<PawnIoDevice> pawnio_device(LinuxRoots roots, bool require_root) {
  return std::make_shared<LinuxDevice>(std::move(roots), require_root);
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {

// Takes the default roots and insists on the super-user.
std::shared_ptr<PawnIoDevice> system_pawnio_device() { return linux_backend::pawnio_device({}, true); }

}  // namespace brivane_platform
