// Which browser the POSIX launcher opens the game in, and with what: the parts
// that need no system call. Starting one is the entry point's (main_posix).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorbelune {

// Where a command to open the game comes from.
enum class BrowserSource { browserVariable, appWindow, desktopOpener };

struct BrowserCommand {
  std::vector<std::string> arguments;  // the program first
  BrowserSource source;

  bool operator==(const BrowserCommand&) const = default;
};

// The commands to try, in order: those of $BROWSER when it is set (colon-separated;
// "%s" stands for the address, else it goes last), the player's choice; then a
// Chromium-family browser as a full-screen app window with a profile of the
// game's own; then the desktop's URL opener, which knows the desktop's browser.
// `profileDir` is empty when no profile folder can be named.
std::vector<BrowserCommand> browserCommands(const std::optional<std::string>& browserVariable, const std::string& url,
                                            const std::string& profileDir);

// The browser profile's folder under $XDG_DATA_HOME, else under $HOME/.local/share;
// "" when both are empty.
std::string posixProfileDir(std::string_view xdgDataHome, std::string_view home);

}  // namespace vorbelune
