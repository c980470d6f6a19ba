#include "launch/app_window.h"

namespace vorbelune {

std::vector<std::string> appWindowCommand(std::string_view browser, std::string_view url, std::string_view profileDir) {
  std::vector<std::string> command = {
      std::string(browser), "--app=" + std::string(url),  "--start-fullscreen",
      "--no-first-run",     "--no-default-browser-check",
  };
  if (!profileDir.empty()) command.push_back("--user-data-dir=" + std::string(profileDir));
  return command;
}

}  // namespace vorbelune
