// The dated copies of the save document: one per day, the first previous document
// that day found valid, at most `keptBackups` of them.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vorbelune {

inline constexpr std::size_t keptBackups = 14;

// The save file's name without its final ".json" (kept whole when it has none):
// backups are named base-YYYY-MM-DD.json.
std::string backupBase(std::string_view dataFile);

// True for the names of the backups folder that count as backups: base, "-",
// anything, ".json".
bool isBackupName(std::string_view name, std::string_view base);

// Keeps the document now in `saveFile` as the backup of `date` in
// `backupsFolder`, unless it is unreadable or invalid JSON or that backup exists,
// and then trims the backups to the greatest `keptBackups` names. Failures are
// swallowed: a backup that can't be made never stops a save.
void keepDailyBackup(Platform& platform, const std::string& saveFile,
                     const std::string& backupsFolder, std::string_view base,
                     std::string_view date);

}  // namespace vorbelune
