#include "core/src/companion/companion_run_status.h"

namespace brivane_core::companion {

bool can_run_again(const CompanionRunState& state) {
  const auto* stopped = std::get_if<Stopped>(&state);
  if (!stopped) return false;
  const auto* domain = stopped->error.as<DomainFailure>();
  if (!domain) return false;
  return domain->code == DomainErrorCode::ComputerLimitReached || domain->code == DomainErrorCode::ComputerRemoved ||
         domain->code == DomainErrorCode::CompanionReplaced;
}

CompanionRunStatus run_status(PageId page_id, CompanionRunState state) {
  const bool again = can_run_again(state);
  return CompanionRunStatus{std::move(state), page_id, again};
}

}  // namespace brivane_core::companion
