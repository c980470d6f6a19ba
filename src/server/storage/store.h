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
// keeping the day's first valid previous document as a backup and a damaged
// one aside (see backups.h, damaged_save.h). Returns only once the new document
// and its name are on the disk; an error means the save file still holds the
// previous document, or, when that was damaged, may be missing with the damaged
// bytes kept aside. Errors read "open|write|sync <temporary>: ...", "rename
// <temporary> <save file>: ..." or "sync <dataDir>: ...". Callers serialise
// every read and write of the save file themselves.
MaybeError storeDocument(Platform& platform, const std::string& dataDir, std::string_view document);

}  // namespace vorbelune
