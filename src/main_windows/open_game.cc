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

MaybeError startBrowser(const std::string& url) {
  const std::string edge = findEdge();
  const std::vector<std::string> command =
      edge.empty() ? defaultBrowserCommand(url)
                   : edgeCommand(edge, url, systemPlatform().environment("LOCALAPPDATA").value_or(""));
  std::string program;
  if (MaybeError missing = lookUpProgram(command.front(), &program)) return missing;
  return startProcess(program, command);
}

}  // namespace

void openGame(const std::string& url) {
  if (const MaybeError error = startBrowser(url)) {
    message(openFailureMessage(error->text, userLanguage()));
    ExitProcess(1);
  }
}

}  // namespace vorbelune
