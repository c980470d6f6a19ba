// Starting a browser on POSIX desktops: the commands come from
// launch/posix_browsers.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vorbelune {

// Starts the first command that starts, and tells which in `started` when given;
// the child gets /dev/null for its standard streams and none of the launcher's
// other files or sockets. Fails with the last command's error when none started.
MaybeError startFirst(const std::vector<std::vector<std::string>>& commands, std::size_t* started = nullptr);

}  // namespace vorbelune
