// The open action: the game's address in a full-screen Edge app window, or in
// the default browser where there is no Edge.
#pragma once

#include <string>

namespace vorbelune {

// Returns once the browser process exists. When it can't be started, shows why
// and ends the process with status 1; the other browser is not tried.
void openGame(const std::string& url);

}  // namespace vorbelune
