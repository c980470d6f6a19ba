// Opening the game's address in a browser on POSIX desktops.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vorbelune {

// The commands to try, in order: those of $BROWSER when it is set (colon-separated;
// "%s" stands for the address, else it goes last); otherwise a Chromium-family
// browser as a full-screen app window with a profile of the game's own, then the
// desktop's URL opener. `profileDir` is empty when no profile folder can be named.
std::vector<std::vector<std::string>> browserCommands(const std::optional<std::string>& browserVariable,
                                                      const std::string& url,
                                                      const std::string& profileDir);

// Starts the first command that starts; the child gets /dev/null for its standard
// streams and none of the launcher's other files or sockets. Fails with the last
// command's error when none started.
MaybeError startFirst(const std::vector<std::vector<std::string>>& commands);

}  // namespace vorbelune
