/*
 * Makes a throwaway certificate authority and a server certificate signed by it, both in memory,
 * and returns them as PEM text with the server's key. Both certificates start from
 * new_certificate, then get their issuer and extensions, and are signed last, because the
 * signature covers everything set before it. OpenSSL failures are turned into std::runtime_error
 * through fail and check, and the unique_ptr aliases free the keys and certificates on the way
 * out.
 */
#include "tools/standin/tls_material.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>

#include <memory>
#include <stdexcept>

namespace brivane_standin {

namespace {

// The free function is part of the type, so one template serves each OpenSSL handle and the
// pointer stores no deleter state.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;

// Reports the earliest error in OpenSSL's queue for this thread and removes it from there.
[[noreturn]] void fail(const char* step) {
  char buffer[256] = {};
  ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
  throw std::runtime_error(std::string("stand-in TLS material: ") + step + ": " + buffer);
}

// For calls that return 1 on success; 0 and negative results both throw.
void check(int ok, const char* step) {
  if (ok != 1) fail(step);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("key generation");
  return key;
}

// `value` uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context supplies
// the certificates that "hash" and "keyid" are worked out from, so the subject's public key must
// already be set.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension) fail("extension");
  const int added = X509_add_ext(certificate, extension, -1);
  // X509_add_ext stores a copy, so this one is freed either way, and before check can throw.
  X509_EXTENSION_free(extension);
  check(added, "adding an extension");
}

Certificate new_certificate(EVP_PKEY* key, const char* common_name) {
  Certificate certificate(X509_new());
  if (!certificate) fail("certificate");
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  check(X509_set_version(certificate.get(), 2), "version");
  // A random positive serial, so that no two runs hand out the same one.
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial), "serial");
  // Clears the top bit, which would be the sign in the encoded integer: 0xFF becomes 0x7F.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  if (!number || !BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()))) fail("serial");
  BN_free(number);
  // Valid from an hour ago, so a clock slightly behind still accepts it, until seven days from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
  check(X509_set_pubkey(certificate.get(), key), "public key");
  X509_NAME* name = X509_get_subject_name(certificate.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name), -1,
                                   -1, 0),
        "subject");
  return certificate;
}

bool is_ip_address(const std::string& name) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(name, ec);
  return !ec;
}

std::string pem_of(X509* certificate) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), certificate), "writing a certificate");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // Copied out here because the bytes belong to the BIO, which is freed on return.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of_key(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "writing a key");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TlsMaterial make_tls_material(const std::vector<std::string>& names) {
  Key ca_key = new_key();
  Certificate ca = new_certificate(ca_key.get(), "BRIVANE stand-in test CA");
  // The authority is its own issuer, which makes it a self-signed root.
  check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())), "issuer");
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must be in place before the leaf is made: the leaf's "keyid:always" copies this identifier and
  // fails without it.
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's size, not 1, so check does not fit here; 0 means failure.
  if (X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) fail("signing the CA");

  Key leaf_key = new_key();
  Certificate leaf = new_certificate(leaf_key.get(), names.empty() ? "stand-in" : names.front().c_str());
  check(X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get())), "issuer");
  add_extension(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(leaf.get(), ca.get(), NID_subject_key_identifier, "hash");
  add_extension(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  std::string alternatives;
  for (const auto& name : names) {
    if (!alternatives.empty()) alternatives += ",";
    alternatives += (is_ip_address(name) ? "IP:" : "DNS:") + name;
  }
  if (!alternatives.empty()) add_extension(leaf.get(), ca.get(), NID_subject_alt_name, alternatives);
  if (X509_sign(leaf.get(), ca_key.get(), EVP_sha256()) == 0) fail("signing the leaf");

  // The authority's key is not returned and is freed here, so nothing more can be signed under
  // this authority.
  return TlsMaterial{pem_of(ca.get()), pem_of(leaf.get()), pem_of_key(leaf_key.get())};
}

}  // namespace brivane_standin
