/*
 * OpenSSL builds a two-level chain in memory: a self-signed CA, then a server certificate signed
 * with the CA's key. The CA must be finished first, because the server certificate takes its
 * issuer name and key identifier from it. Only the CA certificate is written to disk, and the
 * destructor removes that file and frees the keys and certificates, so pointers from the getters
 * must not outlive the object.
 */
#include "http/testing/test_ca.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvessa::http::testing {
namespace {

EVP_PKEY* new_key() { return EVP_EC_gen("P-256"); }

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Values such as "hash" and "keyid:always" are computed from the certificates in this context;
  // for the CA, issuer and subject are the same one.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (extension == nullptr) std::abort();
  X509_add_ext(cert, extension, -1);
  // `X509_add_ext` stored its own copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

X509* new_certificate(EVP_PKEY* key, const char* common_name, long serial) {
  X509* cert = X509_new();
  // Versions are encoded from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Starting an hour in the past tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

std::string temp_file_pattern() {
  const char* env = std::getenv("CORVESSA_TEST_TMP");
  const std::string base = env != nullptr && *env != '\0' ? env : "/tmp";
  ::mkdir(base.c_str(), 0777);
  return base + "/corvessa-ca-XXXXXX";
}

}  // namespace

TestCa::TestCa() {
  ca_key_ = new_key();
  ca_cert_ = new_certificate(ca_key_, "Corvessa test CA", 1);
  X509_set_issuer_name(ca_cert_, X509_get_subject_name(ca_cert_));
  add_extension(ca_cert_, ca_cert_, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca_cert_, ca_cert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca_cert_, ca_cert_, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(ca_cert_, ca_key_, EVP_sha256());

  server_key_ = new_key();
  server_cert_ = new_certificate(server_key_, "127.0.0.1", 2);
  X509_set_issuer_name(server_cert_, X509_get_subject_name(ca_cert_));
  add_extension(server_cert_, ca_cert_, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server_cert_, ca_cert_, NID_ext_key_usage, "serverAuth");
  add_extension(server_cert_, ca_cert_, NID_authority_key_identifier, "keyid:always");
  add_extension(server_cert_, ca_cert_, NID_subject_alt_name,
                "IP:127.0.0.1,DNS:localhost,DNS:corvessa.test");
  X509_sign(server_cert_, ca_key_, EVP_sha256());

  std::string path = temp_file_pattern();
  // `mkstemp` replaces the X's inside `path` itself, so `path` names the real file afterwards.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) std::abort();
  FILE* file = ::fdopen(fd, "w");
  PEM_write_X509(file, ca_cert_);
  std::fclose(file);
  ca_file_ = path;
}

TestCa::~TestCa() {
  ::unlink(ca_file_.c_str());
  X509_free(server_cert_);
  EVP_PKEY_free(server_key_);
  X509_free(ca_cert_);
  EVP_PKEY_free(ca_key_);
}

}  // namespace corvessa::http::testing
