// Starting a program that outlives its starter and is never waited for, with its output in
// a file: the removal hook starts the sensors helper's own removal this way.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace brivane_platform {

// An open file handle that this process owns; closed when dropped.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(int descriptor) : descriptor_(descriptor) {}
  OwnedHandle(OwnedHandle&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  OwnedHandle& operator=(OwnedHandle&& other) noexcept;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { close(); }

  int descriptor() const { return descriptor_; }
  void close();

 private:
  int descriptor_ = -1;
};

// Opens `path` for writing, made or emptied, readable only by its owner.
std::expected<OwnedHandle, std::error_code> create_output_file(const std::filesystem::path& path);

// A second handle of the same open file (both write at the same position).
std::expected<OwnedHandle, std::error_code> duplicate_handle(const OwnedHandle& handle);

// How far the started program leaves this process behind: a session of its own (no
// controlling terminal, no signals of this process's group), or only a process group of its
// own where a new session is not allowed.
enum class Detachment { NewSession, NewProcessGroup };

// Starts argv[0] (a path) with the rest as its arguments in `working_folder`, its standard
// input the null device, its standard output and error the two handles. The program is not
// waited for. The system's error when it cannot start.
std::error_code start_detached(const std::vector<std::string>& argv, const std::filesystem::path& working_folder,
                               const OwnedHandle& output, const OwnedHandle& error, Detachment detachment);

}  // namespace brivane_platform
