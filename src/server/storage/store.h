// Where the save document lives in the data folder, and how it is replaced.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vorbelune {

// The folder of the dated backups, inside the data folder.
inline constexpr std::string_view backupsFolderName = "Sauvegardes";

// The save file in `dataDir`.
std::string saveFilePath(const std::string& dataDir);

// Replaces the save file in `dataDir` with `document`, already checked as JSON,
// keeping the day's first previous document as a backup. Callers serialise
// every read and write of the save file themselves.
MaybeError storeDocument(Platform& platform, const std::string& dataDir, std::string_view document);

}  // namespace vorbelune
