#include "server/storage/data_dir.h"

#include <cstdint>

#include "server/settings.h"

namespace vorbelune {
namespace {

constexpr int probeAttempts = 10'000;

bool isDirectory(Platform& platform, const std::string& path) {
  PathKind kind;
  if (MaybeError unknown = platform.pathKind(path, &kind)) return false;
  return kind == PathKind::directory;
}

bool exists(Platform& platform, const std::string& path) {
  PathKind kind;
  const MaybeError missing = platform.pathKind(path, &kind);
  return !missing;
}

// A name for the probe file. The exclusive creation, not this number, keeps the
// names apart, so a failing random source only makes collisions likelier: the
// attempt's own number stands in then.
std::string probeName(Platform& platform, std::uint32_t attempt) {
  std::uint8_t bytes[4];
  std::uint32_t number = attempt;
  if (platform.secureRandom(bytes, sizeof bytes)) {
    number = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
             std::uint32_t{bytes[3]} << 24;
  }
  return ".test-" + std::to_string(number);
}

}  // namespace

MaybeError createFolderTree(Platform& platform, const std::string& folder) {
  PathKind kind;
  if (MaybeError unknown = platform.pathKind(folder, &kind); !unknown) {
    if (kind == PathKind::directory) return std::nullopt;
    // A file stands there: the system's own refusal makes the error text.
    return platform.createDirectory(folder);
  }
  const std::string parent = directoryOf(folder);
  if (parent != folder && parent != ".") {
    if (MaybeError error = createFolderTree(platform, parent)) return error;
  }
  if (MaybeError error = platform.createDirectory(folder)) {
    if (isDirectory(platform, folder)) return std::nullopt;  // made meanwhile by another
    return error;
  }
  // Else a power cut could undo the folder, and everything flushed into it.
  return platform.syncDirectory(parent);
}

bool writable(Platform& platform, const std::string& folder) {
  if (MaybeError not_made = createFolderTree(platform, folder)) return false;
  for (std::uint32_t attempt = 0; attempt < probeAttempts; ++attempt) {
    const std::string probe = joinPath({folder, probeName(platform, attempt)});
    std::unique_ptr<WritableFile> file;
    MaybeError error = platform.openWritable(probe, 0600, /*exclusive=*/true, &file);
    if (!error) {
      // The probe has done its job once made; a leftover is only an empty file.
      (void)file->close();
      (void)platform.remove(probe);
      return true;
    }
    if (error->kind != Error::Kind::alreadyExists) return false;
  }
  return false;
}

MaybeError chooseDataDir(Platform& platform, const std::string& appDir, std::string* dataDir) {
  const std::string beside = joinPath({appDir, dataFolderName});
  if (writable(platform, beside) && platform.isPrivateFolder(beside)) {
    *dataDir = beside;
    return std::nullopt;
  }
  if (const std::optional<std::string> config = platform.userConfigDirectory()) {
    const std::string fallback = joinPath({*config, settings::appName, dataFolderName});
    (void)createFolderTree(platform, fallback);  // a failure shows later, as a failed save
    if (!exists(platform, fallback) || platform.isPrivateFolder(fallback)) {
      *dataDir = fallback;
      return std::nullopt;
    }
  }
  const std::string temporary = platform.appTemporaryFolder(settings::appName);
  const std::string fallback = joinPath({temporary, dataFolderName});
  (void)createFolderTree(platform, fallback);  // likewise
  for (const std::string& folder : {temporary, fallback}) {
    if (exists(platform, folder) && !platform.isPrivateFolder(folder)) return Error{Error::Kind::other, folder};
  }
  *dataDir = fallback;
  return std::nullopt;
}

}  // namespace vorbelune
