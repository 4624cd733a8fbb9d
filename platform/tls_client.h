// The TLS set-up of every HTTPS client of the system (the HTTP layer and the cover-art
// fetch): TLS 1.2 or later; the peer's certificate verified against the system's trust
// store plus, when given, one more certificate authority (added, never in place of the
// system's); and for each connection the host name or IP address checked against the
// certificate, with the name sent for SNI. Every OpenSSL result is checked: a step that
// fails fails the set-up.
//
// The functions take OpenSSL's own handles, declared here without OpenSSL's headers.
#pragma once

#include <expected>
#include <string>
#include <string_view>

struct ssl_ctx_st;
struct ssl_st;

namespace brivane_platform {

// Sets up a client context (`SSL_CTX*`). `extra_trusted_ca_pem` holds PEM certificates to
// trust beside the system's; empty for none. The error says what failed:
// "the system's certificate store cannot be loaded: ...",
// "the extra certificate authority cannot be loaded: ...", or the TLS library's text.
std::expected<void, std::string> set_up_tls_client(ssl_ctx_st* context, std::string_view extra_trusted_ca_pem);

// Sets up one connection (`SSL*`) to `host` (a name, or an IPv4 or IPv6 address without
// brackets): the certificate must name it, and a name goes out as SNI.
// "the host name cannot be verified" when a step fails.
std::expected<void, std::string> set_up_tls_connection(ssl_st* connection, const std::string& host);

// The TLS library's queued errors as one text (and the queue emptied), or `otherwise`.
std::string tls_error_text(std::string_view otherwise = "unknown TLS error");

}  // namespace brivane_platform
