// The commands that open the game's address: Edge as a full-screen app window
// with a profile of the game's own, or else the system's default URL handler.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorbelune {

// Edge at `edge` on `url`. The profile folder under `localAppData` is named only
// when that folder is known (not empty); Edge creates it itself.
std::vector<std::string> edgeCommand(std::string_view edge, std::string_view url, std::string_view localAppData);

// rundll32's URL handler on `url`, which opens it in the default browser.
std::vector<std::string> defaultBrowserCommand(std::string_view url);

}  // namespace vorbelune
