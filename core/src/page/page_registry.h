// PageRegistry: the open pages of one page type (the core's models of what the windows and
// the tray show). Each new page gets the next id of its type, counting from 1 and never
// reused; the UI reaches an open page by its id to send it intents; the opener gets the
// page's PageStateStream. A page is open exactly as long as that stream lives: dropping it
// closes the page and runs the type's close hook.
//
// A page type is a record that the type owns, built as Page(id, the type's data...): it
// holds its id and the only sending side of its state watch (PageRecord below gives both),
// and names itself and its close hook:
//
//   class HardwareSensors : public PageRecord<HardwareSensorsStatus> {
//    public:
//     static constexpr std::string_view kTypeName = "HardwareSensors";
//     HardwareSensors(PageId id, std::string helper_path);
//     void on_closed();  // the close hook: takes the page's task out and cancels it
//   };
//
// Any thread or task may open, look up or close pages at once. The registry's lock is held
// only to insert, remove, look up or copy; the open and close log lines and the close hook
// run after it is released.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/src/error/result.h"
#include "core/src/page/state_stream.h"
#include "core/src/runtime/watch.h"
#include "platform/check.h"

namespace brivane_core {

using PageId = std::uint64_t;

// The id and the state watch that every page record holds. The record is the watch's only
// writer, so the watch (and every stream on it) ends when the record itself goes.
template <typename StateType>
class PageRecord {
 public:
  using State = StateType;

  PageRecord(PageId id, State first) : id_(id), states_(std::move(first)) {}
  PageRecord(const PageRecord&) = delete;
  PageRecord& operator=(const PageRecord&) = delete;

  PageId id() const { return id_; }
  const runtime::WatchCell<State>& states() const { return states_; }
  // Publishes `state`: every publish reaches the page's stream, also one of a state equal to
  // the current. True when it differs from the current state.
  bool publish(State state) { return states_.replace(std::move(state)); }
  State state() const { return states_.get(); }

 private:
  PageId id_;
  runtime::WatchCell<State> states_;
};

template <typename Page>
concept PageType = requires(Page& page, const Page& const_page) {
  typename Page::State;
  { Page::kTypeName } -> std::convertible_to<std::string_view>;
  { const_page.id() } -> std::convertible_to<PageId>;
  { const_page.states().subscribe() } -> std::same_as<runtime::WatchReceiver<typename Page::State>>;
  {page.on_closed()};
};

namespace page_detail {

// Debug "{} page {} opened".
void log_opened(std::string_view type_name, PageId id);
// Debug "{} page {} closed with the call that opened it".
void log_closed(std::string_view type_name, PageId id);
// Info "An intent named {} page {}, which is not open"; the InvalidRequest "no open page {}".
CoreError not_open(std::string_view type_name, PageId id);

template <typename Page>
struct PageMap {
  std::mutex mutex;
  std::unordered_map<PageId, std::shared_ptr<Page>> pages;
};

}  // namespace page_detail

// The opener's stream of its page's states (StateStream's behaviour), which keeps the page
// open. Move-only; a moved-from stream closes nothing. Dropping it, on any thread:
// the stream stops reading the watch, the page leaves the registry, the close line is
// logged and the type's close hook runs, exactly once. Holders of other handles of the page
// (its own task, an intent in progress) keep the record alive until they let go.
template <PageType Page>
class PageStateStream {
 public:
  using State = typename Page::State;

  PageStateStream(PageStateStream&& other) noexcept
      : map_(std::move(other.map_)), id_(other.id_), states_(std::move(other.states_)) {
    other.states_.reset();
  }
  PageStateStream& operator=(PageStateStream&& other) noexcept {
    if (this != &other) {
      close();
      map_ = std::move(other.map_);
      id_ = other.id_;
      states_ = std::move(other.states_);
      other.states_.reset();
    }
    return *this;
  }
  PageStateStream(const PageStateStream&) = delete;
  PageStateStream& operator=(const PageStateStream&) = delete;
  ~PageStateStream() { close(); }

  PageId page_id() const { return id_; }

  // The current state at once, then the newest state after each change. While the stream
  // lives the registry holds the page, so it does not end on its own.
  boost::asio::awaitable<std::optional<State>> next() {
    BRIVANE_CHECK(states_.has_value(), "next() on a page state stream that was moved away");
    co_return co_await states_->next();
  }

 private:
  template <PageType>
  friend class PageRegistry;

  PageStateStream(std::shared_ptr<page_detail::PageMap<Page>> map, PageId id, runtime::WatchReceiver<State> receiver)
      : map_(std::move(map)), id_(id), states_(std::in_place, std::move(receiver)) {}

  void close() noexcept {
    if (!map_) return;
    states_.reset();
    std::shared_ptr<Page> page;
    {
      std::lock_guard lock(map_->mutex);
      if (auto node = map_->pages.extract(id_)) page = std::move(node.mapped());
    }
    if (page) {
      page_detail::log_closed(Page::kTypeName, id_);
      page->on_closed();
    }
    page.reset();
    map_.reset();
  }

  std::shared_ptr<page_detail::PageMap<Page>> map_;
  PageId id_ = 0;
  std::optional<StateStream<State>> states_;
};

template <PageType Page>
class PageRegistry {
 public:
  PageRegistry() : map_(std::make_shared<page_detail::PageMap<Page>>()) {}
  PageRegistry(const PageRegistry&) = delete;
  PageRegistry& operator=(const PageRegistry&) = delete;

  // Builds Page(next id, data...), enters it and gives the page (for its own task) and the
  // stream of its states (for the opener). Cannot fail.
  template <typename... Data>
  std::pair<std::shared_ptr<Page>, PageStateStream<Page>> open(Data&&... data) {
    const PageId id = next_id_.fetch_add(1, std::memory_order_relaxed);
    auto page = std::make_shared<Page>(id, std::forward<Data>(data)...);
    BRIVANE_CHECK(page->id() == id, "a page record must keep the id it was built with");
    auto receiver = page->states().subscribe();
    {
      std::lock_guard lock(map_->mutex);
      map_->pages.emplace(id, page);
    }
    page_detail::log_opened(Page::kTypeName, id);
    return {page, PageStateStream<Page>(map_, id, std::move(receiver))};
  }

  // The open page `id`, for an intent; InvalidRequest "no open page {}" when it was never
  // opened or has closed (even while its task is still finishing).
  Result<std::shared_ptr<Page>> get(PageId id) const {
    std::lock_guard lock(map_->mutex);
    auto found = map_->pages.find(id);
    if (found == map_->pages.end()) return fail(page_detail::not_open(Page::kTypeName, id));
    return found->second;
  }

  // Every open page of the type, in no particular order.
  std::vector<std::shared_ptr<Page>> open_pages() const {
    std::lock_guard lock(map_->mutex);
    std::vector<std::shared_ptr<Page>> pages;
    pages.reserve(map_->pages.size());
    for (const auto& [id, page] : map_->pages) pages.push_back(page);
    return pages;
  }

 private:
  // Shared with every stream handed out, so a stream may outlive the registry.
  std::shared_ptr<page_detail::PageMap<Page>> map_;
  std::atomic<PageId> next_id_{1};
};

}  // namespace brivane_core
