// The real launcher program, started from a folder of its own in a temp dir, with
// a browser command that records the address it is asked to open.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vorbelune::testing {

class LauncherRun {
 public:
  // Copies the built program and the page (unless `withPage` is false) into a
  // fresh folder.
  explicit LauncherRun(bool withPage = true);
  ~LauncherRun();

  const std::filesystem::path& dir() const { return dir_; }
  // Starts the program; a `descriptorLimit` caps the files and sockets it may hold.
  void start(int descriptorLimit = 0);
  pid_t pid() const { return pid_; }
  // The address the browser was asked to open, waiting up to `wait` for it.
  std::optional<std::string> openedUrl(std::chrono::milliseconds wait = std::chrono::seconds(5)) const;
  // The port in the opened address, 0 when none.
  int port() const;
  // The exit status, or nothing while it still runs after `wait`.
  std::optional<int> waitExit(std::chrono::milliseconds wait);
  std::string standardError() const;
  // Ends the program at once, as a power cut or a crash would.
  void killNow();

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

}  // namespace vorbelune::testing
