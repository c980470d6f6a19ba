// The real launcher program, started from a folder of its own in a temp dir, with
// a browser command that records the address it is asked to open.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorbelune::testing {

// What the program may use, as `ulimit` and a sandbox would cap it.
struct Confinement {
  int descriptors = 0;           // the most files and sockets it may hold; 0: as this process
  std::size_t addressSpace = 0;  // bytes of address space (ulimit -v); 0: no cap
  bool withoutNetlink = false;   // netlink sockets refused, as in a sandbox (Linux)
};

class LauncherRun {
 public:
  // Copies the built program and the page (unless `withPage` is false) into a
  // fresh folder.
  explicit LauncherRun(bool withPage = true);
  ~LauncherRun();

  const std::filesystem::path& dir() const { return dir_; }
  // Sets (or, with nothing, unsets) a variable in the program's environment at
  // its next start, over the usual ones (BROWSER names the recording browser).
  void setEnvironment(const std::string& name, std::optional<std::string> value);
  // Starts the program; a `descriptorLimit` caps the files and sockets it may hold.
  // Its standard output goes to a file.
  void start(int descriptorLimit = 0) { start(Confinement{descriptorLimit}); }
  void start(const Confinement& confinement);
  // Starts the program with its standard output on a pseudo-terminal.
  void startOnTerminal();
  // What the program wrote to its standard output: the file's contents, or, on
  // the terminal, what came until `lines` lines were there or `wait` passed
  // (without the carriage returns the terminal adds).
  std::string standardOutput(std::size_t lines = 0, std::chrono::milliseconds wait = std::chrono::seconds(5));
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

  // What the running program holds, from /proc: its threads, and its resident
  // memory in bytes (0 for both once it has ended).
  int threads() const;
  std::size_t residentBytes() const;

 private:
  void launch(const Confinement& confinement, int output);

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's controlling side
  std::string shown_;  // what came through it so far
  std::optional<int> exitStatus_;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

}  // namespace vorbelune::testing
