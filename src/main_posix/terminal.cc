#include "main_posix/terminal.h"

#include "server/settings.h"

namespace vorbelune {

std::string openedLine(const std::string& url, const std::vector<std::string>& command, bool fromBrowserVariable,
                       Language language) {
  const bool french = language == Language::french;
  const std::string& program = command.front();
  std::string how;
  if (fromBrowserVariable) {
    how = (french ? "ouvert avec $BROWSER (" : "opened with $BROWSER (") + program + ")";
  } else if (program == "xdg-open" || program == "open") {
    how = (french ? "ouvert avec " : "opened with ") + program;
  } else {
    how = (french ? "ouvert dans une fenêtre d'application de " : "opened as an app window of ") + program;
  }
  return std::string(settings::appName) + (french ? " est à l'adresse " : " is at ") + url + ", " + how + ".";
}

std::string handOverLine(Language language) {
  const std::string name(settings::appName);
  return language == Language::french
             ? name + " était déjà lancé : le jeu s'y ouvre, et ce lancement-ci s'arrête."
             : name + " was already running: the game opens there, and this start ends.";
}

}  // namespace vorbelune
