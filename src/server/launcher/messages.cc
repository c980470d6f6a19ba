#include "server/launcher/messages.h"

#include "server/settings.h"

namespace vorbelune {

std::string failureMessage(std::string_view report, Language language) {
  constexpr std::string_view missingTag = "missing:";
  const std::string app_name(settings::appName);
  if (report.starts_with(missingTag)) {
    const std::string path(report.substr(missingTag.size()));
    if (language == Language::french) {
      return "Le fichier du jeu est introuvable :\n" + path + "\n\nRéinstallez " + app_name + ".";
    }
    return "The game file is missing:\n" + path + "\n\nPlease reinstall " + app_name + ".";
  }
  constexpr std::string_view unsafe_tag = "unsafe:";
  if (report.starts_with(unsafe_tag)) {
    const std::string folder(report.substr(unsafe_tag.size()));
    if (language == Language::french) {
      return app_name + " ne peut pas garder vos parties dans ce dossier, qu'un autre compte possède ou peut "
             "modifier :\n" + folder + "\n\nSupprimez-le, ou réservez-le à votre compte, puis relancez " + app_name + ".";
    }
    return app_name + " can't keep your saved games in this folder, which another account owns or may change:\n" +
           folder + "\n\nRemove it, or make it yours alone, then start " + app_name + " again.";
  }
  if (language == Language::french) return app_name + " n'a pas pu démarrer : " + std::string(report);
  return app_name + " could not start: " + std::string(report);
}

std::string openFailureMessage(std::string_view error, Language language) {
  if (language == Language::french) return "Impossible d'ouvrir le jeu : " + std::string(error);
  return "Could not open the game: " + std::string(error);
}

}  // namespace vorbelune
