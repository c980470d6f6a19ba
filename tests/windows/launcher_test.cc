// The launcher's executable from the outside: where it looks for its game page.
// Only its start-up failure is driven here: a missing page ends the launcher
// before it listens, opens or saves anything.
#include <gtest/gtest.h>

#include "main_windows/environment.h"
#include "message_box.h"
#include "platform/win32/utf16.h"
#include "support.h"

namespace vorbelune {
namespace {

using test::expectErrorBox;
using test::runUntilBoxDismissed;
using test::utf8;
namespace fs = std::filesystem;

fs::path builtLauncher() { return *toUtf16(environmentVariable("VORBELUNE_EXE").value_or("")); }

std::string missingPage(const std::string& folder) {
  return "The game file is missing:\n" + folder + "Vorbelune.html\n\nPlease reinstall Vorbelune.";
}

// A copy of the launcher in `folder`, without its game page.
fs::path launcherIn(const fs::path& folder) {
  const fs::path copy = folder / L"Vorbelune.exe";
  fs::create_directories(folder);
  fs::copy_file(builtLauncher(), copy, fs::copy_options::overwrite_existing);
  return copy;
}

TEST(LauncherTest, LooksForTheGamePageBesideItself) {
  const test::ScratchFolder scratch(L"Jeux d'été");
  const fs::path launcher = launcherIn(scratch.path());
  // Started from elsewhere and under a bare name: the folder still comes from the system.
  const test::ScopedCurrentDirectory elsewhere(fs::temp_directory_path());
  expectErrorBox(runUntilBoxDismissed(launcher, {"Vorbelune.exe"}), missingPage(utf8(scratch.path()) + "\\"),
                 "beside itself");
}

TEST(LauncherTest, AtTheRootOfADriveLooksAtThatRoot) {
  const fs::path root = fs::path(L"C:\\");
  ASSERT_FALSE(fs::exists(root / L"Vorbelune.html"));
  const fs::path launcher = launcherIn(root);
  const test::BoxOutcome outcome = runUntilBoxDismissed(launcher, {"Vorbelune.exe"});
  fs::remove(launcher);
  expectErrorBox(outcome, missingPage("C:\\"), "drive root");
}

}  // namespace
}  // namespace vorbelune
