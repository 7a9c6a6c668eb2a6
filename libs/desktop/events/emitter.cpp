#include "desktop/events/emitter.h"

#include <utility>

namespace corvessa::desktop {

EventEmitter::EventEmitter(std::shared_ptr<UiThread> ui, std::shared_ptr<WebViews> views)
    : ui_(std::move(ui)), views_(std::move(views)) {}

std::optional<std::string> EventEmitter::replace_key(std::string_view name,
                                                     const base::json::Value& payload) {
  if (name == "service-changed" || name == "update-status") return std::string(name);
  if (name != "engine-event") return std::nullopt;
  const base::json::Value* type = payload.find("type");
  if (type == nullptr || type->as_string() == nullptr || *type->as_string() != "progress") {
    return std::nullopt;
  }
  const base::json::Value* perimeter = payload.find("perimeter");
  const std::string* id = perimeter != nullptr ? perimeter->as_string() : nullptr;
  return "progress " + (id != nullptr ? *id : std::string());
}

void EventEmitter::emit(std::string name, base::json::Value payload) {
  std::optional<std::string> key = replace_key(name, payload);
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t seq = front_seq_ + pending_.size();
    if (key) {
      // The newer value goes last, after whatever came since the older one.
      auto [it, fresh] = newest_.try_emplace(std::move(*key), seq);
      if (!fresh) {
        if (it->second >= front_seq_) pending_[it->second - front_seq_].replaced = true;
        it->second = seq;
      }
    }
    pending_.push_back({{std::move(name), std::move(payload)}});
    post = !std::exchange(flush_posted_, true);
  }
  if (post) ui_->post([this] { flush(); });
}

void EventEmitter::flush() {
  std::vector<WebEvent> batch;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    while (!pending_.empty() && batch.size() < kBatch) {
      Pending& front = pending_.front();
      if (!front.replaced) batch.push_back(std::move(front.event));
      pending_.pop_front();
      ++front_seq_;
    }
    if (pending_.empty()) newest_.clear();
    more = !pending_.empty();
    flush_posted_ = more;
  }
  if (!batch.empty()) views_->emit(batch);
  // The rest waits for a later turn of the loop, so input and drawing go on.
  if (more) ui_->post([this] { flush(); });
}

}  // namespace corvessa::desktop
