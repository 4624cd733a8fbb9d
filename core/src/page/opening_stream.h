// OpeningStream: what an opener gets from a page type that may refuse to open. Either the
// open page's PageStateStream (its states, as items) or one item, a state or an error,
// given once before the stream ends, for an opening that opened no page.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <utility>
#include <variant>

#include "core/src/error/result.h"
#include "core/src/page/page_registry.h"

namespace brivane_core {

template <PageType Page>
class OpeningStream {
 public:
  using State = typename Page::State;
  using Item = Result<State>;

  explicit OpeningStream(PageStateStream<Page> page) : source_(std::in_place_index<0>, std::move(page)) {}
  // A stream of `only`, then its end; no page is open.
  static OpeningStream single(Item only) { return OpeningStream(std::move(only)); }

  // The open page's id; 0 when no page opened.
  PageId page_id() const { return source_.index() == 0 ? std::get<0>(source_).page_id() : 0; }

  // The next item; none once the stream has ended.
  boost::asio::awaitable<std::optional<Item>> next() {
    if (source_.index() == 0) {
      auto state = co_await std::get<0>(source_).next();
      if (!state) co_return std::nullopt;
      co_return Item(std::move(*state));
    }
    auto& only = std::get<1>(source_);
    co_return std::exchange(only, std::nullopt);
  }

 private:
  explicit OpeningStream(Item only) : source_(std::in_place_index<1>, std::move(only)) {}

  std::variant<PageStateStream<Page>, std::optional<Item>> source_;
};

}  // namespace brivane_core
