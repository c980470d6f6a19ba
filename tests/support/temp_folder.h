// A fresh, empty folder for one test, under the system's temporary folder, and
// small file helpers that go through the platform layer (so that long paths work
// on Windows too).
#pragma once

#include <string>

#include "platform/platform.h"

namespace vorbelune::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // `path()` joined with `relative`.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Test-side file work; each fails the current test on an error.
void writeFile(const std::string& path, std::string_view contents);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeFolder(const std::string& path);
// Deletes a folder with all it holds.
void removeTree(const std::string& path);
#ifndef _WIN32
// The permission bits of what stands at `path`, a link itself and not what it
// points at.
unsigned modeOf(const std::string& path);
#endif

}  // namespace vorbelune::test
