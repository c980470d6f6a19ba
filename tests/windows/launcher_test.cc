// The launcher's executable from the outside: where it looks for its game page,
// the browser it opens, where it saves, the hand-over to a running launcher.
// Every run here tries the fixed port.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "main_windows/environment.h"
#include "message_box.h"
#include "platform/win32/utf16.h"
#include "support.h"
#include "support/http_client.h"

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

// A copy of the launcher with the game page beside it.
fs::path gameIn(const fs::path& folder) {
  const fs::path launcher = launcherIn(folder);
  fs::copy_file(builtLauncher().parent_path() / L"Vorbelune.html", folder / L"Vorbelune.html");
  return launcher;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string tokenIn(const std::string& page) {
  std::smatch match;
  if (!std::regex_search(page, match, std::regex(R"re(window\.ZARN_TOKEN="([0-9a-f]{32})")re"))) return "";
  return match[1];
}

constexpr int fixedPort = 47322;

TEST(LauncherTest, LooksForTheGamePageBesideItself) {
  const test::ScratchFolder scratch("Jeux d'été");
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

// A stand-in Edge registered for the user, and a profile root to name to it.
class RunningGameTest : public ::testing::Test {
 protected:
  test::ScratchFolder scratch{"Home User"};
  test::RegisteredEdge registry;
  fs::path edge = scratch.path() / L"Edge\\msedge.exe";
  fs::path local = scratch.path() / L"AppData\\Local";
  test::ScopedVariable localAppData{"LOCALAPPDATA", utf8(local)};

  void SetUp() override {
    test::placeStandIn(edge);
    registry.set(HKEY_CURRENT_USER, edge.wstring());
  }

  // The address the stand-in Edge was last started on, forgetting it.
  std::string openedAddress() {
    const auto record = test::standInRecord(edge);
    fs::remove(edge.wstring() + L".record");
    if (!record) return "";
    const std::string command = record->at(0);
    const std::size_t start = command.find("--app=");
    return start == std::string::npos ? command : command.substr(start + 6, command.find(' ', start) - start - 6);
  }

  static std::string quit(const std::string& token) {
    return testing::request(fixedPort, "POST", "/api/quit", {{"X-Zarn-Token", token}}).body;
  }
};

TEST_F(RunningGameTest, OpensEdgeOnTheGameSavesBesideItselfAndQuitsWithStatusZero) {
  const fs::path folder = scratch.path() / L"Jeux d'été";
  test::Child launcher(gameIn(folder), {"Vorbelune.exe"});

  const auto record = test::standInRecord(edge);
  ASSERT_TRUE(record) << "Edge was not started";
  EXPECT_EQ(record->at(0), "command=\"" + utf8(edge) +
                               "\" --app=http://127.0.0.1:47322/ --start-fullscreen --no-first-run "
                               "--no-default-browser-check \"--user-data-dir=" +
                               utf8(local / L"Vorbelune\\Navigateur") + "\"");
  EXPECT_EQ(record->at(2), "handles=char char char");

  const testing::Response page = testing::request(fixedPort, "GET", "/");
  EXPECT_EQ(page.status, 200);
  const std::string token = tokenIn(page.body);
  ASSERT_EQ(token.size(), 32u);

  const std::string document = R"({"niveau": 3, "étoiles": [1, 2]})";
  EXPECT_EQ(testing::request(fixedPort, "POST", "/api/data", {{"X-Zarn-Token", token}}, document).body, "ok");
  EXPECT_EQ(contents(folder / L"Data\\vorbelune.json"), document);

  EXPECT_EQ(quit(token), "bye");
  EXPECT_EQ(launcher.exitStatus(std::chrono::seconds(10)), 0u);
}

TEST_F(RunningGameTest, ASecondStartOpensTheRunningGameAndEndsWithStatusZero) {
  test::Child first(gameIn(scratch.path() / L"first"), {"Vorbelune.exe"});
  ASSERT_EQ(openedAddress(), "http://127.0.0.1:47322/");
  const std::string token = tokenIn(testing::request(fixedPort, "GET", "/").body);

  test::Child second(gameIn(scratch.path() / L"second"), {"Vorbelune.exe"});
  EXPECT_EQ(second.exitStatus(std::chrono::seconds(20)), 0u);
  EXPECT_EQ(openedAddress(), "http://127.0.0.1:47322/");
  EXPECT_FALSE(fs::exists(scratch.path() / L"second\\Data")) << "the second launcher made a data folder";
  EXPECT_FALSE(first.exitStatus(std::chrono::milliseconds(0))) << "the first launcher ended";

  EXPECT_EQ(quit(token), "bye");
  EXPECT_EQ(first.exitStatus(std::chrono::seconds(10)), 0u);
}

TEST_F(RunningGameTest, AFileNamedDataSendsTheSavesToTheRoamingAppData) {
  const fs::path folder = scratch.path() / L"game";
  const fs::path launcher = gameIn(folder);
  std::ofstream(folder / L"Data") << "in the way";
  const fs::path roaming = scratch.path() / L"AppData\\Roaming";
  fs::create_directories(roaming);
  const test::ScopedVariable appData("APPDATA", utf8(roaming));

  test::Child running(launcher, {"Vorbelune.exe"});
  ASSERT_EQ(openedAddress(), "http://127.0.0.1:47322/");
  const std::string token = tokenIn(testing::request(fixedPort, "GET", "/").body);
  EXPECT_EQ(testing::request(fixedPort, "POST", "/api/data", {{"X-Zarn-Token", token}}, "[1]").body, "ok");
  EXPECT_EQ(contents(roaming / L"Vorbelune\\Data\\vorbelune.json"), "[1]");

  EXPECT_EQ(quit(token), "bye");
  EXPECT_EQ(running.exitStatus(std::chrono::seconds(10)), 0u);
}

}  // namespace
}  // namespace vorbelune
