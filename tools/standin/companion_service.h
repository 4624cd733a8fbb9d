// The stand-in's companion service: the account's computers and the companion link.
//   POST computers            registers a computer for the token's account: 201 {"id": ...};
//                             409 once the account has its limit of computers
//   GET computers             {"computers": [...]} of the account
//   PATCH computers/{id}      {"name": ...}: 204, or 404 for a computer of another account
//   DELETE computers/{id}     204, or 404
//   GET computers/{id}/link   the WebSocket upgrade (link_server.h): 401 for a token the
//                             main backend does not accept, 404 for a computer that is not
//                             the account's
// Every route answers 401 without an access token that the main backend accepts now.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/standin/https_server.h"
#include "tools/standin/link_server.h"
#include "tools/standin/mothership.h"

namespace brivane_standin {

class CompanionService {
 public:
  struct Computer {
    std::string id;
    std::string account_id;
    std::string name;
    std::string os;
    std::string arch;
    std::string app_version;
    bool online = false;
    std::optional<std::int64_t> seen_at;   // ms since 1970
    std::string availability_json = "{}";  // as the last hello or availability message gave it
  };

  explicit CompanionService(Mothership& mothership);

  // The answer of a computers route; none for a path that is none of them.
  std::optional<Mothership::Answer> handle(std::string_view method, std::string_view path,
                                           const std::optional<std::string>& bearer, std::string_view body);

  // The answer to GET computers/{id}/link: a refusal, or the take-over into the link
  // server; none for a path that is not a link's.
  std::optional<Response> link(std::string_view method, std::string_view path,
                               const std::optional<std::string>& bearer);

  // A computer registered as if by POST (its id: 22 characters of A-Z, a-z, 0-9, - and _).
  std::string add_computer(Computer computer);
  void remove_computer(std::string_view id);
  std::optional<Computer> computer(std::string_view id) const;
  std::vector<Computer> computers_of(std::string_view account_id) const;
  // The most computers one account may register (none: no limit).
  void set_computer_limit(std::optional<std::size_t> limit);

  LinkServer& links() { return links_; }

 private:
  std::optional<std::string> account_of(const std::optional<std::string>& bearer) const;
  std::string new_id();

  Mothership& mothership_;
  LinkServer links_;
  mutable std::mutex mutex_;
  std::map<std::string, Computer, std::less<>> computers_;
  std::vector<std::string> order_;  // ids in the order registered
  std::optional<std::size_t> limit_;
};

}  // namespace brivane_standin
