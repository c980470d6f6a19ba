#include "server/launcher/messages.h"

#include <cstdio>

#include "server/settings.h"

namespace vorbelune {
namespace {

const std::string appName(settings::appName);

// Small codes in decimal, as exit statuses are read; Windows' status codes
// (0xC0000005 and the like) in hexadecimal, as they are documented.
std::string statusNumber(std::uint32_t status) {
  if (status < 0x10000) return std::to_string(status);
  char hex[11];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  return hex;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

std::string failureMessage(const StartFailure& failure, Language language) {
  const bool french = language == Language::french;
  const std::string& detail = failure.detail;
  switch (failure.kind) {
    case StartFailure::Kind::missingPage:
      if (french) return "Le fichier du jeu est introuvable :\n" + detail + "\n\nRéinstallez " + appName + ".";
      return "The game file is missing:\n" + detail + "\n\nPlease reinstall " + appName + ".";
    case StartFailure::Kind::noPort:
      if (french) return appName + " n'a pas pu démarrer : listen:" + detail;
      return appName + " could not start: listen:" + detail;
    case StartFailure::Kind::unsafeDataDir:
      if (french) {
        return appName +
               " ne peut pas garder vos parties dans ce dossier, qu'un autre compte possède ou peut "
               "modifier :\n" +
               detail + "\n\nSupprimez-le, ou réservez-le à votre compte, puis relancez " + appName + ".";
      }
      return appName + " can't keep your saved games in this folder, which another account owns or may change:\n" +
             detail + "\n\nRemove it, or make it yours alone, then start " + appName + " again.";
    case StartFailure::Kind::noRandomness:
      if (french) {
        return appName +
               " n'a pas pu démarrer : le système n'a pas fourni les octets aléatoires sûrs de sa clé "
               "d'accès.";
      }
      return appName + " could not start: the system gave no secure random bytes for its access key.";
  }
  return "";
}

std::string openedLine(std::string_view url, std::string_view program, OpenedBy how, Language language) {
  const std::string at = appName + (language == Language::french ? " est à l'adresse " : " is at ") + std::string(url) +
                         (language == Language::french ? " : " : ": ");
  const std::string name(program);
  if (language == Language::french) {
    switch (how) {
      case OpenedBy::browserVariable: return at + name + ", de $BROWSER, a démarré dessus.";
      case OpenedBy::appWindow: return at + name + " a démarré dessus, en fenêtre d'application.";
      case OpenedBy::desktopOpener: return at + "confiée à " + name + ".";
    }
  }
  switch (how) {
    case OpenedBy::browserVariable: return at + name + ", from $BROWSER, started on it.";
    case OpenedBy::appWindow: return at + name + " started on it, as an app window.";
    case OpenedBy::desktopOpener: return at + "handed to " + name + ".";
  }
  return "";
}

std::string howToQuitLine(Language language) {
  if (language == Language::french) {
    return "Quittez depuis le jeu (son bouton Quitter) pour arrêter " + appName +
           " ; il s'arrête aussi après trois minutes sans le jeu.";
  }
  return "Quit from the game (its Quit button) to end " + appName +
         "; it also ends after three minutes without the game.";
}

std::string handOverLine(Language language) {
  return language == Language::french ? appName + " était déjà lancé : le jeu s'y ouvre, et ce lancement-ci s'arrête."
                                      : appName + " was already running: the game opens there, and this start ends.";
}

std::string browserEndedLine(std::string_view program, std::uint32_t status, std::string_view said, Language language) {
  const std::string name(program);
  const std::string number = statusNumber(status);
  if (language == Language::french) {
    const std::string head = name + " s'est arrêté aussitôt avec le statut " + number;
    return said.empty() ? head + "." : head + " : " + std::string(said);
  }
  const std::string head = name + " ended at once with status " + number;
  return said.empty() ? head + "." : head + ": " + std::string(said);
}

std::string browserKilledLine(std::string_view program, int signal, std::string_view said, Language language) {
  const std::string name(program);
  const std::string number = std::to_string(signal);
  if (language == Language::french) {
    const std::string head = name + " a été arrêté aussitôt par le signal " + number;
    return said.empty() ? head + "." : head + " : " + std::string(said);
  }
  const std::string head = name + " was ended at once by signal " + number;
  return said.empty() ? head + "." : head + ": " + std::string(said);
}

std::string browserNotStartedLine(std::string_view program, std::string_view error, Language language) {
  if (language == Language::french) return "Impossible de lancer " + std::string(program) + " : " + std::string(error);
  return "Could not start " + std::string(program) + ": " + std::string(error);
}

std::string noBrowserMessage(std::string_view url, const std::vector<std::string>& notFound, std::string_view account,
                             bool asRoot, Language language) {
  const std::string address(url);
  const std::string whose = account.empty() ? "" : " (" + std::string(account) + ")";
  if (language == Language::french) {
    std::string text = "Aucun navigateur n'a pu ouvrir le jeu";
    if (!notFound.empty()) text += " ; introuvables : " + joined(notFound);
    text += ".\nOuvrez " + address + " dans un navigateur de ce compte" + whose + ".\n";
    if (asRoot) {
      text += "Les navigateurs refusent de tourner en root : quittez, et lancez " + appName +
              " sous votre propre compte.\n";
    }
    return text + appName + " le sert jusqu'à ce que vous quittiez le jeu, et s'arrête après trois minutes sans lui.\n";
  }
  std::string text = "No browser could open the game";
  if (!notFound.empty()) text += "; not found: " + joined(notFound);
  text += ".\nOpen " + address + " in a browser of this account" + whose + ".\n";
  if (asRoot) text += "Browsers refuse to run as root: quit, and start " + appName + " as your own user.\n";
  return text + appName + " serves it until you quit the game, and ends after three minutes without it.\n";
}

std::string endedLine(RunEnd end, Language language) {
  const bool french = language == Language::french;
  const std::string ended = appName + (french ? " s'est arrêté : " : " ended: ");
  switch (end) {
    case RunEnd::quit: return ended + (french ? "le jeu lui a demandé de quitter." : "the game asked it to quit.");
    case RunEnd::silent:
      return ended + (french ? "le jeu ne l'a pas appelé depuis trois minutes."
                             : "the game had not called it for three minutes.");
    case RunEnd::stopped: return ended + (french ? "le service a cessé." : "serving stopped.");
    case RunEnd::handedOver:
    case RunEnd::notStarted: return "";
  }
  return "";
}

}  // namespace vorbelune
