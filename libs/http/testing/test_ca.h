#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace corvessa::http::testing {

// A throwaway certificate authority made at test time and the certificate it
// signs for the loopback server (127.0.0.1, localhost and "corvessa.test").
// The CA's PEM file lies below $CORVESSA_TEST_TMP until the object goes.
class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The file to trust in the test that wants the server accepted.
  const std::string& ca_file() const { return ca_file_; }
  X509* server_certificate() const { return server_cert_; }
  EVP_PKEY* server_key() const { return server_key_; }

 private:
  EVP_PKEY* ca_key_ = nullptr;
  X509* ca_cert_ = nullptr;
  EVP_PKEY* server_key_ = nullptr;
  X509* server_cert_ = nullptr;
  std::string ca_file_;
};

}  // namespace corvessa::http::testing
