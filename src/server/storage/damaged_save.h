// A save file that is no longer valid JSON (cut short, emptied, overwritten) is
// not destroyed by the save that replaces it: it is moved aside into the
// backups folder, where the player, or whoever mends it, can still find it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vorbelune {

// How many damaged save files are kept; the oldest go first.
inline constexpr std::size_t keptDamagedSaves = 5;

// The name a damaged save file is kept under: base-YYYY-MM-DD-<time>.damaged,
// `time` the wall clock's nanoseconds, nineteen digits until the year 2286, so
// that names sort by date and then by time. Neither the backups' pattern
// (".json" at the end) nor a backup's date matches it.
std::string damagedSaveName(std::string_view base, std::string_view date, std::int64_t nanos);

// True for the names damagedSaveName gives with this base.
bool isDamagedSaveName(std::string_view name, std::string_view base);

// Moves the damaged `saveFile` into `backupsFolder` under damagedSaveName and
// flushes that folder, then deletes all but the `keptDamagedSaves` greatest
// such names. A rename, not a copy: it needs no room and can't tear. Failures
// are swallowed, as for backups, and a folder made for nothing is removed.
void keepDamagedSave(Platform& platform, const std::string& saveFile, const std::string& backupsFolder,
                     std::string_view base, std::string_view date);

}  // namespace vorbelune
