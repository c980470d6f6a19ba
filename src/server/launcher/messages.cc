#include "server/launcher/messages.h"

#include "server/settings.h"

namespace vorbelune {

std::string failureMessage(std::string_view report, Language language) {
  constexpr std::string_view missing_tag = "missing:";
  const std::string app_name(settings::appName);
  if (report.starts_with(missing_tag)) {
    const std::string path(report.substr(missing_tag.size()));
    if (language == Language::french) {
      return "Le fichier du jeu est introuvable :\n" + path + "\n\nRéinstallez " + app_name + ".";
    }
    return "The game file is missing:\n" + path + "\n\nPlease reinstall " + app_name + ".";
  }
  if (language == Language::french) return app_name + " n'a pas pu démarrer : " + std::string(report);
  return app_name + " could not start: " + std::string(report);
}

std::string openFailureMessage(std::string_view error, Language language) {
  if (language == Language::french) return "Impossible d'ouvrir le jeu : " + std::string(error);
  return "Could not open the game: " + std::string(error);
}

}  // namespace vorbelune
