// What the POSIX launcher tells the terminal it was started from: where the game
// is and how it is being opened, and, after a hand-over, that the player was sent
// to a launcher already running. Only for a terminal: a start from the desktop
// has no one to read it. The token is never printed (it is not in the address).
#pragma once

#include <string>
#include <vector>

#include "server/launcher/messages.h"

namespace vorbelune {

// One line: the address and how `command` opens it (chosen by $BROWSER, a
// Chromium-family app window, or the desktop's URL opener).
std::string openedLine(const std::string& url, const std::vector<std::string>& command, bool fromBrowserVariable,
                       Language language);

// The second line after a hand-over.
std::string handOverLine(Language language);

}  // namespace vorbelune
