#include "server/storage/whole_file.h"

#include <memory>

namespace vorbelune {

MaybeError writeWholeFile(Platform& platform, const std::string& path, std::string_view bytes, unsigned mode,
                          Flush flush) {
  // Usually nothing is there; a real obstacle shows at the open.
  (void)platform.remove(path);
  std::unique_ptr<WritableFile> file;
  if (MaybeError error = platform.openWritable(path, mode, /*exclusive=*/true, &file)) return error;
  MaybeError error = file->append(bytes);
  if (!error && flush == Flush::toDisk) error = file->sync();
  // The data is written or the error known by now: closing has nothing to add.
  (void)file->close();
  if (error) (void)platform.remove(path);  // the error to report is the first one
  return error;
}

}  // namespace vorbelune
