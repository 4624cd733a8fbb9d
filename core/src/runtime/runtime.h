// Runtime: the core's asynchronous runtime. An io_context run by worker threads that are
// all named "brivane-core", and a blocking pool (also "brivane-core" threads) for SQLite,
// files and other calls that block. Dropping the runtime stops both and joins the threads;
// tasks still pending are destroyed with it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/src/runtime/oneshot.h"
#include "platform/check.h"

namespace brivane_core::runtime {

inline constexpr const char* kThreadName = "brivane-core";

class Runtime {
 public:
  struct Options {
    // 0: one per hardware thread. 1 gives the single-threaded flavour.
    std::size_t worker_threads = 0;
    std::size_t blocking_threads = 4;
  };

  Runtime() : Runtime(Options{}) {}
  explicit Runtime(Options options);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  boost::asio::any_io_executor blocking_executor() { return blocking_.get_executor(); }
  std::size_t worker_count() const { return workers_.size(); }

  // Runs `work` on the blocking pool and resumes the caller on its own executor with the
  // result. A caller that is cancelled stops waiting; the work itself runs to its end. An
  // exception of the work is rethrown in the caller (where, like any exception escaping a
  // task, it is a broken invariant), never on the pool's thread.
  template <typename Work>
  boost::asio::awaitable<std::invoke_result_t<Work>> run_blocking(Work work) {
    using R = std::invoke_result_t<Work>;
    using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
    auto [sender, receiver] = oneshot<std::variant<Stored, std::exception_ptr>>();
    boost::asio::post(blocking_, [work = std::move(work), sender = std::move(sender)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          work();
          sender.send(true);
        } else {
          sender.send(work());
        }
      } catch (...) {
        sender.send(std::current_exception());
      }
    });
    auto outcome = co_await receiver.receive();
    BRIVANE_CHECK(outcome.has_value(), "the blocking pool dropped work it was given");
    if (auto* error = std::get_if<std::exception_ptr>(&*outcome)) std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<R>) co_return std::move(std::get<Stored>(*outcome));
  }

  // As run_blocking for work with a value, but gives none when the pool dropped the work
  // without running it (it was shutting down), so the caller can tell that apart.
  template <typename Work>
  boost::asio::awaitable<std::optional<std::invoke_result_t<Work>>> try_run_blocking(Work work) {
    using R = std::invoke_result_t<Work>;
    auto [sender, receiver] = oneshot<R>();
    boost::asio::post(blocking_,
                      [work = std::move(work), sender = std::move(sender)]() mutable { sender.send(work()); });
    co_return co_await receiver.receive();
  }

  // Runs `task` on the runtime and blocks the calling thread (never a runtime thread) until
  // it ends; for main() and tests. An exception of the task is rethrown here.
  template <typename T>
  T block_on(boost::asio::awaitable<T> task) {
    std::promise<T> promise;
    auto future = promise.get_future();
    boost::asio::co_spawn(io_, std::move(task), [&promise](std::exception_ptr error, auto... value) {
      if (error) {
        promise.set_exception(error);
      } else if constexpr (std::is_void_v<T>) {
        promise.set_value();
      } else {
        promise.set_value(std::move(value)...);
      }
    });
    return future.get();
  }

  // Stops both pools and joins their threads (the destructor does this too).
  void shutdown();

 private:
  boost::asio::io_context io_;
  boost::asio::io_context blocking_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> io_work_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> blocking_work_;
  std::vector<std::thread> workers_;
  std::vector<std::thread> blockers_;
};

}  // namespace brivane_core::runtime
