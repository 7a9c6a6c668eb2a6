/*
 * Builds the debug text of a web to-do item from its name, kind, count and url, in declaration
 * order.
 */
#include "service/web_todo.h"

#include "service/debug_text.h"

namespace corvessa::service {

std::string debug_text(const WebTodoItem& item) {
  return debug::Record(item.kName)
      .field("kind", protocol::debug_name(item.kind))
      .field("count", debug::number(item.count))
      .field("url", debug::text(item.url))
      .done();
}

}  // namespace corvessa::service
