#include "support/environment.h"

#include "platform/platform.h"

namespace vorbelune::test {

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(systemPlatform().environment(name_)) {
  setVariable(name_, value);
}

ScopedVariable::~ScopedVariable() { setVariable(name_, previous_); }

}  // namespace vorbelune::test
