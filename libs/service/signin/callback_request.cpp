/*
 * Turns the raw head of one HTTP request into a verdict on what the sign-in wait should do next.
 * judge_callback runs its checks in a fixed order: encoding, request line, target, host, method
 * and path, state, and only then the error or code. The parsing helpers mostly return views into
 * the caller's head, which must stay alive during the call, while the verdict owns its value.
 * Nothing is remembered between requests; the one side effect is a log warning on a bad state.
 */
#include "service/signin/callback_request.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "http/url.h"
#include "service/log/logfile.h"

namespace corvessa::service::signin {
namespace {

using Action = CallbackVerdict::Action;

// Counts the characters kept by reduced_error, not those received.
constexpr std::size_t kMaxErrorLength = 64;

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlank);
  // Blank or empty text ends here, because substr with npos as its start would throw.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Yields at least one part and keeps empty ones: "a,,b" gives "a", "" and "b", and empty text
// gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The value of the first header line named `name` (any ASCII case).
std::optional<std::string_view> header(std::string_view head, std::string_view name) {
  for (std::string_view line : split(head, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // `name` must be given in lower case, as only the header's side is lowered. Cutting at the
    // first colon keeps the port in a Host value; the returned value still has its surrounding
    // blanks.
    if (http::ascii_lower(trim(line.substr(0, colon))) == name) return line.substr(colon + 1);
  }
  return std::nullopt;
}

// The q value of one Accept-Language item, or 1.0 when it has none that parses. "en;q=0.8" gives
// 0.8 and "it" gives 1.0.
double weight(std::string_view item) {
  std::vector<std::string_view> params = split(item, ';');
  // Part 0 is the language range itself, so parameters start at 1.
  for (std::size_t i = 1; i < params.size(); ++i) {
    const std::string_view param = trim(params[i]);
    if (!param.starts_with("q=")) continue;
    const std::string_view number = param.substr(2);
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must be consumed, so "q=0.8x" is passed over rather than read as 0.8.
    if (error == std::errc() && end == number.data() + number.size()) return value;
  }
  return 1.0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" as a blank and "%XX" as its byte; a malformed escape stays as written.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
               hex_digit(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, the slash. The index then skips both digits, and the loop's
      // own step passes the percent sign.
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The first parameter named `name` of the target's query, decoded.
std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  target = target.substr(0, target.find('#'));
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  // Splitting comes before decoding, so an encoded "%26" inside a value does not start a new
  // parameter.
  for (std::string_view pair : split(target.substr(question + 1), '&')) {
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // The name is decoded too, so "st%61te" matches "state".
    if (form_decode(pair.substr(0, equals)) != name) continue;
    // A name without "=" counts as present with an empty value, unlike a missing name, which gives
    // nullopt.
    return equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

// Every byte is compared, so the time taken tells nothing of where they differ.
bool same_secret(std::string_view a, std::string_view b) {
  // Equal lengths are also what keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // XOR is zero only for equal bytes, and OR keeps any bit once set: 'a' against 'b' leaves 3,
    // which later matches cannot clear.
    differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return differ == 0;
}

// Keeps ASCII letters, digits and underscores and drops the rest, so the browser's text cannot
// carry line breaks or markup further. "access_denied" comes through unchanged.
std::string reduced_error(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!kept) continue;
    out += c;
    if (out.size() == kMaxErrorLength) break;
  }
  return out;
}

}  // namespace

bool prefers_italian(std::string_view head) {
  const std::optional<std::string_view> value = header(head, "accept-language");
  if (!value) return false;
  std::optional<std::pair<std::string, double>> chosen;
  for (std::string_view item : split(*value, ',')) {
    const std::string range = http::ascii_lower(trim(item.substr(0, item.find(';'))));
    // Only the primary tag counts, so "it-IT" and "it" are alike.
    const std::string primary = range.substr(0, range.find('-'));
    if (primary != "it" && primary != "en") continue;
    const double q = weight(item);
    // The strict comparison lets the earlier item win a tie. For "en;q=0.8, it-IT", English is
    // chosen at 0.8 and then replaced by Italian at 1.0.
    if (!chosen || q > chosen->second) chosen.emplace(primary, q);
  }
  return chosen && chosen->first == "it";
}

CallbackVerdict judge_callback(std::string_view head, std::string_view state, std::uint16_t port) {
  // The default verdict is kClose, so undecodable input gets no reply at all.
  if (!base::utf8::is_valid(head)) return {};
  const bool italian = prefers_italian(head);
  const auto answer = [italian](Action action, int status, PageKind page, std::string value = {}) {
    return CallbackVerdict{.action = action,
                           .status = status,
                           .page = page,
                           .italian = italian,
                           .value = std::move(value)};
  };

  std::string_view line = head.substr(0, head.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {};
  const std::string_view method = line.substr(0, blank);
  std::string_view target = line.substr(blank + 1);
  // Drops the protocol version; without a second blank the rest of the line is the target.
  target = target.substr(0, target.find(' '));

  // Only an origin-form target stays on this host, and only a request that
  // names our own address can come from the page we sent the browser to.
  if (!target.starts_with('/')) return answer(Action::kAnswer, 400, PageKind::kInvalid);
  // The fixed origin makes the target a full URL for the parser. Only its success and its path are
  // used; the parameters are read from the raw target.
  const std::optional<http::Url> url = http::parse_url(fmt::format("http://127.0.0.1{}", target));
  if (!url) return answer(Action::kAnswer, 400, PageKind::kInvalid);
  const std::optional<std::string_view> host = header(head, "host");
  if (!host || trim(*host) != fmt::format("127.0.0.1:{}", port)) {
    return answer(Action::kAnswer, 400, PageKind::kInvalid);
  }
  if (method != "GET" || url->path != "/callback") {
    return answer(Action::kAnswer, 404, PageKind::kInvalid);
  }

  const std::optional<std::string> sent_state = query_param(target, "state");
  // Checked before error and code, so a request without the attempt's state cannot end the wait.
  if (!sent_state || !same_secret(*sent_state, state)) {
    logfile::warn("accesso tramite il browser: ritorno con stato non valido, ignorato");
    return answer(Action::kAnswer, 400, PageKind::kInvalid);
  }
  // An error takes precedence over a code in the same request, and even an empty one ends the
  // attempt, with the failure page.
  if (const std::optional<std::string> error = query_param(target, "error")) {
    std::string reduced = reduced_error(*error);
    const PageKind page = reduced == "access_denied" ? PageKind::kCancelled : PageKind::kFailed;
    return answer(Action::kDenied, 200, page, std::move(reduced));
  }
  std::optional<std::string> code = query_param(target, "code");
  if (!code || code->empty()) return answer(Action::kAnswer, 400, PageKind::kInvalid);
  // Status 0 and kDone are not a reply to send yet: the real status and page depend on the outcome
  // the connection waits for.
  return answer(Action::kCode, 0, PageKind::kDone, std::move(*code));
}

}  // namespace corvessa::service::signin
