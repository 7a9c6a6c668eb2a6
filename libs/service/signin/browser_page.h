#pragma once

#include <optional>
#include <string>
#include <string_view>

// The small page a browser tab shows when it comes back from the archive's
// sign-in page.
namespace corvessa::service::signin {

enum class PageKind { kDone, kCancelled, kExpired, kInvalid, kFailed };

// One language's texts, from the application's catalogue.
struct PageStrings {
  std::string title;
  std::string done;
  std::string cancelled;
  std::string expired;
  std::string invalid;
  std::string failed;
};

// PNG images embedded in the program.
struct PageLogos {
  std::string_view light;
  std::string_view dark;
};

struct PageTexts {
  PageStrings it;
  PageStrings en;
  std::optional<PageLogos> logos;
};

// "&", "<", ">" and the double quote as HTML entities.
std::string escape(std::string_view text);

// The whole HTTP response: status line, headers and the HTML page.
std::string result_page(int status, const PageTexts& texts, bool italian, PageKind kind);

}  // namespace corvessa::service::signin
