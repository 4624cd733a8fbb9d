/*
 * Fixes the behaviour of Endpoint that callers build on: its defaults, the replacement of mappings
 * and bodies, the order in which a status is judged, and what its description reveals. The tests
 * work on endpoints directly and send nothing. Log output is captured where the wording of a
 * failure matters.
 */
#include "core/src/net/endpoint.h"

#include <gtest/gtest.h>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/json/value.h"

namespace brivane_core::net {
namespace {

TEST(Endpoint, NewHasTheDefaultsAndOnlyGetIsResendable) {
  Endpoint get(HttpMethod::Get, "profile/me");
  EXPECT_EQ(get.accept, "application/json");
  EXPECT_FALSE(get.bearer);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(get.body));
  // The one mapping present from the start is added by the constructor.
  EXPECT_EQ(get.statuses, (std::vector<StatusMapping>{{422, DomainErrorCode::ValidationError}}));
  EXPECT_TRUE(get.accepted.empty());
  EXPECT_TRUE(get.query.empty());
  EXPECT_TRUE(get.headers.empty());
  EXPECT_FALSE(get.log_path);
  EXPECT_TRUE(get.resendable);
  // The other methods may change something on the server, so a caller has to set `resendable`
  // itself for them.
  for (auto method : {HttpMethod::Post, HttpMethod::Put, HttpMethod::Patch, HttpMethod::Delete}) {
    EXPECT_FALSE(Endpoint(method, "x").resendable) << method_name(method);
  }
}

TEST(Endpoint, ALaterMappingOfAStatusReplacesTheEarlierOne) {
  auto endpoint = Endpoint(HttpMethod::Delete, "profile/me/deletion")
                      .status(409, DomainErrorCode::ComputerLimitReached)
                      .status(409, DomainErrorCode::AccountDeletionFinal);
  // The default 422 entry stays in front, and 409 appears once with the later code.
  EXPECT_EQ(endpoint.statuses, (std::vector<StatusMapping>{{422, DomainErrorCode::ValidationError},
                                                           {409, DomainErrorCode::AccountDeletionFinal}}));
}

// 99 and 1000 lie just outside the bounds of 100 and 999. The failed check ends the process, so it
// needs a death test, which runs the statement in a child process.
TEST(EndpointDeathTest, AStatusOutsideTheValidRangeEndsTheProcess) {
  EXPECT_DEATH(Endpoint(HttpMethod::Get, "x").status(99, DomainErrorCode::ValidationError),
               "endpoint statuses are valid");
  EXPECT_DEATH(Endpoint(HttpMethod::Get, "x").status(1000, DomainErrorCode::ValidationError),
               "endpoint statuses are valid");
}

TEST(Endpoint, CheckStatusDecidesInItsOrder) {
  // Must exist before the first check_status call, as the log lines are looked up at the end.
  brivane_log::ScopedLogCapture logs;
  Endpoint plain(HttpMethod::Get, "profile/me");
  Endpoint refresh(HttpMethod::Post, "refresh");
  // Also removes the default 422 mapping, which is why 422 on this endpoint is expected as a plain
  // Http error below.
  refresh.statuses.clear();
  refresh.status(401, DomainErrorCode::SessionExpired);
  Endpoint accepting(HttpMethod::Get, "x");
  // 422 is now both accepted and mapped, so the result shows which list is read first.
  accepting.accepted = {422, 304};

  // An empty `error` means the status must count as success. 401 appears for two endpoints:
  // without a mapping it is Unauthorized, with one it is the mapped Domain error.
  struct Case {
    const Endpoint* endpoint;
    std::uint32_t status;
    std::optional<CoreError> error;
  } cases[] = {
      {&plain, 200, std::nullopt},
      {&plain, 204, std::nullopt},
      {&plain, 299, std::nullopt},
      {&plain, 422, CoreError::domain(DomainErrorCode::ValidationError, 422)},
      {&plain, 404, CoreError::http(404)},
      {&plain, 401, CoreError::unauthorized()},
      {&plain, 503, CoreError::http(503)},
      {&plain, 302, CoreError::http(302)},
      {&refresh, 401, CoreError::domain(DomainErrorCode::SessionExpired, 401)},
      {&refresh, 422, CoreError::http(422)},
      {&accepting, 422, std::nullopt},  // accepted wins over the table
      {&accepting, 304, std::nullopt},
  };
  for (const auto& c : cases) {
    auto result = c.endpoint->check_status(c.status);
    if (c.error) {
      ASSERT_FALSE(result) << c.status;
      EXPECT_EQ(result.error(), *c.error) << c.status;
    } else {
      EXPECT_TRUE(result) << c.status;
    }
  }
  // The log line has the method, the shown path and the error, without the leading "/" that
  // describe() adds.
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug, "GET profile/me failed: http 404"));
  EXPECT_TRUE(
      logs->has(brivane_log::Level::Debug, "POST refresh failed: DOMAIN_ERROR_CODE_SESSION_EXPIRED (http 401)"));
}

TEST(Endpoint, AJsonBodyIsCompactTextInInsertionOrderAndReplacesAnyOther) {
  Endpoint endpoint(HttpMethod::Post, "computers");
  // Gives json() an earlier body of another kind to replace.
  endpoint.body = RawBody{"x", "text/plain"};
  json::Object value;
  value["name"] = "Desk";
  value["arch"] = "x86_64";
  // The double 1.0 must keep its ".0", while the integer 1 in the array below is written without
  // one.
  value["ratio"] = 1.0;
  value["ids"] = json::Array{1, -2, 1e-7};
  endpoint.json(value);
  // "name" comes before "arch" although it sorts after it, which shows that the keys are not
  // sorted.
  EXPECT_EQ(endpoint.body, RequestBody(JsonBody{R"({"name":"Desk","arch":"x86_64","ratio":1.0,"ids":[1,-2,1e-7]})"}));
}

TEST(Endpoint, DescribeShowsCountsNeverValues) {
  Endpoint endpoint(HttpMethod::Get, "profile/me");
  EXPECT_EQ(endpoint.describe(), "/profile/me");
  // The values are easy to recognize, so any that leaked would break the exact comparison below.
  endpoint.query = {"secret=s3cr3t", "b=2"};
  endpoint.headers = {{"X-Key", "hidden"}};
  endpoint.bearer = "token-value";
  EXPECT_EQ(endpoint.describe(), "/profile/me (2 query parameters)");
  endpoint.body = RawBody{"12345", "text/plain"};
  EXPECT_EQ(endpoint.describe(), "/profile/me (2 query parameters) (5 bytes)");
  // Replaces the raw body, so the byte count disappears from the description.
  endpoint.json_text(R"({"password":"x"})");
  endpoint.query.clear();
  // From here the log path stands in for the real one, which keeps values inside a path out of the
  // logs as well.
  endpoint.log_path = "profile/{}";
  EXPECT_EQ(endpoint.describe(), "/profile/{}");
  EXPECT_EQ(endpoint.shown_path(), "profile/{}");
}

}  // namespace
}  // namespace brivane_core::net
