/*
 * Moves an activation token from the environment to the command line by running the program again.
 * forward_activation_token reads the variable, has token_forwarding build the longer argument list
 * and replaces the process; in the new run token_argument can find the token. An argument that is
 * already there stops a further replacement.
 */
#include "desktop/linux/activation_token.h"

#include <unistd.h>

#include <cstdlib>

#include "base/utf8.h"

namespace corvessa::desktop::linux {
namespace {

constexpr const char* kTokenVariable = "XDG_ACTIVATION_TOKEN";

}  // namespace

std::optional<std::vector<std::string>> token_forwarding(std::span<const std::string> args,
                                                         const char* token_env) {
  if (token_env == nullptr || *token_env == '\0' || !base::utf8::is_valid(token_env)) {
    return std::nullopt;
  }
  if (token_argument(args)) return std::nullopt;
  std::vector<std::string> forwarded(args.begin(), args.end());
  forwarded.push_back(std::string(kTokenArgument) + token_env);
  return forwarded;
}

void forward_activation_token(std::span<const std::string> args) {
  // The token is copied into the arguments here, before unsetenv, after which the pointer from
  // getenv must not be used.
  std::optional<std::vector<std::string>> forwarded =
      token_forwarding(args, std::getenv(kTokenVariable));
  // Spent once read, whatever follows: a child of the program, the browser
  // first, must not present it again.
  ::unsetenv(kTokenVariable);
  if (!forwarded) return;
  // These pointers lead into the strings of forwarded, which must stay unchanged until execv has
  // read them.
  std::vector<char*> argv;
  for (std::string& arg : *forwarded) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
}

std::optional<std::string> token_argument(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (arg.starts_with(kTokenArgument)) return arg.substr(kTokenArgument.size());
  }
  return std::nullopt;
}

}  // namespace corvessa::desktop::linux
