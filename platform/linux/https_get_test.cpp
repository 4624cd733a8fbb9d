#include "platform/linux/https_get.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/linux/art_url.h"
#include "platform/unique_fd.h"

namespace brivane_platform::linux_backend {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A self-signed certificate made for this test run: by default for 127.0.0.1 and
// localhost, valid from an hour ago for a day.
struct TestCertificate {
  explicit TestCertificate(const char* names = "IP:127.0.0.1,DNS:localhost", long valid_from = -3600,
                           long valid_until = 86400) {
    key = EVP_EC_gen("P-256");
    certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), valid_from);
    X509_gmtime_adj(X509_getm_notAfter(certificate), valid_until);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    // A name of its own: a client that trusts several finds each issuer by its name.
    static std::atomic<int> made{0};
    const std::string common_name = "brivane test " + std::to_string(++made);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    for (auto [nid, value] :
         {std::pair{NID_subject_alt_name, names}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
      X509_add_ext(certificate, extension, -1);
      X509_EXTENSION_free(extension);
    }
    X509_sign(certificate, key, EVP_sha256());
  }
  ~TestCertificate() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }

  // The certificate as PEM text that a client may trust.
  std::string pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
  }

  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
};

int listening_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    ADD_FAILURE() << "no loopback listener";
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A TLS server on loopback that answers each connection in turn with the next scripted
// answer (written after the request's head arrived), and keeps the requests' heads.
class LoopbackTlsServer {
 public:
  LoopbackTlsServer(const TestCertificate& certificate, std::vector<std::string> answers)
      : answers_(std::move(answers)) {
    listener_.reset(listening_socket(port_));
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, certificate.certificate);
    SSL_CTX_use_PrivateKey(context_, certificate.key);
    serving_ = std::thread([this] { serve(); });
  }
  ~LoopbackTlsServer() {
    serving_.join();
    SSL_CTX_free(context_);
  }

  int port() const { return port_; }
  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (const std::string& answer : answers_) {
      // A client that never comes (a failed test) does not hold the server forever.
      pollfd entry{listener_.get(), POLLIN, 0};
      if (::poll(&entry, 1, 10'000) <= 0) return;
      const UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!fd) return;
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, fd.get());
      if (SSL_accept(ssl) == 1) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) break;
          head.append(buffer, static_cast<std::size_t>(n));
        }
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(head);
        }
        for (std::size_t at = 0; at < answer.size();) {
          const int n =
              SSL_write(ssl, answer.data() + at, static_cast<int>(std::min<std::size_t>(answer.size() - at, 65536)));
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
    }
  }

  std::vector<std::string> answers_;
  UniqueFd listener_;
  int port_ = 0;
  SSL_CTX* context_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread serving_;
};

std::string text_of(const HttpsAnswer& answer) { return std::string(answer.body.begin(), answer.body.end()); }

class HttpsGetTest : public ::testing::Test {
 protected:
  HttpsGetOptions trusting() const {
    HttpsGetOptions options;
    options.extra_trusted_ca_pem = certificate.pem();
    return options;
  }

  // Trusts `server_certificate` too, so that only its names or dates can fail it.
  HttpsGetOptions trusting_also(const TestCertificate& server_certificate) const {
    HttpsGetOptions options = trusting();
    options.extra_trusted_ca_pem += server_certificate.pem();
    return options;
  }

  TestCertificate certificate;
};

TEST_F(HttpsGetTest, FetchesABodyByItsLengthOrItsChunks) {
  LoopbackTlsServer server(certificate, {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\ncover bytes",
                                         "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n"
                                         "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n"});
  auto sized = https_get(server.url("/art/cover one.png?size=large#top"), trusting());
  ASSERT_TRUE(sized) << sized.error();
  EXPECT_EQ(text_of(*sized), "cover bytes");
  EXPECT_EQ(sized->size, 11u);

  auto chunked = https_get(server.url("/"), trusting());
  ASSERT_TRUE(chunked) << chunked.error();
  EXPECT_EQ(text_of(*chunked), "hello world");
  EXPECT_EQ(chunked->size, 11u);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0], StartsWith("GET /art/cover%20one.png?size=large HTTP/1.1\r\n"));
  EXPECT_THAT(requests[0], HasSubstr("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"));
}

TEST_F(HttpsGetTest, FollowsRedirectsOnlyToHttps) {
  LoopbackTlsServer server(certificate, {"HTTP/1.1 302 Found\r\nLocation: /moved/here.png\r\nContent-Length: 0\r\n\r\n",
                                         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                                         "HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1/plain.png\r\n\r\n"});
  auto followed = https_get(server.url("/cover.png"), trusting());
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(text_of(*followed), "ok");
  EXPECT_THAT(server.requests().at(1), StartsWith("GET /moved/here.png HTTP/1.1\r\n"));

  auto refused = https_get(server.url("/cover.png"), trusting());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the answer moved to another scheme (http)");
}

TEST_F(HttpsGetTest, TakesNoBodyLongerThanItsLimit) {
  HttpsGetOptions options = trusting();
  options.max_body = 1000;
  LoopbackTlsServer server(certificate, {"HTTP/1.1 200 OK\r\nContent-Length: 9437184\r\n\r\n",
                                         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(1001, 'x'),
                                         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(1000, 'y'),
                                         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" +
                                             std::string(1001, 'z') + "\r\n0\r\n\r\n"});
  // A told length beyond the limit: the size without the bytes.
  auto told = https_get(server.url("/"), options);
  ASSERT_TRUE(told) << told.error();
  EXPECT_EQ(told->size, 9437184u);
  EXPECT_TRUE(told->body.empty());
  // Untold lengths: the body up to the limit, and no size beyond it.
  auto over = https_get(server.url("/"), options);
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(over->size, std::nullopt);
  EXPECT_TRUE(over->body.empty());
  auto exact = https_get(server.url("/"), options);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->size, 1000u);
  auto chunks = https_get(server.url("/"), options);
  ASSERT_TRUE(chunks) << chunks.error();
  EXPECT_EQ(chunks->size, std::nullopt);
}

TEST_F(HttpsGetTest, FailsOnWhatIsNotACoverAnswer) {
  LoopbackTlsServer server(certificate, {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
                                         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"});
  EXPECT_EQ(https_get(server.url("/"), trusting()).error(), "127.0.0.1 answered 404");
  EXPECT_EQ(https_get(server.url("/"), trusting()).error(), "the answer ends early");

  EXPECT_EQ(https_get("http://127.0.0.1/").error(), "the address is not https (http)");
  EXPECT_EQ(https_get("https://user:secret@127.0.0.1/").error(), "the address carries credentials");
  EXPECT_EQ(https_get("https://127.0.0.1:99999/").error(), "the address's port does not read");
  EXPECT_EQ(https_get("https://bad host/").error(), "the address's host does not read");
}

TEST_F(HttpsGetTest, TrustsOnlyItsCertificates) {
  TestCertificate stranger;
  LoopbackTlsServer server(stranger, {""});
  auto untrusted = https_get(server.url("/"), trusting());
  ASSERT_FALSE(untrusted);
  EXPECT_THAT(untrusted.error(), StartsWith("127.0.0.1 is not trusted: "));
  EXPECT_THAT(untrusted.error(), HasSubstr("self-signed certificate"));
}

TEST_F(HttpsGetTest, RefusesACertificateForAnotherHost) {
  // Trusted, but for other names: neither the address nor the name may pass.
  TestCertificate elsewhere("DNS:covers.example.net,IP:10.0.0.1");
  LoopbackTlsServer server(elsewhere, {"", ""});
  auto by_address = https_get(server.url("/"), trusting_also(elsewhere));
  ASSERT_FALSE(by_address);
  EXPECT_THAT(by_address.error(), StartsWith("127.0.0.1 is not trusted: "));
  EXPECT_THAT(by_address.error(), HasSubstr("IP address mismatch"));

  auto by_name = https_get("https://localhost:" + std::to_string(server.port()) + "/", trusting_also(elsewhere));
  ASSERT_FALSE(by_name);
  EXPECT_THAT(by_name.error(), StartsWith("localhost is not trusted: "));
  EXPECT_THAT(by_name.error(), HasSubstr("hostname mismatch"));
}

TEST_F(HttpsGetTest, RefusesAnExpiredCertificate) {
  TestCertificate expired("IP:127.0.0.1,DNS:localhost", -2 * 86400, -86400);
  LoopbackTlsServer server(expired, {""});
  auto refused = https_get(server.url("/"), trusting_also(expired));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("127.0.0.1 is not trusted: "));
  EXPECT_THAT(refused.error(), HasSubstr("certificate has expired"));
}

TEST_F(HttpsGetTest, AnExtraAuthorityThatDoesNotReadIsTheError) {
  int port = 0;
  const UniqueFd listener(listening_socket(port));
  HttpsGetOptions options;
  options.extra_trusted_ca_pem = "not a certificate";
  auto refused = https_get("https://127.0.0.1:" + std::to_string(port) + "/", options);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("no TLS for 127.0.0.1: the extra certificate authority cannot be loaded: "));
}

TEST_F(HttpsGetTest, GivesUpWhenNoAnswerComesInTime) {
  // The kernel completes the connection, but nobody ever speaks TLS on it.
  int port = 0;
  UniqueFd silent(listening_socket(port));
  HttpsGetOptions options = trusting();
  options.limit = std::chrono::milliseconds(200);
  auto late = https_get("https://127.0.0.1:" + std::to_string(port) + "/", options);
  silent.reset();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "no answer within 200 ms");
}

TEST_F(HttpsGetTest, AnArtUrlOverHttpsTellsTheSizeOfACoverTooLargeToFetch) {
  LoopbackTlsServer server(certificate, {"HTTP/1.1 200 OK\r\nContent-Length: 9437184\r\n\r\n",
                                         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"});
  ArtUrlOptions options{trusting()};
  auto large = open_art_url(server.url("/large.png"), options);
  ASSERT_TRUE(large) << large.error();
  EXPECT_EQ((*large)->size(), 9437184u);

  auto small = open_art_url(server.url("/small.png"), options);
  ASSERT_TRUE(small) << small.error();
  auto bytes = (*small)->read_async(3).value()->wait();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "abc");
}

}  // namespace
}  // namespace brivane_platform::linux_backend
