#include "server/storage/known_files.h"

#include <map>
#include <mutex>

namespace vorbelune {
namespace {

// One set for the process: a save file and its backups are known by their
// paths, and every launcher has one data folder. The mutex only keeps the map
// whole; callers serialise the saves of a folder themselves.
struct KnownFiles {
  std::mutex mutex;
  std::map<std::string, FileStamp> stamps;
};

KnownFiles& knownFiles() {
  static KnownFiles known;
  return known;
}

}  // namespace

bool knownWhole(Platform& platform, const std::string& path) {
  FileStamp stamp;
  if (MaybeError unknown = platform.fileStamp(path, &stamp)) return false;
  KnownFiles& known = knownFiles();
  const std::lock_guard<std::mutex> hold(known.mutex);
  const auto found = known.stamps.find(path);
  return found != known.stamps.end() && found->second == stamp;
}

void rememberWhole(Platform& platform, const std::string& path) {
  FileStamp stamp;
  const MaybeError unknown = platform.fileStamp(path, &stamp);
  KnownFiles& known = knownFiles();
  const std::lock_guard<std::mutex> hold(known.mutex);
  if (unknown) {
    known.stamps.erase(path);
  } else {
    known.stamps[path] = stamp;
  }
}

}  // namespace vorbelune
