#include "launch/browser_commands.h"

#include "platform/paths.h"
#include "server/settings.h"

namespace vorbelune {

std::vector<std::string> edgeCommand(std::string_view edge, std::string_view url, std::string_view localAppData) {
  std::vector<std::string> command = {
      std::string(edge),
      "--app=" + std::string(url),
      "--start-fullscreen",
      "--no-first-run",
      "--no-default-browser-check",
  };
  if (!localAppData.empty()) {
    command.push_back("--user-data-dir=" +
                      joinPath(PathStyle::windows, {localAppData, settings::appName, "Navigateur"}));
  }
  return command;
}

std::vector<std::string> defaultBrowserCommand(std::string_view url) {
  return {"rundll32.exe", "url.dll,FileProtocolHandler", std::string(url)};
}

}  // namespace vorbelune
