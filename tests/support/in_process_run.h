// run() in this process on a free port, with the real handler, routes and
// files: the launcher's own code minus the program around it. POSIX only (it
// borrows LauncherRun's folder and page).
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "platform/platform.h"
#include "server/launcher/run.h"
#include "support/launcher.h"

namespace vorbelune::testing {

class InProcessRun {
 public:
  // Starts run() on `platform` with these idle watchdog figures and waits for
  // its URL.
  InProcessRun(std::chrono::milliseconds period, std::chrono::milliseconds limit,
               Platform& platform = systemPlatform());
  // Waits for run() to return; quit() or the idle limit must end it.
  ~InProcessRun() = default;

  int port() const { return port_; }
  const std::filesystem::path& dir() const { return files_.dir(); }
  // True when run() returned within `wait`.
  bool ended(std::chrono::milliseconds wait) { return done_.wait_for(wait) == std::future_status::ready; }
  // Why run() ended; waits for it.
  RunEnd end() { return done_.get(); }
  // The token written into the page, read with a GET of "/"; empty when none.
  std::string token() const;
  // Asks the launcher to quit; true when run() then returned within `wait`.
  bool quit(std::chrono::milliseconds wait = std::chrono::seconds(3));

 private:
  LauncherRun files_;  // only its folder and page
  std::promise<std::string> opened_;
  std::string url_;
  int port_ = 0;
  std::shared_future<RunEnd> done_;
};

}  // namespace vorbelune::testing
