#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/events.h"

namespace corvessa::desktop {

// The service's events on their way to the pages, oldest first, in a queue
// that stays small however long the event loop is kept from taking them.
// A perimeter's transfer progress, and a decision it waits for, only replace
// the earlier one of their kind, so one of each waits per perimeter. Every
// other event only makes the pages reload what they show: past `kLimit` of
// them the newer ones are dropped, and the pages reload everything instead.
class Outbox {
 public:
  using Event = std::shared_ptr<const service::ServiceEvent>;

  // Four of the pages' batches.
  static constexpr std::size_t kLimit = 1024;

  struct Batch {
    std::vector<Event> events;
    // Events were dropped since the last batch: the pages have to reload
    // all they show.
    bool missed = false;
  };

  // True when the event loop has yet to be asked to deliver.
  bool push(Event event);
  // The oldest `limit` events, taken out of the queue.
  Batch take(std::size_t limit);
  // The event loop has been asked to deliver what waits.
  bool posted() const { return posted_; }
  std::size_t size() const { return events_.size(); }

 private:
  // The kind of event and its perimeter.
  using Key = std::pair<std::size_t, std::optional<std::string>>;

  std::list<Event> events_;
  // The waiting event of each kind that replaces the earlier one.
  std::map<Key, std::list<Event>::iterator> latest_;
  // The waiting events that only make the pages reload.
  std::size_t reloads_ = 0;
  bool missed_ = false;
  bool posted_ = false;
};

}  // namespace corvessa::desktop
