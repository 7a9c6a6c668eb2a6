#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/proxy.h"

namespace corvessa::desktop::update {

// The user names and passwords of the proxies a request to `target` may go
// through, so that no text that leaves the process carries them.
class ProxySecrets {
 public:
  ProxySecrets(const http::ProxyMode& mode, std::string_view target);

  // `text` with every user name and password, encoded or not, as "***".
  std::string redact(std::string text) const;

 private:
  void add_user_info(std::string_view user_info);

  std::vector<std::string> secrets_;
};

}  // namespace corvessa::desktop::update
