// The save document is never written in place. It goes to a temporary twin
// first, onto the disk, and then replaces the save file in one rename, so that a
// failed or interrupted save leaves the previous one whole.
#include "server/storage/store.h"

#include "server/settings.h"
#include "server/storage/backups.h"

namespace vorbelune {
namespace {

MaybeError writeDurably(Platform& platform, const std::string& path, std::string_view document) {
  std::unique_ptr<WritableFile> file;
  if (MaybeError error = platform.openWritable(path, 0666, /*exclusive=*/false, &file)) return error;
  MaybeError error = file->append(document);
  if (!error) error = file->sync();
  file->close();
  if (error) platform.remove(path);
  return error;
}

}  // namespace

std::string saveFilePath(const std::string& dataDir) { return joinPath({dataDir, settings::dataFile}); }

MaybeError storeDocument(Platform& platform, const std::string& dataDir, std::string_view document) {
  const std::string saveFile = saveFilePath(dataDir);
  keepDailyBackup(platform, saveFile, joinPath({dataDir, backupsFolderName}), backupBase(settings::dataFile),
                  platform.localDate());

  const std::string temporary = saveFile + ".tmp";
  if (MaybeError error = writeDurably(platform, temporary, document)) return error;
  // A failed rename leaves the temporary file for the next save to empty and reuse.
  return platform.rename(temporary, saveFile);
}

}  // namespace vorbelune
