// The dated copies of the save document: one per day, the first previous document
// that day found valid, at most `keptBackups` whole ones.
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

// True for a date written YYYY-MM-DD, ten characters, digits and the two
// hyphens only: the only text a backup's name is built from on request.
bool isBackupDate(std::string_view text);

// The backup of `date`: base-date.json.
std::string backupName(std::string_view base, std::string_view date);

// Keeps the valid document that `saveFile` holds as the backup of `date` in
// `backupsFolder`, unless that backup exists and is whole (valid JSON), and
// then trims the backups to the `keptBackups` greatest whole ones. `previous`
// is that document, or empty when it has not been read: it is read then, if a
// backup is to be made. The backup is written under a temporary name, flushed,
// renamed into place and its folder flushed, so that it is whole or absent
// after a power cut and on the disk before the save that follows replaces the
// document. Failures are swallowed, and what the attempt used (its temporary
// file, the folder it created) is given back: a backup never stops or fills
// up a save.
void keepDailyBackup(Platform& platform, const std::string& backupsFolder, std::string_view base, std::string_view date,
                     const std::string& saveFile, std::string& previous);

}  // namespace vorbelune
