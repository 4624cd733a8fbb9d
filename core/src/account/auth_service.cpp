/*
 * Opens browser sign-in pages, starts them again and turns an app link into an outcome. A first
 * start and a link's redemption run as tasks spawned on the context's executor, while a restart
 * runs inside its caller's coroutine. A link's code goes to the open page that waits on its state,
 * or is redeemed without a page when none does.
 */
#include "core/src/account/auth_service.h"

#include <algorithm>

#include "core/log-file/src/log.h"
#include "core/src/auth/app_link.h"
#include "core/src/auth/sign_in_request.h"
#include "core/src/runtime/oneshot.h"
#include "core/src/runtime/spawn.h"
#include "platform/computer_name.h"

namespace brivane_core::auth {

namespace asio = boost::asio;

Result<PageStateStream<BrowserSignIn>> AuthService::start_browser_sign_in(std::string_view device_name) {
  std::string name =
      sign_in_device_name(device_name, device_name.empty() ? brivane_platform::computer_name() : std::nullopt);
  auto checked = check_sign_in_device_name(name);
  if (!checked) return fail(std::move(checked).error());
  auto [page, stream] = pages_.open(context_, std::move(name));
  // The closure shares ownership of the page because start() itself holds only a plain this
  // pointer.
  runtime::spawn(context_.executor, [page = std::move(page)] { return page->start(); });
  return std::move(stream);
}

asio::awaitable<Result<BrowserSignInStatus>> AuthService::restart_browser_sign_in(PageId id) {
  auto found = pages_.get(id);
  if (!found) co_return fail(std::move(found).error());
  // Held here so that the page outlives the await. start() returns at once for a page that is
  // Redeeming or Entered, and the status returned is then simply the present one.
  const std::shared_ptr<BrowserSignIn> page = std::move(*found);
  auto starting = page->start();
  co_await std::move(starting);
  co_return page->state();
}

asio::awaitable<Result<LinkOutcome>> AuthService::handle_link(std::string link) {
  const AppLink parsed = parse_app_link(link);
  brivane_log::info(kAuthServiceTarget, "The app was opened with a link: {}", link_kind_text(parsed));
  if (std::holds_alternative<AppLinkOpen>(parsed)) co_return LinkOpened{};
  const auto* sign_in = std::get_if<AppLinkSignInCode>(&parsed);
  if (!sign_in) co_return LinkIgnored{};

  // The first page, in the order they were opened, that waits on the state.
  auto pages = pages_.open_pages();
  std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a->id() < b->id(); });
  std::shared_ptr<BrowserSignIn> waiting;
  for (const auto& page : pages) {
    if (page->waits_on(sign_in->state)) {
      waiting = page;
      break;
    }
  }

  // A task of its own, so that a caller who stops waiting does not cut a redemption short.
  auto [sender, receiver] = runtime::oneshot<Result<RedeemOutcome>>();
  // The closure owns copies of the context, state and code, since this frame may be gone before
  // the redemption ends. The sender sits behind a shared_ptr, through which a lambda that is not
  // mutable can still call send.
  runtime::spawn(context_.executor,
                 [context = context_, waiting, state = sign_in->state, code = sign_in->code,
                  sender = std::make_shared<runtime::OneShotSender<Result<RedeemOutcome>>>(
                      std::move(sender))]() -> asio::awaitable<void> {
                   auto handling = BrowserSignIn::handle_link_code(context, waiting, state, code);
                   auto handled = co_await std::move(handling);
                   sender->send(std::move(handled));
                 });
  auto receiving = receiver.receive();
  auto outcome = co_await std::move(receiving);
  // Two layers are opened in turn: the outer one fails when the task ended without sending, the
  // inner one carries the redemption's own error.
  if (!outcome) co_return fail(CoreError::invalid_request("the sign-in link's redemption ended without an outcome"));
  if (!*outcome) co_return fail(std::move(*outcome).error());
  if (const auto* entered = std::get_if<Redeemed>(&**outcome)) co_return LinkEntered{entered->account_id};
  co_return LinkIgnored{};
}

}  // namespace brivane_core::auth
