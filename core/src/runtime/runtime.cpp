/*
 * Starts one group of threads for each of two io_contexts, and stops and joins both groups on
 * shutdown.
 */
#include "core/src/runtime/runtime.h"

#include "platform/thread_name.h"

namespace brivane_core::runtime {

Runtime::Runtime(Options options) {
  std::size_t workers = options.worker_threads;
  // hardware_concurrency() may return 0, hence the floor of one thread.
  if (workers == 0) workers = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  std::size_t blockers = std::max<std::size_t>(1, options.blocking_threads);

  // The guards come before the threads: without them run() would return at once on an empty
  // context.
  io_work_.emplace(io_.get_executor());
  blocking_work_.emplace(blocking_.get_executor());
  auto run = [](boost::asio::io_context& context) {
    return [&context] {
      brivane_platform::set_current_thread_name(kThreadName);
      context.run();
    };
  };
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back(run(io_));
  for (std::size_t i = 0; i < blockers; ++i) blockers_.emplace_back(run(blocking_));
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  io_work_.reset();
  blocking_work_.reset();
  // Makes run() return without draining the queue.
  io_.stop();
  blocking_.stop();
  for (auto& thread : workers_) {
    // The check lets shutdown() run again from the destructor.
    if (thread.joinable()) thread.join();
  }
  for (auto& thread : blockers_) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace brivane_core::runtime
