#include "platform/cpuid.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace brivane_platform {
namespace {

class InstructionCpuid final : public Cpuid {
 public:
  CpuidLeaf query(std::uint32_t leaf, std::uint32_t subleaf) override {
    CpuidLeaf out;
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, subleaf, out.eax, out.ebx, out.ecx, out.edx);
#else
    (void)leaf;
    (void)subleaf;
#endif
    return out;
  }
};

}  // namespace

std::shared_ptr<Cpuid> system_cpuid() {
  static const auto cpuid = std::make_shared<InstructionCpuid>();
  return cpuid;
}

}  // namespace brivane_platform
