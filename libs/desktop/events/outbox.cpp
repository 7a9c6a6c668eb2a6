#include "desktop/events/outbox.h"

#include <utility>
#include <variant>

namespace corvessa::desktop {
namespace {

using engine::events::EngineEvent;

// What only the newest of its kind and perimeter says to the pages: the
// transfer counts, and the decisions the main window opens a page for.
std::optional<std::size_t> replacing_kind(const service::ServiceEvent& event) {
  const auto* engine_event = std::get_if<EngineEvent>(&event.body);
  if (engine_event == nullptr) return std::nullopt;
  if (engine_event->get_if<EngineEvent::Progress>() ||
      engine_event->get_if<EngineEvent::MassChangePending>() ||
      engine_event->get_if<EngineEvent::UploadGuardTriggered>()) {
    return engine_event->variant().index();
  }
  return std::nullopt;
}

}  // namespace

bool Outbox::push(Event event) {
  if (const std::optional<std::size_t> kind = replacing_kind(*event)) {
    // The newer one goes last, after whatever came since the older one.
    auto [it, fresh] = latest_.try_emplace({*kind, event->perimeter});
    if (!fresh) events_.erase(it->second);
    it->second = events_.insert(events_.end(), std::move(event));
  } else if (reloads_ < kLimit) {
    events_.push_back(std::move(event));
    ++reloads_;
  } else {
    // Its change is in the state already: the pages' reload reads it.
    missed_ = true;
  }
  return !std::exchange(posted_, true);
}

Outbox::Batch Outbox::take(std::size_t limit) {
  Batch batch{.missed = std::exchange(missed_, false)};
  while (!events_.empty() && batch.events.size() < limit) {
    const service::ServiceEvent& front = *events_.front();
    if (const std::optional<std::size_t> kind = replacing_kind(front)) {
      latest_.erase({*kind, front.perimeter});
    } else {
      --reloads_;
    }
    batch.events.push_back(std::move(events_.front()));
    events_.pop_front();
  }
  posted_ = !events_.empty();
  return batch;
}

}  // namespace corvessa::desktop
