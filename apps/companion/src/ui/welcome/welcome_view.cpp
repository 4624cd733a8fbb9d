/*
 * Gives a view its fixed name by visiting the variant, and calls an environment a sandbox by one
 * exact comparison with "prod".
 */
#include "apps/companion/src/ui/welcome/welcome_view.h"

namespace brivane_companion::welcome {
namespace {

// There is no catch-all overload, so a view added to WelcomeView without a name here stops
// view_name from compiling.
struct Name {
  std::string_view operator()(const StartView&) const { return "start"; }
  std::string_view operator()(const BrowserOpenedView&) const { return "browser-opened"; }
  std::string_view operator()(const SigningInView&) const { return "signing-in"; }
  std::string_view operator()(const FailedView&) const { return "failed"; }
  std::string_view operator()(const DeletionScheduledView&) const { return "deletion-scheduled"; }
  std::string_view operator()(const DoneView&) const { return "done"; }
};

}  // namespace

bool is_sandbox_environment(std::string_view environment_name) { return environment_name != "prod"; }

std::string_view view_name(const WelcomeView& view) { return std::visit(Name{}, view); }

}  // namespace brivane_companion::welcome
