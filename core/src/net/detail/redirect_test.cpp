/*
 * Checks URL parsing, the Host header text and the redirect rules as plain function calls, with no
 * connection opened. The redirect tests start from one POST that carries a token and a body, so
 * each can show what a given status or location removes and what it leaves.
 */
#include "core/src/net/detail/redirect.h"

#include <gtest/gtest.h>

#include "core/src/net/detail/url.h"

namespace brivane_core::net::detail {
namespace {

// The origin and target must match the current URL that the tests pass to follow_redirect, since
// the origin comparison uses the request's own field and not that URL.
WireRequest post_with_token() {
  WireRequest request;
  request.method = "POST";
  request.origin = {"127.0.0.1", 8443};
  request.target = "/refresh";
  request.headers = {
      {"Accept", "application/json"}, {"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}};
  request.body = "{}";
  return request;
}

TEST(ParseUrl, SplitsOriginAndTarget) {
  auto url = parse_url("https://Example.COM:8443/a/b?x=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->origin, (Origin{"example.com", 8443}));
  EXPECT_EQ(url->target, "/a/b?x=1");
  // An empty path becomes "/", and a missing port becomes the scheme's default.
  EXPECT_EQ(parse_url("https://h")->target, "/");
  EXPECT_EQ(parse_url("https://h")->origin.port, 443);
  EXPECT_EQ(parse_url("https://[::1]:9/x")->origin.host, "::1");
  // The brackets that parsing removed from an IPv6 host come back here, while port 443 is left
  // out.
  EXPECT_EQ(host_header({"::1", 9}), "[::1]:9");
  EXPECT_EQ(host_header({"h", 443}), "h");
  // In order: a space in the host, a scheme other than http or https, an empty host, user
  // information, no scheme at all, and port 0.
  for (auto bad : {"https://a b/", "ftp://h/x", "https:///x", "https://u:p@h/x", "/relative", "https://h:0/"}) {
    EXPECT_FALSE(parse_url(bad)) << bad;
  }
}

TEST(FollowRedirect, KeepsTheTokenOnlyWithinTheOrigin) {
  // The relative location "other?q=1" replaces the last segment of "/refresh", which gives
  // "/other?q=1". The last two rows change only the port or only the host, so each shows that one
  // difference is enough to lose the token.
  struct Case {
    std::string_view location;
    Origin origin;
    std::string_view target;
    bool keeps_authorization;
  } cases[] = {
      {"/moved", {"127.0.0.1", 8443}, "/moved", true},
      {"other?q=1", {"127.0.0.1", 8443}, "/other?q=1", true},
      {"https://127.0.0.1:8443/x", {"127.0.0.1", 8443}, "/x", true},
      {"https://127.0.0.1:9443/x", {"127.0.0.1", 9443}, "/x", false},  // another port
      {"https://localhost:8443/x", {"localhost", 8443}, "/x", false},  // another host
  };
  for (const auto& c : cases) {
    // 307 changes neither method nor body, so only the origin rule can alter the headers here.
    auto hop = follow_redirect(post_with_token(), "https://127.0.0.1:8443/refresh", 307, c.location);
    ASSERT_TRUE(hop) << c.location;
    EXPECT_EQ(hop->request.origin, c.origin) << c.location;
    EXPECT_EQ(hop->request.target, c.target) << c.location;
    EXPECT_EQ(find_header(hop->request.headers, "Authorization").has_value(), c.keeps_authorization) << c.location;
    EXPECT_EQ(hop->request.method, "POST");  // 307 keeps method and body
    EXPECT_EQ(hop->request.body, "{}");
  }
}

TEST(FollowRedirect, RefusesHttpsToHttp) {
  // Host and port equal those of the request, so the two origins compare equal and only the scheme
  // can cause the refusal.
  auto hop = follow_redirect(post_with_token(), "https://127.0.0.1:8443/refresh", 302, "http://127.0.0.1:8443/x");
  ASSERT_FALSE(hop);
  EXPECT_EQ(hop.error(), "a redirect from https to http is refused");
}

TEST(FollowRedirect, SeeOtherAndPostsMovedBecomeGetsWithoutBody) {
  for (std::uint32_t status : {301u, 302u, 303u}) {
    auto hop = follow_redirect(post_with_token(), "https://127.0.0.1:8443/refresh", status, "/next");
    ASSERT_TRUE(hop);
    EXPECT_EQ(hop->request.method, "GET") << status;
    EXPECT_FALSE(hop->request.body) << status;
    EXPECT_FALSE(find_header(hop->request.headers, "Content-Type")) << status;
  }
  // 308 is the counterpart of 301 that leaves a POST as it is.
  auto permanent = follow_redirect(post_with_token(), "https://127.0.0.1:8443/refresh", 308, "/next");
  ASSERT_TRUE(permanent);
  EXPECT_EQ(permanent->request.method, "POST");
  EXPECT_TRUE(permanent->request.body);
  EXPECT_TRUE(is_redirect(308));
  // 304 and 300 are in the 3xx range but are not followed, so a range check would not do.
  EXPECT_FALSE(is_redirect(304));
  EXPECT_FALSE(is_redirect(300));
}

}  // namespace
}  // namespace brivane_core::net::detail
