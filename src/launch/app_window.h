// What Windows and POSIX share in opening the game: a Chromium-family browser
// (Edge, Chrome, Chromium) as a full-screen app window with a profile of the
// game's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorbelune {

// The profile folder's name, under the product's folder in the user's data.
inline constexpr std::string_view browserProfileFolder = "Navigateur";

// `browser` on `url` as an app window; the profile switch only when
// `profileDir` is known (not empty). The browser creates the folder itself.
std::vector<std::string> appWindowCommand(std::string_view browser, std::string_view url, std::string_view profileDir);

}  // namespace vorbelune
