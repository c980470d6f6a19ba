// Sets or unsets an environment variable of this process for one test, and puts
// back what was there before.
#pragma once

#include <optional>
#include <string>

namespace vorbelune::test {

class ScopedVariable {
 public:
  // Unsets the variable when `value` is nothing.
  ScopedVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// The process environment itself, one implementation per OS.
void setVariable(const std::string& name, const std::optional<std::string>& value);

}  // namespace vorbelune::test
