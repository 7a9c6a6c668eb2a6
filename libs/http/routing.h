#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/agent.h"
#include "http/proxy.h"
#include "http/transport_error.h"
#include "protocol/clock.h"

namespace corvessa::http {

// Installs the function routing decisions are logged through (one Italian
// text per line); nothing is logged before.
void set_logger(std::function<void(const std::string&)> logger);

// Builds the agent of a route: direct for an absent proxy URI. Null when the
// proxy URI is refused.
using AgentFactory = std::function<std::shared_ptr<Agent>(const std::optional<std::string>&)>;

// The routes to one server's origin and the agent of the one in use. Fails
// over to the next route when one cannot be reached, and resolves afresh
// once all are used up and a minute has passed. Safe to share between threads.
class Routing {
 public:
  struct Current {
    std::shared_ptr<Agent> agent;
    std::uint64_t generation = 0;
  };

  Routing(std::string target, ProxyMode mode, AgentFactory factory);
  Routing(std::string target, ProxyResolver resolver, AgentFactory factory,
          std::shared_ptr<protocol::Clock> clock);

  // The agent for the next request, after a due re-selection.
  Current current();

  // A request sent on the agent of `generation` failed; may move the route.
  void report_failure(std::uint64_t generation, const TransportError& error);

  // The routes currently chosen from.
  Resolution resolution() const;

 private:
  struct Selected {
    std::size_t index = 0;
    std::shared_ptr<Agent> agent;
  };

  Resolution resolve(bool force) const;
  std::optional<Selected> select(std::size_t start) const;
  // Resolves, selects from the top and starts a new generation.
  void reselect(bool force);

  const std::string target_;
  const std::string host_;
  const ProxyResolver resolver_;
  const AgentFactory factory_;
  const std::shared_ptr<protocol::Clock> clock_;

  mutable std::mutex mutex_;
  Resolution resolution_;
  std::uint64_t selected_at_ = 0;
  std::shared_ptr<Agent> agent_;
  std::size_t index_ = 0;
  std::uint64_t generation_ = 0;
  bool exhausted_ = false;
};

}  // namespace corvessa::http
