// Where the save file and its backups live: beside the executable when that is
// possible, so that the saved game stays with the game, else in the user's profile.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vorbelune {

// The data folder's own name, beside the executable or under the fallbacks.
inline constexpr std::string_view dataFolderName = "Data";

// Creates `folder` with every missing parent, each flushed into its own parent
// (Platform::syncDirectory). An existing folder is success; a file of that
// name, or any folder the system refuses to create or flush, is failure.
MaybeError createFolderTree(Platform& platform, const std::string& folder);

// True when `folder` exists or could be created, and a new file could be made in
// it. Leaves nothing behind but the folder.
bool writable(Platform& platform, const std::string& folder);

// Sets `dataDir` to `appDir`/Data when writable and private to this user (see
// Platform::isPrivateFolder), else to Vorbelune/Data under the user's
// configuration folder unless that exists and is not private, else to Data in
// this user's temporary folder for the app. A fallback is created if possible
// and chosen even when it could not be. Fails only when the temporary fallback
// exists and is not private: anyone could read and change the saves there. The
// error's text is the folder to blame.
MaybeError chooseDataDir(Platform& platform, const std::string& appDir, std::string* dataDir);

}  // namespace vorbelune
