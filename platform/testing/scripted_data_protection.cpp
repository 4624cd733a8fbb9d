/*
 * Seals by putting the owner and the place in front of the inverted value, so unprotect needs no
 * stored record: it rebuilds the prefix it expects, compares it and inverts the rest. A scripted
 * failure is used up by the call that meets it, and the counters include failed calls. One mutex
 * guards the failures and the counters.
 */
#include "platform/testing/scripted_data_protection.h"

namespace brivane_platform::testing {
namespace {

// Applying it twice gives the text back, so both directions use it: 0x41 becomes 0xBE, and 0xBE
// becomes 0x41.
std::string inverted(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
  return out;
}

}  // namespace

std::expected<std::string, std::string> ScriptedDataProtection::protect(std::string_view plain,
                                                                        std::string_view bound_to) {
  std::lock_guard lock(mutex_);
  ++protect_calls_;
  if (protect_failure_) {
    auto what = std::move(*protect_failure_);
    // A moved-from optional still holds a value; without the reset the following calls would fail
    // too.
    protect_failure_.reset();
    return std::unexpected(std::move(what));
  }
  return user_ + '\0' + std::string(bound_to) + '\0' + inverted(plain);
}

std::expected<std::string, std::string> ScriptedDataProtection::unprotect(std::string_view sealed,
                                                                          std::string_view bound_to) {
  std::lock_guard lock(mutex_);
  ++unprotect_calls_;
  if (unprotect_failure_) {
    auto what = std::move(*unprotect_failure_);
    unprotect_failure_.reset();
    return std::unexpected(std::move(what));
  }
  // The zero byte ends the name, so user "ann" does not match a value sealed for "anna".
  const std::string owner = user_ + '\0';
  if (!sealed.starts_with(owner)) return std::unexpected(std::string("the value was protected for another user"));
  const std::string place = owner + std::string(bound_to) + '\0';
  if (!sealed.starts_with(place)) return std::unexpected(std::string("the value was protected for another place"));
  return inverted(sealed.substr(place.size()));
}

void ScriptedDataProtection::fail_next_protect(std::string what) {
  std::lock_guard lock(mutex_);
  protect_failure_ = std::move(what);
}

void ScriptedDataProtection::fail_next_unprotect(std::string what) {
  std::lock_guard lock(mutex_);
  unprotect_failure_ = std::move(what);
}

int ScriptedDataProtection::protect_calls() const {
  std::lock_guard lock(mutex_);
  return protect_calls_;
}

int ScriptedDataProtection::unprotect_calls() const {
  std::lock_guard lock(mutex_);
  return unprotect_calls_;
}

}  // namespace brivane_platform::testing
