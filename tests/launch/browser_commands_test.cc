#include <gtest/gtest.h>

#include "launch/browser_commands.h"
#include "launch/command_line.h"
#include "launch/edge_candidates.h"

namespace vorbelune {
namespace {

using Command = std::vector<std::string>;

constexpr const char* url = "http://127.0.0.1:47322/";

TEST(BrowserCommandsTest, EdgeGetsAnAppWindowAndAProfileOnlyWhenLocalAppDataIsKnown) {
  const Command switches = {"--app=http://127.0.0.1:47322/", "--start-fullscreen", "--no-first-run",
                            "--no-default-browser-check"};
  Command without_profile = {"C:\\Edge\\msedge.exe"};
  without_profile.insert(without_profile.end(), switches.begin(), switches.end());
  EXPECT_EQ(edgeCommand("C:\\Edge\\msedge.exe", url, ""), without_profile);

  Command with_profile = without_profile;
  with_profile.push_back("--user-data-dir=C:\\Users\\Ana\\AppData\\Local\\Vorbelune\\Navigateur");
  EXPECT_EQ(edgeCommand("C:\\Edge\\msedge.exe", url, "C:\\Users\\Ana\\AppData\\Local\\"), with_profile);
}

TEST(BrowserCommandsTest, TheDefaultBrowserGetsTheAddressUnchanged) {
  const char* odd_address = "http://127.0.0.1:1/a b?c=\"d\"";
  EXPECT_EQ(defaultBrowserCommand(odd_address), (Command{"rundll32.exe", "url.dll,FileProtocolHandler", odd_address}));
}

TEST(BrowserCommandsTest, PathsWithSpacesAreQuotedWholeOnTheCommandLine) {
  const Command command = edgeCommand("C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe", url,
                                      "C:\\Users\\Home User\\AppData\\Local");
  EXPECT_EQ(commandLine(command),
            "\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\" --app=http://127.0.0.1:47322/ "
            "--start-fullscreen --no-first-run --no-default-browser-check "
            "\"--user-data-dir=C:\\Users\\Home User\\AppData\\Local\\Vorbelune\\Navigateur\"");
}

TEST(EdgeCandidatesTest, OnlyTheQuotesAtBothEndsGo) {
  const struct {
    const char* registered;
    const char* path;
  } cases[] = {
      {"C:\\Edge\\msedge.exe", "C:\\Edge\\msedge.exe"},
      {"\"C:\\Edge\\msedge.exe\"", "C:\\Edge\\msedge.exe"},
      {"\"\"C:\\Edge\\msedge.exe\"\"", "C:\\Edge\\msedge.exe"},
      {"\"C:\\Edge\\msedge.exe\" --flag", "C:\\Edge\\msedge.exe\" --flag"},
      {" \"C:\\a b\\msedge.exe\" ", " \"C:\\a b\\msedge.exe\" "},
      {"\"\"\"", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withoutOuterQuotes(c.registered), c.path) << c.registered;
  }
}

TEST(EdgeCandidatesTest, InstallFoldersComeInOrderAndEmptyOnesAreSkipped) {
  EXPECT_EQ(
      edgeFolderCandidates("C:\\PF86", "C:\\PF", "C:\\Local"),
      (Command{"C:\\PF86\\Microsoft\\Edge\\Application\\msedge.exe", "C:\\PF\\Microsoft\\Edge\\Application\\msedge.exe",
               "C:\\Local\\Microsoft\\Edge\\Application\\msedge.exe"}));
  EXPECT_EQ(edgeFolderCandidates("", "C:\\Program Files\\", ""),
            (Command{"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe"}));
  EXPECT_TRUE(edgeFolderCandidates("", "", "").empty());
}

}  // namespace
}  // namespace vorbelune
