/*
 * Builds the complete HTTP reply for the browser tab as one string and performs no I/O itself.
 * Data flows through result_page: it picks the language, escapes the catalogue texts, fills the
 * HTML template with the icon and optional logos, then wraps that body in headers. The helpers
 * keep no state beyond the constant style and icons, so calls are independent of each other.
 */
#include "service/signin/browser_page.h"

#include <fmt/format.h>

#include "base/base64.h"

namespace corvessa::service::signin {
namespace {

// Passed to fmt as an argument, never as the format string, so its single braces need no doubling.
// The colours are variables, which lets the dark scheme redefine them without repeating the rules
// that use them.
constexpr std::string_view kStyle =
    ":root{--bg:#f5f6f8;--surface:#fff;--text:#252b36;--border:#e3e5ea;--ok:#1f7a4d;"
    "--danger:#b42318}"
    "@media (prefers-color-scheme: dark){:root{--bg:#171a20;--surface:#20242c;--text:#e8eaee;"
    "--border:#353b47;--ok:#4cc38a;--danger:#ff6b5e}"
    ".logo.light{display:none}.logo.dark{display:block}}"
    "*{box-sizing:border-box}"
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
    "padding:24px 16px;background:var(--bg);color:var(--text);"
    "font:15px/1.5 Nunito,system-ui,-apple-system,'Segoe UI',Arial,sans-serif}"
    "main{width:100%;max-width:440px;background:var(--surface);border:1px solid var(--border);"
    "border-radius:16px;padding:32px 28px;text-align:center;"
    "box-shadow:0 8px 28px rgba(15,23,42,.08)}"
    ".logo{height:40px;width:auto;max-width:100%;object-fit:contain;margin:0 auto 24px}"
    ".logo.light{display:block}.logo.dark{display:none}"
    ".icon{width:48px;height:48px;display:block;margin:0 auto 14px}"
    ".icon circle{fill:none;stroke-width:3}"
    ".icon.ok{stroke:var(--ok)}.icon.ko{stroke:var(--danger)}"
    "p{margin:0;font-size:17px;font-weight:600}";

// The stroke colour comes from the "ok" or "ko" class in kStyle. The icon is hidden from screen
// readers because the paragraph below it states the outcome.
constexpr std::string_view kOkIcon =
    "<svg class=\"icon ok\" viewBox=\"0 0 48 48\" aria-hidden=\"true\">"
    "<circle cx=\"24\" cy=\"24\" r=\"22\"/>"
    "<path d=\"M14 25l7 7 13-15\" fill=\"none\" stroke-width=\"4\" stroke-linecap=\"round\" "
    "stroke-linejoin=\"round\"/></svg>";
constexpr std::string_view kKoIcon =
    "<svg class=\"icon ko\" viewBox=\"0 0 48 48\" aria-hidden=\"true\">"
    "<circle cx=\"24\" cy=\"24\" r=\"22\"/>"
    "<path d=\"M24 13v14M24 34v1\" fill=\"none\" stroke-width=\"4\" stroke-linecap=\"round\"/>"
    "</svg>";

// Returns a reference into `strings`, which must outlive its use. kFailed leaves the switch and
// shares the final return, so a value outside the enumeration also gets the failure text.
const std::string& message(const PageStrings& strings, PageKind kind) {
  switch (kind) {
    case PageKind::kDone:
      return strings.done;
    case PageKind::kCancelled:
      return strings.cancelled;
    case PageKind::kExpired:
      return strings.expired;
    case PageKind::kInvalid:
      return strings.invalid;
    case PageKind::kFailed:
      break;
  }
  return strings.failed;
}

// Any status other than 200 and 400 is labelled "Not Found", so a new status needs its own line
// here.
std::string_view reason(int status) {
  if (status == 200) return "OK";
  if (status == 400) return "Bad Request";
  return "Not Found";
}

// `title` must already be escaped, since a raw double quote would end the alt attribute.
std::string logos(const PageLogos& images, const std::string& title) {
  return fmt::format(
      "<img class=\"logo light\" alt=\"{0}\" src=\"data:image/png;base64,{1}\">"
      "<img class=\"logo dark\" alt=\"{0}\" src=\"data:image/png;base64,{2}\">",
      title, base::base64_encode(images.light), base::base64_encode(images.dark));
}

}  // namespace

// Single quotes pass through, so the result fits element text and double-quoted attributes only.
// Escaping twice would show: "&lt;" would become "&amp;lt;".
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string result_page(int status, const PageTexts& texts, bool italian, PageKind kind) {
  const PageStrings& strings = italian ? texts.it : texts.en;
  const std::string_view lang = italian ? "it" : "en";
  const std::string title = escape(strings.title);
  // The body is built before the headers because Content-Length needs its final size in bytes.
  const std::string body = fmt::format(
      "<!doctype html><html lang=\"{}\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>{}</title><style>{}</style></head><body><main>{}{}<p>{}</p></main></body></html>",
      lang, title, kStyle, texts.logos ? logos(*texts.logos, title) : "",
      kind == PageKind::kDone ? kOkIcon : kKoIcon, escape(message(strings, kind)));
  // The policy blocks everything but the inline style and the data: logos, so an external font,
  // script or image added to the page would not load. The callback address carries the code and
  // state, hence no referrer and no caching.
  return fmt::format(
      "HTTP/1.1 {} {}\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: {}\r\n"
      "Cache-Control: no-store\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "Content-Language: {}\r\n"
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; img-src data:\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Connection: close\r\n"
      "\r\n"
      "{}",
      status, reason(status), body.size(), lang, body);
}

}  // namespace corvessa::service::signin
