/*
 * Keeps a register of computers in memory, each owned by an account, and answers the requests that
 * list, add, rename and delete them. Requests enter through handle or link; both match the path
 * first, then turn the bearer token into an account id and act on that account's entries. link
 * hands the connection to links_, whose messages come back through the observer set in the
 * constructor and update the same entries. computers_ and order_ hold the same ids and change
 * together under mutex_, which is not recursive.
 */
#include "tools/standin/companion_service.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "core/src/encoding/base64.h"
#include "tools/standin/taken_connection.h"

namespace brivane_standin {

namespace json = boost::json;

namespace {

constexpr std::string_view kPrefix = "computers/";
constexpr std::string_view kLinkSuffix = "/link";

Mothership::Answer answer(std::uint32_t status, std::string body = {}) {
  return Mothership::Answer{status, std::move(body)};
}
Mothership::Answer unauthorized() { return answer(401, R"({"detail":"unauthorized"})"); }
Mothership::Answer not_found() { return answer(404, R"({"detail":"not found"})"); }

// The "sub" claim of a JSON Web Token shaped access token.
std::optional<std::string> subject_of(std::string_view token) {
  // Takes the part between the first two dots: in "a.b.c" they are at 1 and 3, so substr(2, 1)
  // gives "b". Fewer than two dots, bad base64url, claims that are no JSON object or a "sub" that
  // is no string give none. The signature is not looked at, so account_of has to ask the
  // mothership about the token first.
  const auto first = token.find('.');
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto claims = brivane_core::encoding::base64url_decode(token.substr(first + 1, second - first - 1));
  if (!claims) return std::nullopt;
  boost::system::error_code ec;
  auto value = json::parse(*claims, ec);
  if (ec || !value.is_object()) return std::nullopt;
  const auto* sub = value.as_object().if_contains("sub");
  if (!sub || !sub->is_string()) return std::nullopt;
  return std::string(sub->as_string());
}

std::optional<std::string> string_member(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

json::object listed(const CompanionService::Computer& computer) {
  json::object entry;
  entry["id"] = computer.id;
  entry["name"] = computer.name;
  entry["os"] = computer.os;
  entry["arch"] = computer.arch;
  entry["app_version"] = computer.app_version;
  entry["online"] = computer.online;
  if (computer.seen_at) {
    entry["seen_at"] = *computer.seen_at;
  } else {
    entry["seen_at"] = nullptr;
  }
  boost::system::error_code ec;
  auto availability = json::parse(computer.availability_json, ec);
  // Text that does not parse, possible through add_computer, is listed as an empty object, so one
  // entry cannot fail the whole list.
  entry["availability"] = ec ? json::value(json::object()) : availability;
  return entry;
}

}  // namespace

CompanionService::CompanionService(Mothership& mothership) : mothership_(mothership) {
  // LinkServer::serve calls this after releasing its own lock, so the two mutexes are not held
  // together. A message without "availability" changes nothing, not even online or seen_at.
  links_.add_observer([this](const LinkMessage& message) {
    if (message.type != "hello" && message.type != "availability") return;
    boost::system::error_code ec;
    auto value = json::parse(message.data, ec);
    if (ec || !value.is_object()) return;
    const auto* availability = value.as_object().if_contains("availability");
    if (!availability) return;
    std::lock_guard lock(mutex_);
    // A computer can be deleted while its link is open; its messages then find no entry and are
    // dropped instead of creating one.
    if (auto found = computers_.find(message.computer_id); found != computers_.end()) {
      found->second.availability_json = json::serialize(*availability);
      found->second.online = true;
      found->second.seen_at = message.arrived_unix_ms;
    }
  });
}

std::optional<std::string> CompanionService::account_of(const std::optional<std::string>& bearer) const {
  if (!bearer || !mothership_.access_token_active(*bearer)) return std::nullopt;
  return subject_of(*bearer);
}

// Expects the caller to hold mutex_, since it reads computers_. 16 bytes are 128 bits, which take
// 22 characters at 6 bits each, so the resize cuts only padding. An id already in use leads to
// another draw.
std::string CompanionService::new_id() {
  for (;;) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
    std::string id =
        brivane_core::encoding::base64url_encode(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
    id.resize(22);
    if (!computers_.contains(id)) return id;
  }
}

std::optional<Mothership::Answer> CompanionService::handle(std::string_view method, std::string_view path,
                                                           const std::optional<std::string>& bearer,
                                                           std::string_view body) {
  const bool list = path == "computers";
  // True for "computers/abc", but not for "computers/" or for "computers/abc/link", which belongs
  // to link().
  const bool one = path.starts_with(kPrefix) && path.find('/', kPrefix.size()) == std::string_view::npos &&
                   path.size() > kPrefix.size();
  if (!list && !one) return std::nullopt;
  if (list && method != "POST" && method != "GET") return std::nullopt;
  if (one && method != "PATCH" && method != "DELETE") return std::nullopt;
  auto account = account_of(bearer);
  if (!account) return unauthorized();

  if (list && method == "GET") {
    json::array out;
    for (const auto& computer : computers_of(*account)) out.push_back(listed(computer));
    json::object answer_body;
    answer_body["computers"] = std::move(out);
    return answer(200, json::serialize(answer_body));
  }

  boost::system::error_code ec;
  auto value = body.empty() ? json::value() : json::parse(body, ec);
  if (ec || !value.is_object()) {
    // An empty body became null above, so it is refused here too; DELETE makes no use of its body.
    if (method != "DELETE") return answer(422, R"({"detail":"the body is not a JSON object"})");
  }

  if (list) {  // POST
    const auto& object = value.as_object();
    Computer computer;
    computer.account_id = *account;
    computer.name = string_member(object, "name").value_or("");
    computer.os = string_member(object, "os").value_or("");
    computer.arch = string_member(object, "arch").value_or("");
    computer.app_version = string_member(object, "app_version").value_or("");
    if (computer.name.empty()) return answer(422, R"({"detail":"a name is needed"})");
    {
      std::lock_guard lock(mutex_);
      // The new computer is not counted yet, hence the >=: with a limit of 2, an account that owns
      // 1 may add another and one that owns 2 gets 409. add_computer does not check the limit
      // itself.
      if (limit_) {
        const auto owned = std::count_if(computers_.begin(), computers_.end(),
                                         [&](const auto& entry) { return entry.second.account_id == *account; });
        if (static_cast<std::size_t>(owned) >= *limit_) return answer(409, R"({"detail":"too many computers"})");
      }
    }
    // The lock above has to be released by now, because add_computer takes the same mutex.
    const std::string id = add_computer(std::move(computer));
    json::object created;
    created["id"] = id;
    return answer(201, json::serialize(created));
  }

  const std::string_view wanted = path.substr(kPrefix.size());
  std::lock_guard lock(mutex_);
  auto found = computers_.find(wanted);
  // Another account's computer gets the same 404 as an unknown id, so the answer does not reveal
  // that it exists.
  if (found == computers_.end() || found->second.account_id != *account) return not_found();
  if (method == "DELETE") {
    // The key searched for lives in the map entry, so order_ has to be cleaned before that entry
    // is erased.
    order_.erase(std::remove(order_.begin(), order_.end(), found->first), order_.end());
    computers_.erase(found);
    return answer(204);
  }
  // Only PATCH gets here, and its body was found to be an object above, so as_object cannot throw.
  auto name = string_member(value.as_object(), "name");
  if (!name || name->empty()) return answer(422, R"({"detail":"a name is needed"})");
  found->second.name = *name;
  return answer(204);
}

std::optional<Response> CompanionService::link(std::string_view method, std::string_view path,
                                               const std::optional<std::string>& bearer) {
  if (method != "GET" || !path.starts_with(kPrefix) || !path.ends_with(kLinkSuffix)) return std::nullopt;
  const std::string_view id = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kLinkSuffix.size());
  if (id.empty() || id.find('/') != std::string_view::npos) return std::nullopt;
  Response response;
  response.headers.push_back({"Content-Type", "application/json"});
  auto account = account_of(bearer);
  if (!account) {
    response.status = 401;
    response.body = R"({"detail":"unauthorized"})";
    return response;
  }
  {
    std::lock_guard lock(mutex_);
    auto found = computers_.find(id);
    if (found == computers_.end() || found->second.account_id != *account) {
      response.status = 404;
      response.body = R"({"detail":"not found"})";
      return response;
    }
  }
  response.kind = Response::Kind::TakeOver;
  // id is a view into path, which may be gone when the take-over runs, so the closure owns a copy.
  // It also holds this, so the service must still exist then.
  response.take_over = [this, computer_id = std::string(id)](std::unique_ptr<TakenConnection> connection) {
    return links_.serve(std::move(connection), computer_id);
  };
  return response;
}

std::string CompanionService::add_computer(Computer computer) {
  std::lock_guard lock(mutex_);
  if (computer.id.empty()) computer.id = new_id();
  std::string id = computer.id;
  // An id already present keeps its place and only has its record replaced; a second entry would
  // list the computer twice.
  if (!computers_.contains(id)) order_.push_back(id);
  computers_.insert_or_assign(id, std::move(computer));
  return id;
}

void CompanionService::remove_computer(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (auto found = computers_.find(id); found != computers_.end()) computers_.erase(found);
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
}

std::optional<CompanionService::Computer> CompanionService::computer(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto found = computers_.find(id);
  if (found == computers_.end()) return std::nullopt;
  return found->second;
}

std::vector<CompanionService::Computer> CompanionService::computers_of(std::string_view account_id) const {
  std::lock_guard lock(mutex_);
  std::vector<Computer> out;
  for (const auto& id : order_) {
    // at throws for an id missing from the map, so every change has to keep order_ and computers_
    // in step.
    const auto& computer = computers_.at(id);
    if (computer.account_id == account_id) out.push_back(computer);
  }
  return out;
}

void CompanionService::set_computer_limit(std::optional<std::size_t> limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
}

}  // namespace brivane_standin
