#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/testing/memory_archive.h"
#include "http/testing/archive_front.h"
#include "http/testing/loopback_server.h"
#include "http/testing/token_gate.h"

namespace corvessa::service::testing {

// An archive a person can sign in to with an address, an e-mail and a
// password: an archive model served over plain-http loopback behind a
// `TokenGate`, with the server's description, the password sign-in of one
// account, the sign-out, and the trash. The real program runs against it in
// the end-to-end tests and in the demo.
//
//   LoopbackArchive archive("anna@example.it", "segreta");
//   archive.model->put_file("Documenti/a.txt", "uno");
//   // sign in at archive.url()
class LoopbackArchive {
 public:
  static constexpr std::string_view kApiPath = "/archivio/api/sync/v1";

  LoopbackArchive(std::string email, std::string password);

  // "http://127.0.0.1:port/archivio".
  std::string url() const { return server.url("/archivio"); }
  // Sign-ins refused for a wrong e-mail or password.
  int refused_sign_ins() const;
  // Sign-outs the archive received.
  int sign_outs() const;

  std::shared_ptr<engine::testing::MemoryArchive> model =
      std::make_shared<engine::testing::MemoryArchive>();
  http::testing::LoopbackServer server;
  http::testing::TokenGate gate{server, std::string(kApiPath)};
  http::testing::ArchiveFront front{gate, model};

 private:
  const std::string email_;
  const std::string password_;
  mutable std::mutex mutex_;
  int refused_ = 0;
  int sign_outs_ = 0;
};

}  // namespace corvessa::service::testing
