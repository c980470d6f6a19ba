#include "support/temp_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <vector>

namespace vorbelune::test {

TempFolder::TempFolder() {
  Platform& platform = systemPlatform();
  std::uint8_t bytes[8];
  EXPECT_TRUE(platform.secureRandom(bytes, sizeof bytes));
  std::string name = "vorbelune-test-";
  for (const std::uint8_t byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    name += hex;
  }
  path_ = joinPath({platform.temporaryDirectory(), name});
  makeFolder(path_);
}

TempFolder::~TempFolder() { removeTree(path_); }

std::string TempFolder::operator/(std::string_view relative) const { return joinPath({path_, relative}); }

void writeFile(const std::string& path, std::string_view contents) {
  std::unique_ptr<WritableFile> file;
  MaybeError error = systemPlatform().openWritable(path, 0644, false, &file);
  ASSERT_FALSE(error) << error->text;
  error = file->append(contents);
  ASSERT_FALSE(error) << error->text;
  error = file->close();
  ASSERT_FALSE(error) << error->text;
}

std::string readFile(const std::string& path) {
  std::string contents;
  const MaybeError error = systemPlatform().readFile(path, &contents);
  EXPECT_FALSE(error) << error->text;
  return contents;
}

bool exists(const std::string& path) {
  PathKind kind;
  return !systemPlatform().pathKind(path, &kind);
}

void makeFolder(const std::string& path) {
  const MaybeError error = systemPlatform().createDirectory(path);
  ASSERT_FALSE(error) << error->text;
}

void removeTree(const std::string& path) {
  Platform& platform = systemPlatform();
  PathKind kind;
  if (platform.pathKind(path, &kind)) return;
  if (kind == PathKind::directory) {
    std::vector<std::string> names;
    if (!platform.listDirectory(path, &names)) {
      for (const std::string& name : names) removeTree(joinPath({path, name}));
    }
  }
  (void)platform.remove(path);
}

#ifndef _WIN32
unsigned modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}
#endif

}  // namespace vorbelune::test
