// Which browser the POSIX launcher opens the game in, and with what: the parts
// that need no system call. Starting one is the entry point's (main_posix).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorbelune {

// The commands to try, in order: those of $BROWSER when it is set (colon-separated;
// "%s" stands for the address, else it goes last); otherwise a Chromium-family
// browser as a full-screen app window with a profile of the game's own, then the
// desktop's URL opener. `profileDir` is empty when no profile folder can be named.
std::vector<std::vector<std::string>> browserCommands(const std::optional<std::string>& browserVariable,
                                                      const std::string& url,
                                                      const std::string& profileDir);

// The browser profile's folder under $XDG_DATA_HOME, else under $HOME/.local/share;
// "" when both are empty.
std::string posixProfileDir(std::string_view xdgDataHome, std::string_view home);

}  // namespace vorbelune
