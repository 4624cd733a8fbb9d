/*
 * Serves a scripted conversation over fake connections that share the pipe's answers, switches and
 * counters under one mutex. A write records its line and remembers it as the connection's request;
 * the first read then looks up the answer for that request, and later reads hand out the rest. A
 * write must therefore come before the first read. Connections keep a reference to the pipe, so
 * the pipe must outlive them.
 */
#include "platform/testing/scripted_sensors_pipe.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>

namespace brivane_platform::testing {

namespace asio = boost::asio;

class ScriptedSensorsPipe::Connection final : public PipeConnection {
 public:
  explicit Connection(ScriptedSensorsPipe& pipe) : pipe_(pipe) {}
  ~Connection() override {
    // open() has already counted this connection in live_, so the constructor adds nothing and the
    // destructor takes the count back.
    std::lock_guard lock(pipe_.mutex_);
    --pipe_.live_;
  }

  std::expected<bool, std::string> owner_is_expected() override {
    std::lock_guard lock(pipe_.mutex_);
    return !pipe_.foreign_;
  }

  asio::awaitable<std::expected<void, std::string>> write_all(std::string bytes) override {
    std::string line = bytes;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::function<void(const std::string&)> observer;
    {
      std::lock_guard lock(pipe_.mutex_);
      pipe_.written_.push_back(line);
      // The observer is copied under the lock and called after it is dropped, so it may call
      // answer() or hang() itself. It runs before the lookup in read_some, so an answer it sets
      // for this line still counts.
      observer = pipe_.observer_;
    }
    if (observer) observer(line);
    request_ = std::move(line);
    co_return std::expected<void, std::string>{};
  }

  asio::awaitable<std::expected<std::size_t, std::string>> read_some(std::span<char> buffer) override {
    if (!answer_) {
      bool hangs = false;
      // The answer is fixed at the first read; changing the script afterwards does not affect this
      // connection.
      answer_ = pipe_.answer_for(request_, hangs).value_or("");
      hangs_ = hangs;
    }
    if (hangs_) {
      // Waits until the caller gives up: a timer that only cancellation ends.
      asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(24 * 365));
      co_await never.async_wait(asio::use_awaitable);
      co_return std::size_t{0};
    }
    // Hands out as much as fits. An answer of 10 bytes read through a buffer of 4 gives 4, 4, 2
    // and then 0, which is the end of the stream.
    const std::size_t n = std::min(buffer.size(), answer_->size() - offset_);
    std::copy_n(answer_->data() + offset_, n, buffer.data());
    offset_ += n;
    co_return n;
  }

 private:
  ScriptedSensorsPipe& pipe_;
  std::string request_;
  std::optional<std::string> answer_;
  bool hangs_ = false;
  std::size_t offset_ = 0;
};

void ScriptedSensorsPipe::answer(const std::string& request, std::string bytes) {
  std::lock_guard lock(mutex_);
  // A request is either answered or hanging, so each setter removes it from the other's
  // collection.
  hanging_.erase(request);
  answers_[request] = std::move(bytes);
}

void ScriptedSensorsPipe::hang(const std::string& request) {
  std::lock_guard lock(mutex_);
  answers_.erase(request);
  hanging_.insert(request);
}

void ScriptedSensorsPipe::refuse_opens(std::optional<PipeOpenFailure> failure) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(failure);
}

void ScriptedSensorsPipe::set_foreign_owner(bool foreign) {
  std::lock_guard lock(mutex_);
  foreign_ = foreign;
}

void ScriptedSensorsPipe::on_write(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<std::string> ScriptedSensorsPipe::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

std::size_t ScriptedSensorsPipe::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

std::size_t ScriptedSensorsPipe::open_connections() const {
  std::lock_guard lock(mutex_);
  return live_;
}

std::optional<std::string> ScriptedSensorsPipe::answer_for(const std::string& request, bool& hangs) const {
  std::lock_guard lock(mutex_);
  hangs = hanging_.contains(request);
  auto found = answers_.find(request);
  if (found == answers_.end()) return std::nullopt;
  return found->second;
}

asio::awaitable<std::expected<std::unique_ptr<PipeConnection>, PipeOpenFailure>> ScriptedSensorsPipe::open() {
  std::optional<PipeOpenFailure> refusal;
  {
    std::lock_guard lock(mutex_);
    ++opens_;
    refusal = refusal_;
    // A refused open counts in opens_ but not in live_, as no connection exists to count it down
    // again.
    if (!refusal) ++live_;
  }
  if (refusal) co_return std::unexpected(std::move(*refusal));
  co_return std::make_unique<Connection>(*this);
}

}  // namespace brivane_platform::testing
