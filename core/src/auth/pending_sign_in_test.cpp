/*
 * Checks that the JSON of a waiting sign-in is accepted in both shapes, and that bad texts give
 * their exact message, line and column included.
 */
#include "core/src/auth/pending_sign_in.h"

#include <gtest/gtest.h>

namespace brivane_core::auth {
namespace {

// A successful read gives "(read)", so a text that should fail shows up as a mismatch instead of
// error() being asked of a value.
std::string error_of(auto result) { return result ? std::string("(read)") : result.error().to_string(); }

TEST(PendingSignIn, ReadsObjectOrArrayFollowedOnlyByWhiteSpace) {
  const PendingSignIn expected{"st", "ver", 1700000000000};
  EXPECT_EQ(parse_pending_sign_in(R"({"state":"st","verifier":"ver","expires_at_ms":1700000000000})"
                                  "\n")
                .value(),
            expected);
  EXPECT_EQ(parse_pending_sign_in(R"({"expires_at_ms":1700000000000,"x":[],"verifier":"ver","state":"st"})").value(),
            expected);
  EXPECT_EQ(parse_pending_sign_in(R"(["st","ver",1700000000000])").value(), expected);

  // Columns count from 1. In the first text the closing brace is character 49, so the stray x is
  // at 50; the second ends with its brace at 31, where the missing field is noticed.
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {R"({"state":"st","verifier":"ver","expires_at_ms":1}x)", "trailing characters at line 1 column 50"},
      {R"({"state":"st","verifier":"ver"})", "missing field `expires_at_ms` at line 1 column 31"},
      {R"(["st","ver"])", "invalid length 2, expected struct PendingSignIn with 3 elements at line 1 column 12"},
      {R"({"state":"st","verifier":"ver","expires_at_ms":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 50"},
      {R"({"state":"st","state":"s","verifier":"v","expires_at_ms":1})", "duplicate field `state` at line 1 column 22"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse_pending_sign_in(c.text)), c.error) << c.text;
}

}  // namespace
}  // namespace brivane_core::auth
