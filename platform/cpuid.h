// The processor's identification instruction.
#pragma once

#include <cstdint>
#include <memory>

namespace brivane_platform {

struct CpuidLeaf {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
  friend bool operator==(const CpuidLeaf&, const CpuidLeaf&) = default;
};

class Cpuid {
 public:
  virtual ~Cpuid() = default;
  virtual CpuidLeaf query(std::uint32_t leaf, std::uint32_t subleaf = 0) = 0;
};

// The real instruction on x86; all zeros elsewhere.
std::shared_ptr<Cpuid> system_cpuid();

}  // namespace brivane_platform
