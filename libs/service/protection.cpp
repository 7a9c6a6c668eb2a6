/*
 * Formats the protection settings as one readable text; the fields are listed by hand, so a new
 * one must be added here too.
 */
#include "service/protection.h"

#include "service/debug_text.h"

namespace corvessa::service {

std::string debug_text(const ProtectionSettings& settings) {
  return debug::Record("ProtectionSettings")
      .field("delete_threshold", debug::number(settings.delete_threshold))
      .field("confirm_deletes", debug::flag(settings.confirm_deletes))
      .field("exclusions", debug::texts(settings.exclusions))
      .done();
}

}  // namespace corvessa::service
