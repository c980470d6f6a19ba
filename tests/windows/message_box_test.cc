#include <gtest/gtest.h>

#include <fstream>

#include "platform/platform.h"
#include "message_box.h"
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

TEST(MessageBoxTest, FailShowsTheReportInTheUsersLanguageAndEndsWithStatusOne) {
  const struct {
    const char* report;
    const char* english;
    const char* french;
  } cases[] = {
      {"missing:C:\\Jeux\\Été\\Vorbelune.html",
       "The game file is missing:\nC:\\Jeux\\Été\\Vorbelune.html\n\nPlease reinstall Vorbelune.",
       "Le fichier du jeu est introuvable :\nC:\\Jeux\\Été\\Vorbelune.html\n\nRéinstallez Vorbelune."},
      {"missing:", "The game file is missing:\n\n\nPlease reinstall Vorbelune.",
       "Le fichier du jeu est introuvable :\n\n\nRéinstallez Vorbelune."},
      {"listen:listen tcp 127.0.0.1:0: bind: refused",
       "Vorbelune could not start: listen:listen tcp 127.0.0.1:0: bind: refused",
       "Vorbelune n'a pas pu démarrer : listen:listen tcp 127.0.0.1:0: bind: refused"},
      {"Missing:C:\\x", "Vorbelune could not start: Missing:C:\\x", "Vorbelune n'a pas pu démarrer : Missing:C:\\x"},
      {" missing:C:\\x", "Vorbelune could not start:  missing:C:\\x",
       "Vorbelune n'a pas pu démarrer :  missing:C:\\x"},
  };
  for (const auto& c : cases) {
    expectErrorBox(drive({"fail", c.report}), frenchExpected() ? c.french : c.english, c.report);
  }
}

TEST(MessageBoxTest, TheStatusIsOneHoweverTheBoxIsDismissed) {
  for (const Dismissal how : {Dismissal::closeButton, Dismissal::escapeKey}) {
    const BoxOutcome outcome = drive({"fail", "missing:C:\\x"}, how);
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
};

TEST_F(FailedOpenTest, AnEdgeThatWontStartIsReportedInTheUsersLanguage) {
  const fs::path edge = scratch.path() / L"Edge\\msedge.exe";
  fs::create_directories(edge.parent_path());
  std::ofstream(edge) << "not a program";
  registry.set(HKEY_CURRENT_USER, edge.wstring());
  // Were the default browser tried, this stand-in would record it.
  const fs::path rundll32 = scratch.path() / L"bin\\rundll32.exe";
  test::placeStandIn(rundll32);
  const ScopedVariable path("PATH", utf8(rundll32.parent_path()));

  const std::string error = "fork/exec " + utf8(edge) + ": " + systemMessage(ERROR_BAD_EXE_FORMAT);
  expectErrorBox(drive({"open", "http://127.0.0.1:47322/"}),
                 (frenchExpected() ? "Impossible d'ouvrir le jeu : " : "Could not open the game: ") + error,
                 "Edge that won't start");
  EXPECT_FALSE(fs::exists(rundll32.wstring() + L".record"));
}

TEST_F(FailedOpenTest, NoRundll32OnPathIsReported) {
  const ScopedVariable path("PATH", utf8(scratch.path()));
  expectErrorBox(drive({"open", "http://127.0.0.1:47322/"}),
                 "Could not open the game: exec: \"rundll32.exe\": executable file not found in %PATH%", "no rundll32");
}

}  // namespace
}  // namespace vorbelune
