/*
 * Turns the server's profile record into the account's own form, names each status for text
 * output, and feeds followers of the state. The stream removes the publication number that the
 * watch carries, so followers receive the plain state.
 */
#include "core/src/account/account_state.h"

#include "core/src/time/api_seconds.h"

namespace brivane_core::auth {

namespace {

// Joins one lambda per status into a single visitor. A status added to the variant without a
// lambda here fails to compile.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
// Spelled out for compilers without deduction from aggregate bases.
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// An absent time stays absent instead of turning into 0, which would read as 1970.
std::optional<std::int64_t> ms_of(const std::optional<double>& seconds) {
  if (!seconds) return std::nullopt;
  return api_seconds_to_ms(*seconds);
}

}  // namespace

AccountProfile AccountProfile::from_me(const mothership::Me& me) {
  return AccountProfile{
      .created_at_ms = ms_of(me.created_at),
      .last_login_ms = ms_of(me.last_login),
      .nickname = me.nickname,
      .email = me.email,
      .phone = me.phone,
  };
}

std::string_view status_name(const AccountStatus& status) {
  return std::visit(Overloaded{
                        [](const Opening&) { return std::string_view("Opening"); },
                        [](const NoAccount&) { return std::string_view("NoAccount"); },
                        [](const DeletionScheduled&) { return std::string_view("DeletionScheduled"); },
                        [](const SignedIn&) { return std::string_view("SignedIn"); },
                    },
                    status);
}

boost::asio::awaitable<std::optional<AccountState>> AccountStateStream::next() {
  auto waiting = states_.next();
  auto published = co_await std::move(waiting);
  // An ended watch becomes an empty result, which callers must take as the end of the stream.
  if (!published) co_return std::nullopt;
  co_return std::move(published->state);
}

}  // namespace brivane_core::auth
