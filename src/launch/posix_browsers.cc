#include "launch/posix_browsers.h"

#include <sstream>

#include "launch/app_window.h"
#include "platform/paths.h"
#include "server/settings.h"

namespace vorbelune {
namespace {

std::vector<std::string> splitWords(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::vector<BrowserCommand> browserCommands(const std::optional<std::string>& browserVariable, const std::string& url,
                                            const std::string& profileDir) {
  std::vector<BrowserCommand> commands;
  if (browserVariable) {
    std::istringstream entries(*browserVariable);
    for (std::string entry; std::getline(entries, entry, ':');) {
      std::vector<std::string> words = splitWords(entry);
      if (words.empty()) continue;
      bool placed = false;
      for (std::string& word : words) {
        if (const std::size_t at = word.find("%s"); at != std::string::npos) {
          word.replace(at, 2, url);
          placed = true;
        }
      }
      if (!placed) words.push_back(url);
      commands.push_back({std::move(words), BrowserSource::browserVariable});
    }
  }
  for (const char* chromium : {"microsoft-edge", "google-chrome", "chromium"}) {
    commands.push_back({appWindowCommand(chromium, url, profileDir), BrowserSource::appWindow});
  }
#ifdef __APPLE__
  commands.push_back({{"open", url}, BrowserSource::desktopOpener});
#else
  commands.push_back({{"xdg-open", url}, BrowserSource::desktopOpener});
#endif
  return commands;
}

std::string posixProfileDir(std::string_view xdgDataHome, std::string_view home) {
  std::string data_home(xdgDataHome);
  if (data_home.empty() && !home.empty()) data_home = joinPath(PathStyle::posix, {home, ".local", "share"});
  if (data_home.empty()) return "";
  return joinPath(PathStyle::posix, {data_home, settings::appName, browserProfileFolder});
}

}  // namespace vorbelune
