#pragma once

#include <cstddef>
#include <string>

namespace corvessa::base {

// `n` bytes from the cryptographically secure generator. Aborts the process if
// the generator fails: a predictable secret would be worse than stopping.
std::string random_bytes(std::size_t n);

// A random (version 4) UUID in its 36-character lower-case form.
std::string uuid_v4();

}  // namespace corvessa::base
