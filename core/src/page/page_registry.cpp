/*
 * Holds the parts of the page registry that need no page type: its log lines and the error for an
 * id that is not open.
 */
#include "core/src/page/page_registry.h"

#include <fmt/format.h>

#include "core/log-file/src/log.h"

namespace brivane_core::page_detail {
namespace {

constexpr std::string_view kTarget = "brivane_core::page";

}  // namespace

void log_opened(std::string_view type_name, PageId id) {
  brivane_log::debug(kTarget, "{} page {} opened", type_name, id);
}

void log_closed(std::string_view type_name, PageId id) {
  brivane_log::debug(kTarget, "{} page {} closed with the call that opened it", type_name, id);
}

// Only the log names the type; for id 7 the caller reads "no open page 7".
CoreError not_open(std::string_view type_name, PageId id) {
  brivane_log::info(kTarget, "An intent named {} page {}, which is not open", type_name, id);
  return CoreError::invalid_request(fmt::format("no open page {}", id));
}

}  // namespace brivane_core::page_detail
