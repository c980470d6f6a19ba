// What the player may get back: the dated backups in the data folder, listed
// and read by date. No text from a request reaches a path unless it is a date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vorbelune {

struct BackupEntry {
  // YYYY-MM-DD.
  std::string date;
  std::uint64_t size = 0;
  // Whether the bytes are valid JSON: a backup made before backups were made
  // whole may be empty or cut short.
  bool valid = false;

  bool operator==(const BackupEntry&) const = default;
};

// The backups of `dataDir`'s save file named by a date (base-YYYY-MM-DD.json),
// newest first. Only plain files are listed: a folder or a link of such a name,
// or a file that can't be read, is left out. An empty list when the backups
// folder does not exist or a file stands in its place; an error, whose text
// reads "open <folder>: system message", only when it is a folder that can't
// be listed.
MaybeError listBackups(Platform& platform, const std::string& dataDir, std::vector<BackupEntry>* backups);

// The bytes of the backup of `date`. Fails with Kind::notFound when there is no
// such backup: `date` is not exactly YYYY-MM-DD in digits ("read backup: not a
// backup date", checked before any path is made from it), nothing of that name
// is there, or what is there is a folder, a link or anything but a plain file
// ("open <path>: not a plain file"). Any other failure to read it has another
// kind and the system's words ("open <path>: ...", "read <path>: ...").
MaybeError readBackup(Platform& platform, const std::string& dataDir, std::string_view date, std::string* bytes);

}  // namespace vorbelune
