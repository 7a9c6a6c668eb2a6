#include "desktop/dispatch/reply.h"

#include <utility>

#include "base/json/write.h"

namespace corvessa::desktop {
namespace {

Answer internal() {
  return Answer::failure(service::ServiceError(service::ServiceError::Kind::kInternal));
}

}  // namespace

Answer Answer::failure(const service::ServiceError& error) { return {false, error.to_json()}; }

std::string Answer::envelope() const {
  base::json::Object object;
  object.emplace_back(ok ? "ok" : "err", value);
  return base::json::write_compact(base::json::Value(std::move(object)));
}

Reply::Reply(std::shared_ptr<UiThread> ui, std::unique_ptr<ReplySink> sink)
    : ui_(std::move(ui)), sink_(std::move(sink)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (!answered()) answer(internal());
    ui_ = std::move(other.ui_);
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Reply::~Reply() {
  if (!answered()) answer(internal());
}

void Reply::answer(Answer answer) {
  if (answered()) return;
  // std::function must be copyable, so the sink travels shared.
  std::shared_ptr<ReplySink> sink = std::move(sink_);
  ui_->post([sink = std::move(sink), answer = std::move(answer)] { sink->send(answer); });
}

}  // namespace corvessa::desktop
