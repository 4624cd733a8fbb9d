/*
 * Sets and reads the closed flag under one mutex, so different threads may call in.
 */
#include "core/src/auth/browser_sign_in.h"

namespace brivane_core::auth {

bool BrowserSignIn::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void BrowserSignIn::on_closed() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

}  // namespace brivane_core::auth
