#include "launch/browser_commands.h"

#include "launch/app_window.h"
#include "platform/paths.h"
#include "server/settings.h"

namespace vorbelune {

std::vector<std::string> edgeCommand(std::string_view edge, std::string_view url, std::string_view localAppData) {
  const std::string profile =
      localAppData.empty() ? "" : joinPath(PathStyle::windows, {localAppData, settings::appName, browserProfileFolder});
  return appWindowCommand(edge, url, profile);
}

std::vector<std::string> defaultBrowserCommand(std::string_view url) {
  return {"rundll32.exe", "url.dll,FileProtocolHandler", std::string(url)};
}

}  // namespace vorbelune
