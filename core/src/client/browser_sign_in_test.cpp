// The browser sign-in over a whole client: the page, its loopback listener on a real
// socket, the stand-in's sign-in page and token exchange over TLS, a "browser" that
// follows the address, and the account it signs in.
#include "core/src/account/browser_sign_in.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "core/src/account/auth_service.h"
#include "core/src/auth/loopback_request.h"
#include "core/src/auth/pending_sign_in.h"
#include "core/src/auth/session.h"
#include "core/src/auth/sign_in_request.h"
#include "core/src/client/client_test_fixture.h"
#include "platform/testing/child_process.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/test_process.h"

namespace brivane_core::auth {
namespace {

namespace asio = boost::asio;
using brivane_log::Level;
using brivane_platform::testing::ScopedEnv;
using brivane_platform::testing::TestProcess;
using brivane_standin::Action;
using brivane_standin::Hold;
using net::testing::eventually;
using ::testing::Not;

// The tests look up log lines by these targets: the page's own messages and code redemption under
// the first, link handling under the second.
constexpr std::string_view kTarget = "brivane_core::auth::browser_sign_in";
constexpr std::string_view kServiceTarget = "brivane_core::auth::service";

// The value of `key` in the sign-in address's query, as sent.
std::string query_value(std::string_view url, std::string_view key) {
  // The needle includes the equals sign, so asking for code does not stop at code_challenge=,
  // which begins with the same letters.
  const std::string needle = fmt::format("{}=", key);
  // The index always rests on a separator, first the question mark and then each ampersand, so a
  // key matches only at the start of a parameter and not inside a value. An address without a
  // question mark skips the loop and gives "".
  for (std::size_t at = url.find('?'); at != std::string_view::npos; at = url.find('&', at + 1)) {
    if (url.substr(at + 1).starts_with(needle)) {
      const auto from = at + 1 + needle.size();
      // For the last parameter the find gives npos, and the huge count left after subtracting is
      // cut by substr to the rest of the string. In "?a=1&b=2", key b matches at index 4, so the
      // value starts at 4 + 1 + 2 = 7 and is "2".
      return std::string(url.substr(from, url.find('&', from) - from));
    }
  }
  return {};
}

// Only for an address that names a port: without loopback_port the value is "" and stoul throws
// std::invalid_argument.
std::uint16_t port_of(std::string_view url) {
  return static_cast<std::uint16_t>(std::stoul(query_value(url, "loopback_port")));
}

// One connection to the listener, driven from the test's thread.
class Peer {
 public:
  // Connects; false when nothing listens on the port.
  bool connect(std::uint16_t port) {
    boost::system::error_code error;
    socket_.connect({asio::ip::address_v4::loopback(), port}, error);
    if (error) return false;
    timeval limit{10, 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return true;
  }

  // Sends `bytes`, then reads up to the end of the answer's head (a callback's connection
  // stays open while its code is redeemed) or until the listener closes ("" when it closes,
  // or resets, without a byte).
  std::string send(std::string_view bytes) {
    boost::system::error_code error;
    // The write's error is not looked at, because the read below sets the same variable: a
    // listener that has already closed ends the loop there. Empty bytes send nothing, which is how
    // a silent connection is made.
    asio::write(socket_, asio::buffer(bytes), error);
    std::string answer;
    char buffer[1024];
    while (answer.find("\r\n\r\n") == std::string::npos) {
      const std::size_t read = socket_.read_some(asio::buffer(buffer), error);
      // End of stream and a reset both end up here, and whatever arrived before them is returned
      // as it is.
      if (error) break;
      answer.append(buffer, read);
    }
    return answer;
  }

 private:
  // Declared before the socket because members are built in this order and destroyed in reverse,
  // and the socket needs its context for its whole life.
  asio::io_context io_;
  asio::ip::tcp::socket socket_{io_};
};

// One request on a connection of its own; none when nothing listens on the port.
std::optional<std::string> talk(std::uint16_t port, std::string_view bytes) {
  // The connection lasts until this function returns, so it closes as soon as the answer's head is
  // in. A refused connection gives nullopt, while one that is closed without an answer gives "",
  // and the tests tell the two apart.
  Peer peer;
  if (!peer.connect(port)) return std::nullopt;
  return peer.send(bytes);
}

// True only for an outright refusal; a success or another error counts as not yet closed. While
// the listener still runs, each call makes a real connection to it and drops it, so callers poll
// this through eventually.
bool refuses_connections(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect({asio::ip::address_v4::loopback(), port}, error);
  return error == asio::error::connection_refused;
}

// Adds page helpers to the client fixture. The page works on other threads against a clock the
// test moves by hand, so there are two kinds of waiting: eventually and until wait in real time
// for a result, while time limits pass only through clock->advance. Before advancing, a test calls
// wait_for_sleepers, since a timer armed after the jump would count from the later time.
class BrowserSignInTest : public client::testing::ClientFixture {
 protected:
  AuthService& service() { return client().auth_service(); }

  // The returned stream is what keeps the page open: destroying it closes the page and its
  // listener. The empty device name lets the service take the name from COMPUTERNAME.
  PageStateStream<BrowserSignIn> open_page() {
    auto opened = service().start_browser_sign_in("");
    // The streamed text is evaluated only when the expectation fails, so error() is not called on
    // a result that holds a stream.
    EXPECT_TRUE(opened) << opened.error().to_string();
    if (!opened) throw std::runtime_error("no page");
    return std::move(*opened);
  }

  // A page that is closed or was never opened gives a default status instead of an error, so
  // polling code needs no separate check.
  BrowserSignInStatus status_of(PageId id) {
    auto page = client().browser_sign_ins().get(id);
    return page ? (*page)->state() : BrowserSignInStatus{};
  }

  // Waits (in real time, for tasks on other threads) until the page's state is a `State`.
  template <typename State>
  std::optional<State> until(PageId id, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::optional<State> found;
    eventually(
        [&] {
          auto status = status_of(id);
          // The state is copied out of the same snapshot that was tested. Reading the page again
          // after the wait could find that it had moved on.
          if (status.state && std::holds_alternative<State>(*status.state)) found = std::get<State>(*status.state);
          return found.has_value();
        },
        limit);
    return found;
  }

  // A page that does not reach this state in time is recorded as a failure and gives a default
  // state, so the helper never reads an empty optional.
  SignInWaiting waiting(PageId id) {
    auto state = until<SignInWaiting>(id);
    EXPECT_TRUE(state) << "the page never waited";
    return state.value_or(SignInWaiting{});
  }

  // There is one record for the whole client, not one per page, so a later page's request replaces
  // an earlier one. No record gives nullopt, which is how the tests see that a request was
  // consumed.
  std::optional<PendingSignIn> pending() {
    auto stored = secret(std::string(kPendingSignInKey));
    if (!stored) return std::nullopt;
    return read_pending_sign_in(*stored).value();
  }

  std::string callback(std::string_view state, std::string_view code) {
    return fmt::format("GET /callback?code={}&state={} HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: {}\r\n\r\n", code, state,
                       standin.url());
  }

  // The stand-in's CA in a file, for the fake browser.
  std::string ca_file() {
    const auto path = dir / "standin-ca.pem";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed out.
    std::ofstream(path) << standin.ca_pem();
    return path.string();
  }

  // Runs the program named by $BROWSER (the fake browser) on `url`; its one line.
  std::string follow_with_browser(const std::string& url) {
    // The variable is set only until this function returns; the program to run is then read back
    // from it.
    ScopedEnv browser("BROWSER", BRIVANE_FAKE_BROWSER);
    TestProcess process({std::getenv("BROWSER"), url}, {{"BRIVANE_FAKE_BROWSER_CA", ca_file()}});
    EXPECT_TRUE(process.started());
    // With no line within 30 s the placeholder is returned, so the caller's comparison fails with
    // readable text.
    return process.read_line(std::chrono::seconds(30)).value_or("(nothing)");
  }

  bool logged_at(Level level, std::string_view target, std::string_view message) {
    return logged(level, target, message);
  }

  void expect_signed_in_as_demo() {
    // The account may reach this status a little after the page does, so it is awaited before its
    // contents are read.
    EXPECT_TRUE(eventually([&] { return std::holds_alternative<SignedIn>(account().state().status); }));
    const auto state = account().state();
    // A failed ASSERT leaves only this helper, not the calling test; it is here to guard the
    // std::get that follows.
    ASSERT_TRUE(std::holds_alternative<SignedIn>(state.status));
    const auto& signed_in = std::get<SignedIn>(state.status);
    EXPECT_EQ(signed_in.account_id, "demo");
    ASSERT_TRUE(signed_in.profile);
    EXPECT_EQ(signed_in.profile->nickname, "Account demo");
    auto access = secret(access_token_key("demo"));
    auto refresh = secret(refresh_token_key("demo"));
    ASSERT_TRUE(access && refresh);
    EXPECT_TRUE(standin.mothership().access_token_active(*access));
    EXPECT_TRUE(standin.mothership().refresh_token_active(*refresh));
    EXPECT_EQ(kv("current_account"), "demo");
    EXPECT_EQ(pending(), std::nullopt);
  }
};

TEST_F(BrowserSignInTest, StartsWaitingWithTheAddressAndKeepsTheRequest) {
  // The space in the name makes the escaping visible: it has to appear as a plus sign in the
  // address.
  ScopedEnv name("COMPUTERNAME", "MY PC");
  auto stream = open_page();
  const PageId id = stream.page_id();
  // The stream begins with the status from before the request is made, which has an id but no
  // state.
  EXPECT_EQ(run(stream.next()), (BrowserSignInStatus{id, std::nullopt}));
  const SignInWaiting state = waiting(id);

  const auto stored = pending();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->state.size(), 43u);
  // 43 characters is the least that PKCE allows for a verifier.
  EXPECT_EQ(stored->verifier.size(), 43u);
  // A request lives 1,020,000 ms, which is 1020 s or 17 minutes. The clock has not been moved, so
  // the expiry is counted straight from kNow, which is in seconds and is widened before being
  // multiplied.
  EXPECT_EQ(stored->expires_at_ms, static_cast<std::int64_t>(client::testing::kNow) * 1000 + 1'020'000);
  EXPECT_EQ(state.until_ms, stored->expires_at_ms);
  const std::uint16_t port = port_of(state.authorize_url);
  // The whole address is compared, so the order and escaping of its parameters count too. State
  // and challenge are derived from the stored record, which shows that the address and the record
  // belong to the same request.
  EXPECT_EQ(state.authorize_url,
            fmt::format("{}/authorize?client_id=companion&response_type=code&state={}&code_challenge={}"
                        "&code_challenge_method=S256&device_name=MY+PC&loopback_port={}",
                        standin.url(), stored->state, code_challenge(stored->verifier), port));
  EXPECT_TRUE(logged_at(Level::Info, kTarget,
                        fmt::format("Browser sign-in page {}: waiting for the code (port Some({})) until {}", id, port,
                                    stored->expires_at_ms)));
  // Publishing the same state again wakes nobody: the stream's next state is a real change.
  EXPECT_EQ(run(stream.next()), (BrowserSignInStatus{id, state}));
}

TEST_F(BrowserSignInTest, SignsInEndToEndThroughTheBrowserAndTheLoopbackListener) {
  run(account_open());
  auto stream = open_page();
  const PageId id = stream.page_id();
  const SignInWaiting state = waiting(id);

  // The fake browser prints this when the listener answered its callback; when it cannot reach the
  // listener it prints the app link instead.
  EXPECT_EQ(follow_with_browser(state.authorize_url), "callback 200");
  EXPECT_EQ(until<SignInEntered>(id), SignInEntered{"demo"});
  expect_signed_in_as_demo();

  const auto exchanges = standin.requests_to("POST", "authorize/token");
  ASSERT_EQ(exchanges.size(), 1u);
  // The exchange carries no Authorization header: the client is named in the body.
  EXPECT_EQ(exchanges[0].header("Authorization"), std::nullopt);
  EXPECT_THAT(exchanges[0].body, ::testing::StartsWith(R"({"grant_type":"authorization_code","client_id":"companion",)"
                                                       R"("code":")"));
  EXPECT_TRUE(eventually([&] { return refuses_connections(port_of(state.authorize_url)); }));
  EXPECT_TRUE(logged_at(Level::Info, kTarget,
                        fmt::format("Browser sign-in page {}: the code came by the loopback address", id)));
  EXPECT_TRUE(logged_at(Level::Info, kTarget, "Browser sign-in: account demo entered"));
}

// Debian's chromium, headless, with its own Origin, preflight and CORS rules: the page's
// fetch() from the stand-in's https origin reaches the listener and the sign-in completes.
TEST_F(BrowserSignInTest, ARealBrowserSignsInThroughTheListener) {
  const std::filesystem::path chromium = "/usr/bin/chromium";
  if (!std::filesystem::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
  run(account_open());
  auto stream = open_page();
  const PageId id = stream.page_id();
  const SignInWaiting state = waiting(id);

  std::vector<std::string> argv{chromium.string(),
                                "--headless=new",
                                "--user-data-dir=" + (dir / "chromium-profile").string(),
                                "--ignore-certificate-errors",
                                "--no-first-run",
                                "--no-default-browser-check",
                                "--disable-gpu",
                                "--disable-extensions",
                                "--disable-background-networking",
                                "--log-level=3"};
  // Chromium refuses to start as root while its sandbox is on.
  if (brivane_platform::testing::running_as_root()) argv.emplace_back("--no-sandbox");
  argv.push_back(state.authorize_url);
  TestProcess browser(argv);
  ASSERT_TRUE(browser.started());

  // Ninety seconds instead of the default ten, since the wait also covers chromium's start.
  EXPECT_EQ(until<SignInEntered>(id, std::chrono::seconds(90)), SignInEntered{"demo"});
  expect_signed_in_as_demo();
  EXPECT_TRUE(logged_at(Level::Info, kTarget,
                        fmt::format("Browser sign-in page {}: the code came by the loopback address", id)));
  EXPECT_EQ(standin.count("GET", "authorize"), 1u);
}

TEST_F(BrowserSignInTest, SignsInThroughALinkWhenNoPageIsOpen) {
  run(account_open());
  std::string url;
  {
    auto stream = open_page();
    url = waiting(stream.page_id()).authorize_url;
  }  // the welcome window closed; the stored request stays
  // The address must not be followed before the listener is gone, or the browser would deliver the
  // code there and print no link.
  EXPECT_TRUE(eventually([&] { return refuses_connections(port_of(url)); }));
  ASSERT_TRUE(pending());

  const std::string line = follow_with_browser(url);
  ASSERT_THAT(line, ::testing::StartsWith("link brivane-companion://auth?code="));
  // Drops the five characters of "link ". The ASSERT above guarantees that the line is long
  // enough.
  const std::string link = line.substr(5);
  EXPECT_EQ(run(service().handle_link(link)), LinkOutcome(LinkEntered{"demo"}));
  expect_signed_in_as_demo();
  EXPECT_TRUE(logged_at(Level::Info, kServiceTarget, "The app was opened with a link: a browser sign-in's code"));
  // The code is a credential until it is redeemed, so it must not appear in the log.
  EXPECT_FALSE(logs->mentions(query_value(link, "code")));

  // The request was consumed by the first link.
  EXPECT_EQ(run(service().handle_link(link)), LinkOutcome(LinkIgnored{}));
  EXPECT_TRUE(logged_at(Level::Info, kTarget, "Browser sign-in: a code came with no request waiting for one"));
}

TEST_F(BrowserSignInTest, LinksThatAreNotCodesOpenOrAreIgnored) {
  EXPECT_EQ(run(service().handle_link("brivane-companion://open/")), LinkOutcome(LinkOpened{}));
  // This link has a code but no state, and the next has both but lacks the two slashes; neither is
  // taken for a sign-in's code.
  EXPECT_EQ(run(service().handle_link("brivane-companion://auth?code=abc")), LinkOutcome(LinkIgnored{}));
  EXPECT_EQ(run(service().handle_link("brivane-companion:auth?code=abc&state=xyz")), LinkOutcome(LinkIgnored{}));
  // ElementsAre fixes the number and order of the lines as well, so a further message under this
  // target would fail the test.
  EXPECT_THAT(logs->lines_of(kServiceTarget), ::testing::ElementsAre("INFO The app was opened with a link: open",
                                                                     "INFO The app was opened with a link: unknown",
                                                                     "INFO The app was opened with a link: unknown"));
  EXPECT_EQ(standin.count("POST", "authorize/token"), 0u);
}

TEST_F(BrowserSignInTest, ALinkForAWaitingPageMovesThePage) {
  run(account_open());
  auto stream = open_page();
  const PageId id = stream.page_id();
  const SignInWaiting state = waiting(id);
  const std::string s = query_value(state.authorize_url, "state");
  // The code is registered under the challenge from this page's address, the counterpart of the
  // verifier stored with the request. The account is 42 so that it cannot be confused with demo.
  standin.mothership().add_challenge_code("abc", "42", "companion", query_value(state.authorize_url, "code_challenge"));

  EXPECT_EQ(run(service().handle_link(fmt::format("brivane-companion://auth?code=abc&state={}", s))),
            LinkOutcome(LinkEntered{"42"}));
  // Read without waiting: by the time handle_link has finished, the page must already have moved.
  EXPECT_EQ(status_of(id).state, BrowserSignInState(SignInEntered{"42"}));
  EXPECT_TRUE(eventually([&] { return refuses_connections(port_of(state.authorize_url)); }));
}

TEST_F(BrowserSignInTest, ARestartWhileWaitingTakesANewPortAndState) {
  auto stream = open_page();
  const PageId id = stream.page_id();
  const SignInWaiting first = waiting(id);

  // The restart's result already holds the new waiting state, so nothing is polled here.
  auto restarted = run(service().restart_browser_sign_in(id));
  ASSERT_TRUE(restarted);
  ASSERT_TRUE(restarted->state && std::holds_alternative<SignInWaiting>(*restarted->state));
  const auto second = std::get<SignInWaiting>(*restarted->state);
  EXPECT_NE(query_value(second.authorize_url, "state"), query_value(first.authorize_url, "state"));
  EXPECT_NE(port_of(second.authorize_url), port_of(first.authorize_url));
  // The new request has replaced the old one in the single stored record, so a code for the first
  // address can no longer be redeemed.
  EXPECT_EQ(pending()->state, query_value(second.authorize_url, "state"));
  EXPECT_TRUE(eventually([&] { return refuses_connections(port_of(first.authorize_url)); }));

  // The new listener answers; a code for the old request is taken for nothing.
  const auto answer = talk(port_of(second.authorize_url), callback(query_value(first.authorize_url, "state"), "c"));
  // The listener answers 200 to a well-formed callback even when its state is an old one. Whether
  // the code counts is decided by the page, and shows only in the log and in the page's state.
  EXPECT_THAT(answer.value_or(""), ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(eventually([&] {
    return logged_at(Level::Debug, kTarget,
                     fmt::format("Browser sign-in page {}: a code came for no request it waits on", id));
  }));
  EXPECT_EQ(status_of(id).state, BrowserSignInState(second));

  // No open page has the id 99.
  auto unknown = run(service().restart_browser_sign_in(99));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), CoreError::invalid_request("no open page 99"));
}

TEST_F(BrowserSignInTest, TheExchangesRefusalsFailThePage) {
  run(account_open());
  struct Case {
    std::uint32_t status;
    DomainErrorCode code;
  } cases[] = {{400, DomainErrorCode::SignInExpired},
               {401, DomainErrorCode::SignInRejected},
               {422, DomainErrorCode::ValidationError}};
  for (const auto& c : cases) {
    // Every pass opens a page of its own, which closes when the stream goes out of scope at the
    // end of the pass.
    standin.script("POST", "authorize/token", Action::reply(c.status, R"({"detail":"no"})"));
    auto stream = open_page();
    const PageId id = stream.page_id();
    const SignInWaiting state = waiting(id);
    // The answer is of no interest here: the listener replies before the code is redeemed, so a
    // refusal can be seen only in the page's state.
    talk(port_of(state.authorize_url), callback(query_value(state.authorize_url, "state"), "c"));
    const auto failed = until<SignInFailed>(id);
    ASSERT_TRUE(failed) << c.status;
    EXPECT_EQ(failed->error, CoreError::domain(c.code, c.status));
    EXPECT_TRUE(
        logged_at(Level::Warn, kTarget,
                  fmt::format("Browser sign-in: redeeming the code failed: {}", CoreError::domain(c.code, c.status))));
    // A refused code leaves the account as it was, with nobody signed in.
    EXPECT_TRUE(std::holds_alternative<NoAccount>(account().state().status));
    EXPECT_EQ(pending(), std::nullopt);  // consumed: trying again makes a new request
  }
  EXPECT_EQ(standin.count("POST", "authorize/token"), 3u);  // never sent twice
}

TEST_F(BrowserSignInTest, AnExchangeThatHangsFailsAfterTheHttpLimitAndCanBeTriedAgain) {
  standin.script("POST", "authorize/token", Action::never_answer());
  auto stream = open_page();
  const PageId id = stream.page_id();
  const SignInWaiting state = waiting(id);
  talk(port_of(state.authorize_url), callback(query_value(state.authorize_url, "state"), "c"));
  ASSERT_TRUE(standin.wait_for("POST", "authorize/token", 1));
  EXPECT_EQ(status_of(id).state, BrowserSignInState(SignInRedeeming{}));

  // The redemption's only timer left is the exchange's limit.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // Stops one second short of the limit to show that the page does not give up early; the second
  // advance then reaches it exactly.
  clock->advance(net::kExchangeLimit - std::chrono::seconds(1));
  EXPECT_EQ(status_of(id).state, BrowserSignInState(SignInRedeeming{}));
  clock->advance(std::chrono::seconds(1));
  const auto failed = until<SignInFailed>(id);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, CoreError::transport(TransportReason::Timeout));

  // A failed page can be restarted, and the restart gives it a fresh request to wait on.
  auto again = run(service().restart_browser_sign_in(id));
  ASSERT_TRUE(again && again->state);
  EXPECT_TRUE(std::holds_alternative<SignInWaiting>(*again->state));
}

TEST_F(BrowserSignInTest, ARestartWhileRedeemingChangesNothing) {
  Hold hold;
  standin.script("POST", "authorize/token", Action::hold(hold));
  auto stream = open_page();
  const PageId id = stream.page_id();
  const SignInWaiting state = waiting(id);
  standin.mothership().add_challenge_code("abc", "42", "companion", query_value(state.authorize_url, "code_challenge"));

  // Two callbacks at once: the second connection is accepted (its 5 s limit runs beside the
  // expiry) before the first callback arrives; both are answered, one code is redeemed.
  const std::string request = callback(query_value(state.authorize_url, "state"), "abc");
  Peer second;
  ASSERT_TRUE(second.connect(port_of(state.authorize_url)));
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  EXPECT_THAT(talk(port_of(state.authorize_url), request).value_or("(refused)"),
              ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(hold.wait_until_waiting(1));
  EXPECT_EQ(status_of(id).state, BrowserSignInState(SignInRedeeming{}));

  EXPECT_THAT(second.send(request), ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(eventually([&] {
    return logged_at(Level::Debug, kTarget,
                     fmt::format("Browser sign-in page {}: a code came for no request it waits on", id));
  }));

  // Restarting now is not an error: it returns the state unchanged, and the exchange under way
  // goes on.
  auto restarted = run(service().restart_browser_sign_in(id));
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->state, BrowserSignInState(SignInRedeeming{}));

  hold.release();
  EXPECT_EQ(until<SignInEntered>(id), SignInEntered{"42"});
  // Two callbacks and a restart still led to a single exchange.
  EXPECT_EQ(standin.count("POST", "authorize/token"), 1u);
}

TEST_F(BrowserSignInTest, TheRequestExpiresAndForgetsOnlyItsOwnRecord) {
  auto first_stream = open_page();
  const PageId first = first_stream.page_id();
  const SignInWaiting first_state = waiting(first);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // After this jump the first request has 20 of its 1020 s left. The second is made at 1000 s and
  // so runs until 2020 s.
  clock->advance(std::chrono::seconds(1000));

  // A second attempt elsewhere overwrites the stored request.
  auto second_stream = open_page();
  const PageId second = second_stream.page_id();
  const SignInWaiting second_state = waiting(second);
  // Both expiry timers must be armed before the clock moves on.
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  // The clock is now at 1020 s, exactly the first request's end, while the second still has 1000 s
  // to go.
  clock->advance(std::chrono::seconds(20));

  EXPECT_TRUE(until<SignInExpired>(first));
  EXPECT_TRUE(eventually([&] { return refuses_connections(port_of(first_state.authorize_url)); }));
  EXPECT_TRUE(logged_at(Level::Info, kTarget, fmt::format("Browser sign-in page {}: the request expired", first)));
  ASSERT_TRUE(clock->wait_for_sleepers(1));  // the second page's expiry alone
  // The first page's expiry must not delete a record that no longer holds its own state; otherwise
  // the second page could not redeem its code.
  EXPECT_EQ(pending()->state, query_value(second_state.authorize_url, "state"));
  EXPECT_EQ(status_of(second).state, BrowserSignInState(second_state));

  // Brings the clock to 2020 s, the second request's end. The record is still its own this time,
  // so it is deleted.
  clock->advance(std::chrono::seconds(1000));
  EXPECT_TRUE(until<SignInExpired>(second));
  EXPECT_TRUE(eventually([&] { return !pending(); }));
}

TEST_F(BrowserSignInTest, ACodeAfterItsRequestExpiredIsConsumedAndIgnored) {
  // The page is gone, so no expiry deletes the record; the link comes 1 ms too late.
  std::string url;
  {
    auto stream = open_page();
    url = waiting(stream.page_id()).authorize_url;
  }
  const auto stored = pending();
  ASSERT_TRUE(stored);
  // The time left plus 1 ms: with the clock unmoved since the request was made, that is 1,020,001
  // ms.
  clock->advance(std::chrono::milliseconds(stored->expires_at_ms - clock->unix_ms() + 1));
  // The state matches the stored one, so lateness alone is the reason the link is ignored.
  EXPECT_EQ(run(service().handle_link(fmt::format("brivane-companion://auth?code=abc&state={}", stored->state))),
            LinkOutcome(LinkIgnored{}));
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_TRUE(logged_at(Level::Info, kTarget, "Browser sign-in: a code came after its request expired"));
  EXPECT_EQ(standin.count("POST", "authorize/token"), 0u);
}

TEST_F(BrowserSignInTest, TheListenerAnswersOnlyThePagesRequests) {
  auto stream = open_page();
  const PageId id = stream.page_id();
  const SignInWaiting state = waiting(id);
  const std::uint16_t port = port_of(state.authorize_url);
  // Both kinds of answer below end with these headers. As there is no body, Peer::send returns the
  // complete answer and it can be compared as a whole.
  const std::string tail = "Content-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

  EXPECT_EQ(talk(port, fmt::format("OPTIONS /callback?code=a&state=b HTTP/1.1\r\nOrigin: {}\r\n"
                                   "Access-Control-Request-Method: GET\r\n\r\n",
                                   standin.url())),
            fmt::format("HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: {}\r\nAccess-Control-Allow-Methods: "
                        "GET\r\nAccess-Control-Allow-Private-Network: true\r\nVary: Origin\r\n{}",
                        standin.url(), tail));
  // Another origin gets a bare 404 without any CORS header, so a page from there cannot read the
  // answer either.
  EXPECT_EQ(talk(port, "GET /callback?code=a&state=b HTTP/1.1\r\nOrigin: https://elsewhere.test\r\n\r\n"),
            "HTTP/1.1 404 Not Found\r\n" + tail);
  EXPECT_TRUE(logged_at(Level::Info, kTarget,
                        fmt::format("Browser sign-in page {}: refused a loopback request: another origin", id)));
  // This request and the next, which has the byte 0xFF in a header, get no answer at all: the
  // connection is just closed, and talk gives "".
  EXPECT_EQ(talk(port, "GET /callback?x=1 HTTP/1.1\r\n" + std::string(9000, 'a') + "\r\n\r\n"), "");
  EXPECT_EQ(talk(port, "GET /callback?code=a&state=b HTTP/1.1\r\nX: \xFF\r\n\r\n"), "");

  // A connection that sends nothing is closed after 5 s.
  auto silent = std::async(std::launch::async, [&] { return talk(port, ""); });
  ASSERT_TRUE(clock->wait_for_sleepers(2));  // the expiry and the silent connection's limit
  clock->advance(kLoopbackRequestTime);
  EXPECT_EQ(silent.get(), "");
  EXPECT_TRUE(eventually([&] {
    return logged_at(Level::Debug, kTarget, fmt::format("Browser sign-in page {}: a connection sent no request", id));
  }));
  // None of these requests moved the page: it still waits with the same address.
  EXPECT_EQ(status_of(id).state, BrowserSignInState(state));
}

TEST_F(BrowserSignInTest, WithoutAListenerTheAddressNamesNoPort) {
  // A second service over the client's own page registry, so waiting() and status_of() find its
  // pages. Its listener factory always fails, as it would with no port to be had.
  AuthService own(SignInContext{client().auth_gateway(), runtime.executor(), clock,
                                [] { return std::unexpected(std::string("Address already in use")); }},
                  client().browser_sign_ins());
  auto opened = own.start_browser_sign_in("Desk");
  ASSERT_TRUE(opened);
  const SignInWaiting state = waiting(opened->page_id());
  // Here "" means that the parameter is absent; the check below shows that the address ends with
  // the device name.
  EXPECT_EQ(query_value(state.authorize_url, "loopback_port"), "");
  EXPECT_THAT(state.authorize_url, ::testing::EndsWith("&code_challenge_method=S256&device_name=Desk"));
  EXPECT_TRUE(logged_at(Level::Warn, kTarget,
                        fmt::format("Browser sign-in page {}: listening on the loopback address failed: Address "
                                    "already in use",
                                    opened->page_id())));
  EXPECT_THAT(logs->lines_of(kTarget),
              ::testing::Contains(::testing::HasSubstr("waiting for the code (port None) until")));
}

TEST_F(BrowserSignInTest, AnAppWithoutAClientIdFailsToStart) {
  // The local variable hides the fixture's function of the same name, hence the explicit this.
  auto config = this->config();
  config.sign_in_client_id.clear();
  auto made = create(config);
  ASSERT_TRUE(made);
  auto opened = (*made)->auth_service().start_browser_sign_in("");
  // Starting succeeds even so: the missing id comes to light only when the page makes its request,
  // and is reported as the page's state.
  ASSERT_TRUE(opened);
  const PageId id = opened->page_id();
  std::optional<SignInFailed> failed;
  // The polling is written out because until() looks in the fixture's own client, and this page
  // belongs to the one made here.
  EXPECT_TRUE(eventually([&] {
    auto page = (*made)->browser_sign_ins().get(id);
    auto status = page ? (*page)->state() : BrowserSignInStatus{};
    if (status.state && std::holds_alternative<SignInFailed>(*status.state))
      failed = std::get<SignInFailed>(*status.state);
    return failed.has_value();
  }));
  const auto error = CoreError::invalid_request("this app does not sign in through the browser");
  EXPECT_EQ(failed->error, error);
  EXPECT_TRUE(logged_at(Level::Warn, kTarget,
                        fmt::format("Browser sign-in page {}: making the request failed: {}", id, error)));
}

TEST_F(BrowserSignInTest, TheDeviceNameMustHave1To64Characters) {
  {
    // One character over the limit. The name is refused before a page exists, so the registry
    // stays empty. The block removes this setting before the next one is made.
    ScopedEnv name("COMPUTERNAME", std::string(65, 'x'));
    auto refused = service().start_browser_sign_in("");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CoreError::invalid_request("a device's name for signing in has 1 to 64 characters"));
    EXPECT_TRUE(client().browser_sign_ins().open_pages().empty());
  }
  // Exactly at the limit, so the name is accepted and reaches the address uncut.
  ScopedEnv name("COMPUTERNAME", std::string(64, 'x'));
  auto opened = service().start_browser_sign_in("");
  ASSERT_TRUE(opened);
  EXPECT_EQ(query_value(waiting(opened->page_id()).authorize_url, "device_name"), std::string(64, 'x'));
}

TEST_F(BrowserSignInTest, ClosingThePageWhileItStartsPublishesNothingAndClosesTheListener) {
  std::optional<PageStateStream<BrowserSignIn>> stream;
  // Guards the stream, port and page, which the listener factory uses on another thread. They are
  // declared before the service, so they outlive it.
  std::mutex mutex;
  std::uint16_t port = 0;
  std::shared_ptr<BrowserSignIn> page;
  // The welcome window closes just as the listener has been bound.
  AuthService own(SignInContext{client().auth_gateway(), runtime.executor(), clock,
                                [&]() -> std::expected<std::unique_ptr<LoopbackListener>, std::string> {
                                  auto listener = listen_on_loopback(runtime.executor());
                                  // Waits here until the test has put the stream in place; without
                                  // the lock the factory could use the stream while it is still
                                  // empty.
                                  std::lock_guard lock(mutex);
                                  if (listener) port = (*listener)->port();
                                  // Taken before the stream is reset, because closing removes the
                                  // page from the registry and it could not be found afterwards.
                                  page = client().browser_sign_ins().get(stream->page_id()).value();
                                  stream.reset();
                                  // The listener is handed over although the page has just closed,
                                  // so it is now up to the page to let go of it.
                                  return listener;
                                }},
                  client().browser_sign_ins());
  {
    // Held from before the start until the stream is stored, which keeps the factory waiting in
    // between. This works only because the factory runs on a different thread.
    std::lock_guard lock(mutex);
    auto opened = own.start_browser_sign_in("Desk");
    ASSERT_TRUE(opened);
    stream.emplace(std::move(*opened));
  }
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    // A port other than 0 shows that a listener really was bound, so the refusal checked next
    // means that it was closed.
    return !stream.has_value() && port != 0;
  }));
  EXPECT_TRUE(eventually([&] { return refuses_connections(port); }));
  EXPECT_TRUE(client().browser_sign_ins().open_pages().empty());
  // The page held on to above still has its first status: no waiting state was published after the
  // close.
  EXPECT_EQ(page->state(), (BrowserSignInStatus{page->id(), std::nullopt}));
  EXPECT_THAT(logs->lines_of(kTarget), Not(::testing::Contains(::testing::HasSubstr("waiting for the code"))));
}

TEST_F(BrowserSignInTest, AClosedPagePublishesNothingMore) {
  auto stream = open_page();
  const PageId id = stream.page_id();
  // Keeps the page object alive past its closing, when the registry no longer gives it out.
  auto page = client().browser_sign_ins().get(id).value();
  const SignInWaiting state = waiting(id);
  { auto closing = std::move(stream); }
  EXPECT_TRUE(eventually([&] { return refuses_connections(port_of(state.authorize_url)); }));
  // Starting a closed page again does nothing.
  run(page->start());
  // The last published state stays readable after the close, unchanged by the second start.
  EXPECT_EQ(page->state(), (BrowserSignInStatus{id, state}));
  // A closed page claims no code, whatever state the code comes with.
  EXPECT_FALSE(page->waits_on("anything"));
}

}  // namespace
}  // namespace brivane_core::auth
