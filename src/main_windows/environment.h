// The process's environment variables, read afresh at each call.
#pragma once

#include <optional>
#include <string>

namespace vorbelune {

// The value of the variable `name` (matched without regard to case); nothing
// when it is unset. A variable set to the empty text gives "".
std::optional<std::string> environmentVariable(const std::string& name);

}  // namespace vorbelune
