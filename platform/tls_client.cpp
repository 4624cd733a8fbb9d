/*
 * Makes OpenSSL clients verify whom they talk to, in two stages. A context is set up first, with
 * the trust store filled and peer verification switched on; each connection then gets the name or
 * address its certificate must carry. OpenSSL reports failures through a per-thread error queue,
 * so both set-up functions empty it on entry, which keeps errors of earlier calls out of their
 * results.
 */
#include "platform/tls_client.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <limits>
#include <memory>

namespace brivane_platform {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
// Drops only the reference held here: X509_STORE_add_cert takes its own, so an added certificate
// outlives this owner.
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

bool is_ip_address(const std::string& host) {
  // Sixteen bytes hold the larger of the two forms, IPv6; only the parse result matters and the
  // bytes are discarded.
  unsigned char address[16];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Adds every certificate of the PEM text to the context's store, beside the system's.
std::expected<void, std::string> add_trusted(SSL_CTX* context, std::string_view pem) {
  const auto fail = [](std::string reason) {
    return std::unexpected("the extra certificate authority cannot be loaded: " + reason);
  };
  // BIO_new_mem_buf takes an int length and reads a negative one as "measure up to the NUL", so
  // the size must fit before the cast.
  if (pem.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return fail("it is too large");
  // The BIO reads the caller's memory without copying it, so `pem` has to stay alive while the
  // loop runs.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return fail(tls_error_text());
  // The context keeps ownership of this store, so it is not freed here.
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  if (store == nullptr) return fail(tls_error_text());
  int added = 0;
  for (;;) {
    std::unique_ptr<X509, X509Free> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
      // Peeking leaves the queue intact for the failure text below. With two certificates the
      // third read finds no start line and `added` is 2, a success; a text without any gives the
      // same error with `added` at 0, a failure.
      const unsigned long error = ERR_peek_last_error();
      // The end of the text after at least one certificate is the normal end.
      if (added > 0 && ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) {
        ERR_clear_error();
        return {};
      }
      return fail(tls_error_text("no certificate in it"));
    }
    if (X509_STORE_add_cert(store, certificate.get()) != 1) return fail(tls_error_text());
    ++added;
  }
}

}  // namespace

std::string tls_error_text(std::string_view otherwise) {
  std::string text;
  // ERR_get_error removes the oldest entry and returns 0 once the queue is empty, so the text
  // lists errors in the order they arose, as "first; second".
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? std::string(otherwise) : text;
}

std::expected<void, std::string> set_up_tls_client(ssl_ctx_st* context, std::string_view extra_trusted_ca_pem) {
  ERR_clear_error();
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) return std::unexpected(tls_error_text());
  if (SSL_CTX_set_default_verify_paths(context) != 1) {
    return std::unexpected("the system's certificate store cannot be loaded: " + tls_error_text());
  }
  if (!extra_trusted_ca_pem.empty()) {
    if (auto added = add_trusted(context, extra_trusted_ca_pem); !added) return added;
  }
  // Comes last, so a context whose set-up returned an error may lack verification and must not be
  // used to connect.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  return {};
}

std::expected<void, std::string> set_up_tls_connection(ssl_st* connection, const std::string& host) {
  ERR_clear_error();
  X509_VERIFY_PARAM* param = SSL_get0_param(connection);
  bool named = param != nullptr;
  if (named && is_ip_address(host)) {
    // Server name indication carries names only, never addresses.
    named = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  } else if (named) {
    // A wildcard must stand for a whole label: "*.name" can still match, "f*.name" cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    named = X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
            SSL_set_tlsext_host_name(connection, host.c_str()) == 1;
  }
  if (!named) {
    // The returned text is fixed, so the queued details are dropped here and cannot surface in a
    // later call's error.
    ERR_clear_error();
    return std::unexpected(std::string("the host name cannot be verified"));
  }
  return {};
}

}  // namespace brivane_platform
