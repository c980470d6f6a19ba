#include "server/storage/data_dir.h"

#include <cstdint>

#include "server/settings.h"

namespace vorbelune {
namespace {

constexpr int probeAttempts = 10'000;

bool isDirectory(Platform& platform, const std::string& path) {
  PathKind kind;
  return !platform.pathKind(path, &kind) && kind == PathKind::directory;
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
  if (!platform.pathKind(folder, &kind)) {
    if (kind == PathKind::directory) return std::nullopt;
    // A file stands there: the system's own refusal makes the error text.
    return platform.createDirectory(folder);
  }
  const std::string parent = directoryOf(folder);
  if (parent != folder && parent != ".") {
    if (MaybeError error = createFolderTree(platform, parent)) return error;
  }
  MaybeError error = platform.createDirectory(folder);
  if (error && isDirectory(platform, folder)) return std::nullopt;  // made meanwhile by another
  return error;
}

bool writable(Platform& platform, const std::string& folder) {
  if (createFolderTree(platform, folder)) return false;
  for (std::uint32_t attempt = 0; attempt < probeAttempts; ++attempt) {
    const std::string probe = joinPath({folder, probeName(platform, attempt)});
    std::unique_ptr<WritableFile> file;
    MaybeError error = platform.openWritable(probe, 0600, /*exclusive=*/true, &file);
    if (!error) {
      file->close();
      platform.remove(probe);
      return true;
    }
    if (error->kind != Error::Kind::alreadyExists) return false;
  }
  return false;
}

std::string chooseDataDir(Platform& platform, const std::string& appDir) {
  const std::string beside = joinPath({appDir, "Data"});
  if (writable(platform, beside)) return beside;
  std::optional<std::string> base = platform.userConfigDirectory();
  if (!base) base = platform.temporaryDirectory();
  const std::string fallback = joinPath({*base, settings::appName, "Data"});
  createFolderTree(platform, fallback);  // a failure shows later, as a failed save
  return fallback;
}

}  // namespace vorbelune
