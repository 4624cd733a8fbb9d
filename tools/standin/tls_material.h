// The stand-in's TLS material, made fresh at every start: a test certificate authority and
// a leaf certificate that it signed for the loopback names.
#pragma once

#include <string>
#include <vector>

namespace brivane_standin {

struct TlsMaterial {
  std::string ca_certificate_pem;    // what a client is told to trust
  std::string leaf_certificate_pem;  // the server's certificate
  std::string leaf_key_pem;          // its private key
};

// `names` become the leaf's subject alternative names: IP addresses as IP entries, anything
// else as DNS names. Throws std::runtime_error when OpenSSL fails.
TlsMaterial make_tls_material(const std::vector<std::string>& names);

}  // namespace brivane_standin
