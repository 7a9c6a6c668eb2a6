#include "desktop/update/manifest_error.h"

#include <string_view>

namespace corvessa::desktop::update {
namespace {

std::string_view pattern(ManifestError::Kind kind) {
  using Kind = ManifestError::Kind;
  switch (kind) {
    case Kind::kSignature:
      return "firma del manifesto: {}";
    case Kind::kInvalid:
      return "manifesto non valido: {}";
    case Kind::kUnsupportedFormat:
      return "formato del manifesto non supportato: {}";
    case Kind::kChannelMismatch:
      return "manifesto del canale {}, atteso {}";
    case Kind::kExpired:
      return "manifesto scaduto";
    case Kind::kInvalidVersion:
      return "versione non valida: {}";
    case Kind::kDowngrade:
      return "versione {} inferiore a quella installata ({}): rifiutata";
    case Kind::kPrereleaseOnStable:
      return "versione di prova {} sul canale stabile: rifiutata";
    case Kind::kNotHttps:
      return "pacchetto per {}: indirizzo non HTTPS";
    case Kind::kPackageSignature:
      return "pacchetto per {}: {}";
    case Kind::kSignedVersionMismatch:
      return "pacchetto per {}: firmato per la versione {}, il manifesto dice {}";
  }
  return {};
}

}  // namespace

std::string ManifestError::text() const {
  constexpr std::string_view kSlot = "{}";
  std::string_view rest = pattern(kind);
  std::string out;
  for (const std::string& value : values) {
    const std::size_t slot = rest.find(kSlot);
    if (slot == std::string_view::npos) break;
    out += rest.substr(0, slot);
    out += value;
    rest.remove_prefix(slot + kSlot.size());
  }
  out += rest;
  return out;
}

}  // namespace corvessa::desktop::update
