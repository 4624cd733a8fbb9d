// BrowserSignIn: the page of one browser sign-in, opened from the welcome window. It
// publishes its id and, once the sign-in has started, its public state.
#pragma once

#include <mutex>
#include <string_view>

#include "core/src/page/page_registry.h"

namespace brivane_core::auth {

// What the page publishes. The sign-in's public state joins it with the sign-in.
struct BrowserSignInStatus {
  PageId page_id = 0;
  bool operator==(const BrowserSignInStatus&) const = default;
};

class BrowserSignIn : public PageRecord<BrowserSignInStatus> {
 public:
  static constexpr std::string_view kTypeName = "BrowserSignIn";

  explicit BrowserSignIn(PageId id) : PageRecord(id, BrowserSignInStatus{id}) {}

  bool is_closed() const;

  // The close hook: marks the page closed, so that nothing is published or redeemed for
  // it any more. Cannot fail.
  void on_closed();

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace brivane_core::auth
