#include "server/storage/whole_file.h"

#include <memory>

namespace vorbelune {

MaybeError writeWholeFile(Platform& platform, const std::string& path, std::string_view bytes, unsigned mode,
                          Flush flush) {
  std::unique_ptr<WritableFile> file;
  if (MaybeError error = platform.openWritable(path, mode, /*exclusive=*/false, &file)) return error;
  MaybeError error = file->append(bytes);
  if (!error && flush == Flush::toDisk) error = file->sync();
  file->close();
  if (error) platform.remove(path);
  return error;
}

}  // namespace vorbelune
