/*
 * Checks the services list reader on whole texts: the accepted forms of an environment, and the
 * exact error texts with their positions.
 */
#include "core/src/client/services_list.h"

#include <gtest/gtest.h>

namespace brivane_core::client {
namespace {

// A list read by mistake gives "(read)", which matches no expected error.
std::string error_of(auto result) { return result ? std::string("(read)") : result.error().to_string(); }

TEST(ServicesList, ReadsEveryEnvironmentWithOrWithoutACompanionService) {
  // Covers the object form, the array form, and a repeated name. Unknown fields such as "extra"
  // are skipped.
  auto list = parse_services_json(R"({
    "sandbox": {"mothership": "https://m.sandbox", "appServer": "https://a.sandbox", "authHub": "https://h.sandbox",
                "store": "https://s.sandbox", "companion": "https://c.sandbox"},
    "prod": ["https://m", "https://a", "https://h", "https://s", null],
    "dev": {"mothership": "m", "appServer": "a", "authHub": "h", "store": "s", "companion": null, "extra": 1},
    "dev": {"mothership": "m2", "appServer": "a2", "authHub": "h2", "store": "s2"}
  }
)");
  ASSERT_TRUE(list) << list.error().to_string();
  // "dev" is given twice but counts once.
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(list->at("sandbox"), (Services{"https://m.sandbox", "https://a.sandbox", "https://h.sandbox",
                                           "https://s.sandbox", "https://c.sandbox"}));
  EXPECT_EQ(list->at("prod"), (Services{"https://m", "https://a", "https://h", "https://s", std::nullopt}));
  EXPECT_EQ(list->at("dev"), (Services{"m2", "a2", "h2", "s2", std::nullopt}));  // the later one
}

TEST(ServicesList, RefusesTheWholeListForOneBadEnvironment) {
  // Columns count from 1: the missing `store` is noticed at the closing brace, column 56, and the
  // short array at its bracket, column 25. An array needs all five elements, even a null
  // companion, while an object may leave companion out. Column 0 means that nothing was read yet.
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {R"({"prod":{"mothership":"m","appServer":"a","authHub":"h"}})", "missing field `store` at line 1 column 56"},
      {R"({"prod":["m","a","h","s"]})",
       "invalid length 4, expected struct Services with 5 elements at line 1 column 25"},
      {R"(["m","a","h","s",null])", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"({"prod":7})", "invalid type: integer `7`, expected struct Services at line 1 column 9"},
      {R"({} x)", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse_services_json(c.text)), c.error) << c.text;
}

}  // namespace
}  // namespace brivane_core::client
