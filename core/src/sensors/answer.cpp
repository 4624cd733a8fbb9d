#include "core/src/sensors/answer.h"

namespace brivane_core::sensors {

std::string_view setup_need_name(SetupNeed need) {
  switch (need) {
    case SetupNeed::InstallPawnio: return "InstallPawnio";
    case SetupNeed::RestrictedPawnio: return "RestrictedPawnio";
    case SetupNeed::ReinstallHelper: return "ReinstallHelper";
  }
  return "unknown";
}

std::string_view processor_kind_name(ProcessorKind kind) {
  switch (kind) {
    case ProcessorKind::Amd: return "Amd";
    case ProcessorKind::Other: return "Other";
    case ProcessorKind::Unreachable: return "Unreachable";
  }
  return "unknown";
}

}  // namespace brivane_core::sensors
