// Starting a program that lives on by itself, apart from the launcher.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace vorbelune {

// Starts `program` with `arguments` (the name it is started under first) and
// returns at once, never waiting for it. Its standard streams are the null
// device and it inherits no other handle. Fails when the process could not be
// created.
MaybeError startProcess(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace vorbelune
