// The open action: the game's address in a full-screen Edge app window, or in
// the default browser where there is no Edge or Edge fails at once.
#pragma once

#include <string>

namespace vorbelune {

// Tries Edge, then the default browser, each watched for its first seconds,
// and returns true once one has started. When none starts, shows in an error
// box what each did, the address to open by hand and how the launcher ends,
// and returns false once the box is dismissed; the launcher serves on.
bool openGame(const std::string& url);

// True once openGame has found no browser to start in this process, from
// before its box shows: the launcher then ends with status 1, whenever and
// however it ends.
bool noBrowserStarted();

}  // namespace vorbelune
