// A scripted sensors pipe: answers each request line with the bytes a test put under it,
// and records every line that was written to it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sensors_pipe.h"

namespace brivane_platform::testing {

class ScriptedSensorsPipe final : public SensorsPipe {
 public:
  // The bytes the server writes after reading `request` (the line without its line feed);
  // a request without an answer gets an empty answer.
  void answer(const std::string& request, std::string bytes);
  // A request whose answer never comes (the read waits until it is cancelled).
  void hang(const std::string& request);
  // Every open fails this way; none: opens connect.
  void refuse_opens(std::optional<PipeOpenFailure> failure);
  // The server runs as another owner than the client requires.
  void set_foreign_owner(bool foreign);
  // Called with each line as it is written (without its line feed), outside the pipe's lock.
  void on_write(std::function<void(const std::string&)> observer);

  // The lines written, in order, each without its line feed (and whole writes that did not
  // end in one, as they came).
  std::vector<std::string> written() const;
  std::size_t opens() const;
  // Connections that are open right now.
  std::size_t open_connections() const;

  boost::asio::awaitable<std::expected<std::unique_ptr<PipeConnection>, PipeOpenFailure>> open() override;

 private:
  class Connection;
  std::optional<std::string> answer_for(const std::string& request, bool& hangs) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> answers_;
  std::set<std::string> hanging_;
  std::optional<PipeOpenFailure> refusal_;
  bool foreign_ = false;
  std::function<void(const std::string&)> observer_;
  std::vector<std::string> written_;
  std::size_t opens_ = 0;
  std::size_t live_ = 0;
};

}  // namespace brivane_platform::testing
