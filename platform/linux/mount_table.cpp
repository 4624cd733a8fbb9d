/*
 * Decides whether the table's text has to be handed out again: the kernel's file is polled before
 * it is read, while another file is read first and then compared.
 */
#include "platform/linux/mount_table.h"

#include <poll.h>

namespace brivane_platform::linux_backend {

bool MountTable::unchanged_by_the_kernel() const {
  if (!known_ || !file_.kernel_backed() || file_.descriptor() < 0) return false;
  pollfd watch{file_.descriptor(), POLLPRI, 0};
  // The poll also takes the event: the next one comes with the next change.
  int ready = ::poll(&watch, 1, 0);
  // No event leaves revents at 0, which means unchanged; a failed poll counts as changed, so the
  // table is read.
  return ready >= 0 && (watch.revents & (POLLERR | POLLPRI)) == 0;
}

std::expected<std::optional<std::string_view>, int> MountTable::changed_text() {
  if (unchanged_by_the_kernel()) return std::nullopt;
  auto text = file_.read();
  if (!text) {
    known_ = false;
    return std::unexpected(text.error());
  }
  if (!file_.kernel_backed()) {
    if (known_ && *text == last_) return std::nullopt;
    last_.assign(*text);
  }
  known_ = true;
  return std::optional<std::string_view>(*text);
}

}  // namespace brivane_platform::linux_backend
