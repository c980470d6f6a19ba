#include "main_windows/open_game.h"

#include <windows.h>

#include "launch/browser_commands.h"
#include "main_windows/edge.h"
#include "platform/platform.h"
#include "main_windows/message.h"
#include "main_windows/process.h"
#include "main_windows/program_lookup.h"

namespace vorbelune {
namespace {

// The error text when the browser could not be started.
std::optional<std::string> startBrowser(const std::string& url) {
  const std::string edge = findEdge();
  const std::vector<std::string> command =
      edge.empty() ? defaultBrowserCommand(url)
                   : edgeCommand(edge, url, systemPlatform().environment("LOCALAPPDATA").value_or(""));
  const ProgramLookup lookup = lookUpProgram(command.front());
  if (!lookup.error.empty()) return lookup.error;
  return startProcess(lookup.program, command);
}

}  // namespace

void openGame(const std::string& url) {
  if (const std::optional<std::string> error = startBrowser(url)) {
    message(openFailureMessage(*error, userLanguage()));
    ExitProcess(1);
  }
}

}  // namespace vorbelune
