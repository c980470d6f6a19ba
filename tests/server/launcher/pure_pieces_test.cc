// Small pure functions of the core: port reading, content sniffing, messages,
// the access token.
#include <gtest/gtest.h>

#include "server/http/content_sniff.h"
#include "server/http/request_checks.h"
#include "server/launcher/messages.h"
#include "server/launcher/port.h"
#include "server/launcher/token.h"
#include "support/faulty_platform.h"

namespace vorbelune {
namespace {

TEST(ReadPortTest, OptionalSignThenDigitsElseZero) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"47322", 47322},
      {"+80", 80},
      {"-5", -5},
      {"0", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {" 80", 0},
      {"80 ", 0},
      {"8o", 0},
      {"70000", 70000},
      {"0080", 80},
      {"99999999999999999999", 0},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(readPort(text), port) << '"' << text << '"';
}

TEST(SniffTest, FollowsTheBrowsersSignatures) {
  const std::pair<std::string, const char*> cases[] = {
      {"ok", "text/plain; charset=utf-8"},
      {"vorbelune", "text/plain; charset=utf-8"},
      {"  <!DOCTYPE html><p>", "text/html; charset=utf-8"},
      {"<p>x", "text/html; charset=utf-8"},
      {"<pre>", "text/plain; charset=utf-8"},
      {"<?xml version", "text/xml; charset=utf-8"},
      {"%PDF-1.4", "application/pdf"},
      {"\x89PNG\x0D\x0A\x1A\x0A....", "image/png"},
      {std::string("\x00\x01\x02", 3), "application/octet-stream"},
      {"{\"a\":1}", "text/plain; charset=utf-8"},
      {std::string("\x1F\x8B\x08\x00", 4), "application/x-gzip"},
      // Signatures with masked bytes, the MP4 box and the later signatures.
      {std::string("RIFF\x10\x00\x00\x00WAVEfmt ", 16), "audio/wave"},
      {std::string("RIFF\x00\x00\x00\x00WEBPVP8 ", 16), "image/webp"},
      {std::string("\x00\x00\x00\x18"
                   "ftypisom\x00\x00\x02\x00mp41iso2",
                   24),
       "video/mp4"},
      {std::string(34, 'a') + "LP", "application/vnd.ms-fontobject"},
      {"wOFF\x00\x01", "font/woff"},
      {"\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
  };
  for (const auto& [body, type] : cases) EXPECT_EQ(sniffContentType(body), type) << body;
}

TEST(HostValueTest, AllowsHostAndPortBytesOnly) {
  for (const char* good : {"127.0.0.1:47322", "[::1]:80", "a-b.c_d~", ""}) EXPECT_TRUE(validHostValue(good)) << good;
  for (const char* bad : {"a b", "a/b", "a\"b", "a@b"}) EXPECT_FALSE(validHostValue(bad)) << bad;
}

TEST(MessagesTest, EachStartFailureHasItsTextInBothLanguages) {
  using Kind = StartFailure::Kind;
  const struct {
    StartFailure failure;
    const char* english;
    const char* french;
  } cases[] = {
      {{Kind::missingPage, "/g/Vorbelune.html"},
       "The game file is missing:\n/g/Vorbelune.html\n\nPlease reinstall Vorbelune.",
       "Le fichier du jeu est introuvable :\n/g/Vorbelune.html\n\nRéinstallez Vorbelune."},
      {{Kind::missingPage, ""},
       "The game file is missing:\n\n\nPlease reinstall Vorbelune.",
       "Le fichier du jeu est introuvable :\n\n\nRéinstallez Vorbelune."},
      // A path that looks like another failure is still only a path.
      {{Kind::missingPage, "listen:/x"},
       "The game file is missing:\nlisten:/x\n\nPlease reinstall Vorbelune.",
       "Le fichier du jeu est introuvable :\nlisten:/x\n\nRéinstallez Vorbelune."},
      {{Kind::noPort, "listen tcp 127.0.0.1:0: bind: x"},
       "Vorbelune could not start: listen:listen tcp 127.0.0.1:0: bind: x",
       "Vorbelune n'a pas pu démarrer : listen:listen tcp 127.0.0.1:0: bind: x"},
      {{Kind::unsafeDataDir, "/tmp/v/Data"},
       "Vorbelune can't keep your saved games in this folder, which another account owns or may change:\n"
       "/tmp/v/Data\n\nRemove it, or make it yours alone, then start Vorbelune again.",
       "Vorbelune ne peut pas garder vos parties dans ce dossier, qu'un autre compte possède ou peut modifier :\n"
       "/tmp/v/Data\n\nSupprimez-le, ou réservez-le à votre compte, puis relancez Vorbelune."},
      {{Kind::noRandomness, ""},
       "Vorbelune could not start: the system gave no secure random bytes for its access key.",
       "Vorbelune n'a pas pu démarrer : le système n'a pas fourni les octets aléatoires sûrs de sa clé d'accès."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureMessage(c.failure, Language::english), c.english);
    EXPECT_EQ(failureMessage(c.failure, Language::french), c.french);
    EXPECT_EQ(exitStatus(c.failure), c.failure.kind == Kind::noRandomness ? 2 : 1);
  }
}

TEST(MessagesTest, BrowserLinesInBothLanguages) {
  const std::string url = "http://127.0.0.1:47322/";
  const std::pair<std::string, std::string> cases[] = {
      {openedLine(url, "chromium", OpenedBy::appWindow, Language::english),
       "Vorbelune is at http://127.0.0.1:47322/: chromium started on it, as an app window."},
      {openedLine(url, "chromium", OpenedBy::appWindow, Language::french),
       "Vorbelune est à l'adresse http://127.0.0.1:47322/ : chromium a démarré dessus, en fenêtre d'application."},
      {openedLine(url, "firefox", OpenedBy::browserVariable, Language::french),
       "Vorbelune est à l'adresse http://127.0.0.1:47322/ : firefox, de $BROWSER, a démarré dessus."},
      {openedLine(url, "xdg-open", OpenedBy::desktopOpener, Language::french),
       "Vorbelune est à l'adresse http://127.0.0.1:47322/ : confiée à xdg-open."},
      {browserEndedLine("chromium", 1, "Missing X server or $DISPLAY", Language::french),
       "chromium s'est arrêté aussitôt avec le statut 1 : Missing X server or $DISPLAY"},
      {browserEndedLine("msedge.exe", 0xC0000005, "", Language::english),
       "msedge.exe ended at once with status 0xC0000005."},
      {browserKilledLine("chromium", 11, "", Language::french), "chromium a été arrêté aussitôt par le signal 11."},
      {browserNotStartedLine("rundll32.exe", "exec: \"rundll32.exe\": x", Language::french),
       "Impossible de lancer rundll32.exe : exec: \"rundll32.exe\": x"},
      {howToQuitLine(Language::french),
       "Quittez depuis le jeu (son bouton Quitter) pour arrêter Vorbelune ; il s'arrête aussi après trois minutes "
       "sans le jeu."},
      {endedLine(RunEnd::silent, Language::french),
       "Vorbelune s'est arrêté : le jeu ne l'a pas appelé depuis trois minutes."},
      {endedLine(RunEnd::quit, Language::english), "Vorbelune ended: the game asked it to quit."},
      {endedLine(RunEnd::handedOver, Language::english), ""},
  };
  for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
}

TEST(MessagesTest, NoBrowserSaysWhereTheGameIsAndHowTheLauncherEnds) {
  const std::string url = "http://127.0.0.1:47322/";
  EXPECT_EQ(noBrowserMessage(url, {"microsoft-edge", "google-chrome"}, "ana", false, Language::english),
            "No browser could open the game; not found: microsoft-edge, google-chrome.\n"
            "Open http://127.0.0.1:47322/ in a browser of this account (ana).\n"
            "Vorbelune serves it until you quit the game, and ends after three minutes without it.\n");
  EXPECT_EQ(noBrowserMessage(url, {}, "root", true, Language::french),
            "Aucun navigateur n'a pu ouvrir le jeu.\n"
            "Ouvrez http://127.0.0.1:47322/ dans un navigateur de ce compte (root).\n"
            "Les navigateurs refusent de tourner en root : quittez, et lancez Vorbelune sous votre propre compte.\n"
            "Vorbelune le sert jusqu'à ce que vous quittiez le jeu, et s'arrête après trois minutes sans lui.\n");
  EXPECT_EQ(noBrowserMessage(url, {}, "", false, Language::english),
            "No browser could open the game.\nOpen http://127.0.0.1:47322/ in a browser of this account.\n"
            "Vorbelune serves it until you quit the game, and ends after three minutes without it.\n")
      << "an account the system can't name is left out";
}

TEST(TokenTest, ThirtyTwoLowercaseHexDigitsNewEachTime) {
  std::string first;
  std::string second;
  ASSERT_FALSE(newToken(systemPlatform(), &first));
  ASSERT_FALSE(newToken(systemPlatform(), &second));
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, second);
}

TEST(TokenTest, ASecureSourceThatFailsGivesNoToken) {
  test::FaultyPlatform platform;
  platform.randomFails = true;
  std::string token = "unchanged";
  const MaybeError error = newToken(platform, &token);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "read 16 secure random bytes: the system's source failed");
  EXPECT_EQ(token, "unchanged");
}

}  // namespace
}  // namespace vorbelune
