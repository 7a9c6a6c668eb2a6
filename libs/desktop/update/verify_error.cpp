/*
 * Gives each reason for refusing a key or a signature its Italian wording, which verify_manifest
 * puts into its own errors.
 */
#include "desktop/update/verify_error.h"

namespace corvessa::desktop::update {

std::string_view text(UpdateVerifyError error) {
  switch (error) {
    case UpdateVerifyError::kKeyNotConfigured:
      return "chiave pubblica degli aggiornamenti non configurata";
    case UpdateVerifyError::kInvalidKey:
      return "chiave pubblica degli aggiornamenti non valida";
    case UpdateVerifyError::kMissingSignature:
      return "aggiornamento senza firma";
    case UpdateVerifyError::kInvalidSignature:
      return "firma dell'aggiornamento non valida";
    case UpdateVerifyError::kWrongKey:
      return "aggiornamento firmato con una chiave diversa da quella attesa";
  }
  // Reached only by a value outside the enumerators; with no default label, a compiler can warn
  // about an unhandled one.
  return {};
}

}  // namespace corvessa::desktop::update
