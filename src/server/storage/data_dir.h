// Where the save file and its backups live: beside the executable when that is
// possible, so that the saved game stays with the game, else in the user's profile.
#pragma once

#include <string>

#include "platform/platform.h"

namespace vorbelune {

// Creates `folder` with every missing parent. An existing folder is success; a
// file of that name, or any folder the system refuses to create, is failure.
MaybeError createFolderTree(Platform& platform, const std::string& folder);

// True when `folder` exists or could be created, and a new file could be made in
// it. Leaves nothing behind but the folder.
bool writable(Platform& platform, const std::string& folder);

// `appDir`/Data when writable, else Vorbelune/Data under the user's configuration
// folder, else under the temporary folder; the fallback is created if possible but
// returned even when it could not be.
std::string chooseDataDir(Platform& platform, const std::string& appDir);

}  // namespace vorbelune
