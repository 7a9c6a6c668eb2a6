#pragma once

#include <memory>

#include "platform/rules.h"
#include "service/fleet/reserved_names.h"

namespace corvessa::service::fleet {

// The personal engine's name rules: a path whose first component is a
// registered special folder is refused, so no personal file is ever written
// into one. A single name is judged by the wrapped rules alone.
class ReservedRootRules final : public platform::PlatformRules {
 public:
  ReservedRootRules(std::shared_ptr<const platform::PlatformRules> rules,
                    std::shared_ptr<const ReservedNames> reserved)
      : rules_(std::move(rules)), reserved_(std::move(reserved)) {}

  platform::PlatformProfile profile() const override { return rules_->profile(); }
  std::optional<platform::NameIssue> check_name(std::string_view name) const override {
    return rules_->check_name(name);
  }
  std::optional<platform::NameIssue> check_path(std::size_t root_len,
                                                const platform::RelPath& path) const override;
  std::string name_key(std::string_view name) const override { return rules_->name_key(name); }
  platform::AsciiKey ascii_key() const override { return rules_->ascii_key(); }
  bool is_ignored(std::string_view name) const override { return rules_->is_ignored(name); }

 private:
  std::shared_ptr<const platform::PlatformRules> rules_;
  std::shared_ptr<const ReservedNames> reserved_;
};

}  // namespace corvessa::service::fleet
