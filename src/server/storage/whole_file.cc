#include "server/storage/whole_file.h"

#include <memory>

namespace vorbelune {

MaybeError writeWholeFile(Platform& platform, const std::string& path, std::string_view bytes, unsigned mode) {
  // Usually nothing is there, and the file is made at the first try. What
  // stands there else, a file left by a crash or a link, goes, and a real
  // obstacle shows at the second open.
  std::unique_ptr<WritableFile> file;
  if (platform.openWritable(path, mode, /*exclusive=*/true, &file)) {
    (void)platform.remove(path);
    if (MaybeError error = platform.openWritable(path, mode, /*exclusive=*/true, &file)) return error;
  }
  MaybeError error = file->append(bytes);
  if (!error) error = file->sync();
  // The data is written or the error known by now: closing has nothing to add.
  (void)file->close();
  if (error) (void)platform.remove(path);  // the error to report is the first one
  return error;
}

}  // namespace vorbelune
