#include <gtest/gtest.h>

#include <fstream>

#include "message_box.h"
#include "platform/platform.h"
#include "platform/win32/system_message.h"
#include "support.h"

namespace vorbelune {
namespace {

using test::BoxOutcome;
using test::Dismissal;
using test::expectErrorBox;
using test::ScopedVariable;
using test::utf8;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// The language the boxes must speak: Wine takes a program's display language
// from the Unix locale it was started in, so each run of these tests is started
// in one locale and told which language that should give.
bool frenchExpected() { return systemPlatform().environment("VORBELUNE_TEST_LANGUAGE") == "french"; }

// Runs the driver program beside the tests until its box is dismissed.
BoxOutcome drive(const Strings& arguments, Dismissal how = Dismissal::okButton) {
  Strings command = {"glue_driver.exe"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runUntilBoxDismissed(test::ownFolder() / "glue_driver.exe", command, how);
}

TEST(MessageBoxTest, FailShowsTheFailureInTheUsersLanguageAndEndsWithStatusOne) {
  const struct {
    const char* kind;
    const char* detail;
    const char* english;
    const char* french;
  } cases[] = {
      {"missingPage", "C:\\Jeux\\Été\\Vorbelune.html",
       "The game file is missing:\nC:\\Jeux\\Été\\Vorbelune.html\n\nPlease reinstall Vorbelune.",
       "Le fichier du jeu est introuvable :\nC:\\Jeux\\Été\\Vorbelune.html\n\nRéinstallez Vorbelune."},
      {"missingPage", "", "The game file is missing:\n\n\nPlease reinstall Vorbelune.",
       "Le fichier du jeu est introuvable :\n\n\nRéinstallez Vorbelune."},
      {"noPort", "listen tcp 127.0.0.1:0: bind: refused",
       "Vorbelune could not start: listen:listen tcp 127.0.0.1:0: bind: refused",
       "Vorbelune n'a pas pu démarrer : listen:listen tcp 127.0.0.1:0: bind: refused"},
      {"unsafeDataDir", "C:\\Temp\\Vorbelune\\Data",
       "Vorbelune can't keep your saved games in this folder, which another account owns or may change:\n"
       "C:\\Temp\\Vorbelune\\Data\n\nRemove it, or make it yours alone, then start Vorbelune again.",
       "Vorbelune ne peut pas garder vos parties dans ce dossier, qu'un autre compte possède ou peut modifier :\n"
       "C:\\Temp\\Vorbelune\\Data\n\nSupprimez-le, ou réservez-le à votre compte, puis relancez Vorbelune."},
  };
  for (const auto& c : cases) {
    expectErrorBox(drive({"fail", c.kind, c.detail}), frenchExpected() ? c.french : c.english, c.kind);
  }
}

TEST(MessageBoxTest, NoSecureRandomnessEndsWithStatusTwoAndNoBox) {
  test::Child driver(test::ownFolder() / "glue_driver.exe", {"glue_driver.exe", "fail", "noRandomness", ""});
  EXPECT_EQ(driver.exitStatus(std::chrono::seconds(20)), 2u);
  EXPECT_FALSE(test::waitForMessageBox(driver.id(), std::chrono::milliseconds(0)));
}

TEST(MessageBoxTest, TheStatusIsOneHoweverTheBoxIsDismissed) {
  for (const Dismissal how : {Dismissal::closeButton, Dismissal::escapeKey}) {
    const BoxOutcome outcome = drive({"fail", "missingPage", "C:\\x"}, how);
    ASSERT_TRUE(outcome.box);
    EXPECT_EQ(outcome.exitStatus, 1u) << static_cast<int>(how);
  }
}

TEST(MessageBoxTest, ATextHoldingANulStillGetsItsBoxWithoutBody) {
  expectErrorBox(drive({"fail-with-nul"}), "", "NUL in the report");
}

// No Edge registered and no install folder known, as in OpenGameTest.
class FailedOpenTest : public testing::Test {
 protected:
  test::ScratchFolder scratch;
  test::RegisteredEdge registry;
  ScopedVariable programFilesX86{"ProgramFiles(x86)", std::nullopt};
  ScopedVariable programFiles{"ProgramFiles", std::nullopt};
  ScopedVariable localAppData{"LOCALAPPDATA", std::nullopt};
  fs::path bin = scratch.path() / L"bin";
  ScopedVariable path{"PATH", utf8(bin)};

  // An Edge that is not a program at all.
  fs::path brokenEdge() {
    const fs::path edge = scratch.path() / L"Edge\\msedge.exe";
    fs::create_directories(edge.parent_path());
    std::ofstream(edge) << "not a program";
    registry.set(HKEY_CURRENT_USER, edge.wstring());
    return edge;
  }

  // What follows the failures in the box, in the user's language.
  static std::string noBrowser() {
    wchar_t name[257];
    DWORD size = 257;
    const std::string account = GetUserNameW(name, &size) ? " (" + utf8(std::wstring(name, size - 1)) + ")" : "";
    if (frenchExpected()) {
      return "Aucun navigateur n'a pu ouvrir le jeu.\nOuvrez http://127.0.0.1:47322/ dans un navigateur de ce compte" +
             account +
             ".\nVorbelune le sert jusqu'à ce que vous quittiez le jeu, et s'arrête après trois minutes sans lui.";
    }
    return "No browser could open the game.\nOpen http://127.0.0.1:47322/ in a browser of this account" + account +
           ".\nVorbelune serves it until you quit the game, and ends after three minutes without it.";
  }
};

TEST_F(FailedOpenTest, WhenNoWayWorksTheBoxSaysWhatEachDidInTheUsersLanguage) {
  const fs::path edge = brokenEdge();
  const std::string edge_error = "fork/exec " + utf8(edge) + ": " + systemMessage(ERROR_BAD_EXE_FORMAT);
  const std::string no_rundll32 = "exec: \"rundll32.exe\": executable file not found in %PATH%";
  const std::string failures = frenchExpected() ? "Impossible de lancer " + utf8(edge) + " : " + edge_error +
                                                      "\nImpossible de lancer rundll32.exe : " + no_rundll32 + "\n"
                                                : "Could not start " + utf8(edge) + ": " + edge_error +
                                                      "\nCould not start rundll32.exe: " + no_rundll32 + "\n";
  expectErrorBox(drive({"open", "http://127.0.0.1:47322/"}), failures + "\n" + noBrowser(), "nothing starts");
}

TEST_F(FailedOpenTest, AnEdgeThatFailsAtOnceIsFollowedByTheDefaultBrowser) {
  const fs::path edge = scratch.path() / L"Edge\\msedge.exe";
  test::placeStandIn(edge);
  std::ofstream(fs::path(edge.wstring() + L".fails")) << 21;
  registry.set(HKEY_CURRENT_USER, edge.wstring());
  const fs::path rundll32 = bin / L"rundll32.exe";
  test::placeStandIn(rundll32);
  std::ofstream(fs::path(rundll32.wstring() + L".fails")) << 1;

  // Each fails at once: both are told of, with their status.
  const std::string english =
      utf8(edge) + " ended at once with status 21.\nrundll32.exe ended at once with status 1.\n";
  const std::string french = utf8(edge) +
                             " s'est arrêté aussitôt avec le statut 21.\nrundll32.exe s'est arrêté "
                             "aussitôt avec le statut 1.\n";
  expectErrorBox(drive({"open", "http://127.0.0.1:47322/"}), (frenchExpected() ? french : english) + "\n" + noBrowser(),
                 "both fail");
  ASSERT_TRUE(test::standInRecord(edge));
  ASSERT_TRUE(test::standInRecord(rundll32));

  // The default browser takes the address: no box, and the open action succeeds.
  for (const std::wstring& file :
       {edge.wstring() + L".record", rundll32.wstring() + L".record", rundll32.wstring() + L".fails"}) {
    fs::remove(file);
  }
  test::Child opened(test::ownFolder() / "glue_driver.exe", {"glue_driver.exe", "open", "http://127.0.0.1:47322/"});
  EXPECT_EQ(opened.exitStatus(std::chrono::seconds(20)), 0u);
  EXPECT_TRUE(test::standInRecord(edge));
  const auto record = test::standInRecord(rundll32);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->at(0), "command=rundll32.exe url.dll,FileProtocolHandler http://127.0.0.1:47322/");
}

TEST_F(FailedOpenTest, AnEdgeThatCantBeStartedIsFollowedByTheDefaultBrowser) {
  brokenEdge();
  const fs::path rundll32 = bin / L"rundll32.exe";
  test::placeStandIn(rundll32);
  test::Child opened(test::ownFolder() / "glue_driver.exe", {"glue_driver.exe", "open", "http://127.0.0.1:47322/"});
  EXPECT_EQ(opened.exitStatus(std::chrono::seconds(20)), 0u);
  EXPECT_TRUE(test::standInRecord(rundll32));
}

TEST_F(FailedOpenTest, AnEdgeThatRunsOnHasTheGameAndNothingElseIsTried) {
  const fs::path edge = scratch.path() / L"Edge\\msedge.exe";
  test::placeStandIn(edge);
  std::ofstream(fs::path(edge.wstring() + L".lingers"));
  registry.set(HKEY_CURRENT_USER, edge.wstring());
  const fs::path rundll32 = bin / L"rundll32.exe";
  test::placeStandIn(rundll32);

  const auto start = std::chrono::steady_clock::now();
  test::Child opened(test::ownFolder() / "glue_driver.exe", {"glue_driver.exe", "open", "http://127.0.0.1:47322/"});
  EXPECT_EQ(opened.exitStatus(std::chrono::seconds(20)), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900)) << "watched for three seconds";
  EXPECT_TRUE(test::standInRecord(edge));
  EXPECT_FALSE(fs::exists(rundll32.wstring() + L".record"));
}

}  // namespace
}  // namespace vorbelune
