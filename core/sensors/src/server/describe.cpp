/*
 * Gives a short phrase for an answer by visiting the variant with one overload for each kind. The
 * phrases hold counts, names and a version but no measured values, so temperatures and energy
 * counts stay out of the text.
 */
#include "core/sensors/src/server/describe.h"

#include <fmt/format.h>

namespace brivane_sensors::server {

namespace sensors = brivane_core::sensors;

namespace {

// A kind of answer added to the variant needs an overload here, or the std::visit in describe does
// not compile.
struct Describe {
  std::string operator()(const sensors::Temperature& t) const {
    // Eight entries in cores give "the temperature of 8 cores".
    return fmt::format("the temperature of {} cores", t.cores.size());
  }
  std::string operator()(const sensors::Energy&) const { return "the energy counter"; }
  std::string operator()(const sensors::Fans& f) const { return fmt::format("{} fans", f.fans.size()); }
  std::string operator()(const sensors::NoFanChip&) const { return "no fan chip"; }
  std::string operator()(const sensors::Frames&) const { return "a frame rate"; }
  std::string operator()(const sensors::NoFrames&) const { return "no frames"; }
  std::string operator()(const sensors::Counting&) const { return "counting frames"; }
  std::string operator()(const sensors::NeedsSetup& n) const {
    // The name in brackets tells apart answers of the same kind that have different causes.
    return fmt::format("needs setup ({})", sensors::setup_need_name(n.setup));
  }
  std::string operator()(const sensors::Unsupported& u) const {
    return fmt::format("unsupported ({})", sensors::processor_kind_name(u.processor));
  }
  std::string operator()(const sensors::Unreadable&) const { return "unreadable this time"; }
  std::string operator()(const sensors::Refused&) const { return "refused"; }
  std::string operator()(const sensors::Version& v) const { return fmt::format("version {}", v.version); }
};

}  // namespace

std::string describe(const sensors::Answer& answer) { return std::visit(Describe{}, answer); }

}  // namespace brivane_sensors::server
