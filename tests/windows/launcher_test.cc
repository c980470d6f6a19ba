// The launcher's executable from the outside: where it looks for its game page,
// the browser it opens, where it saves, the hand-over to a running launcher.
// Every run here tries the fixed port.
#include <gtest/gtest.h>

#include <fstream>

#include "message_box.h"
#include "platform/platform.h"
#include "platform/win32/utf16.h"
#include "server/http/http_server.h"
#include "support.h"
#include "support/http_client.h"

namespace vorbelune {
namespace {

using test::appWindowPort;
using test::contents;
using test::expectErrorBox;
using test::runUntilBoxDismissed;
using test::tokenIn;
using test::utf8;
namespace fs = std::filesystem;

fs::path builtLauncher() { return *toUtf16(systemPlatform().environment("VORBELUNE_EXE").value_or("")); }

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

  // The stand-in Edge's command line from its last start, forgetting it.
  std::string openedCommand() {
    const auto record = test::standInRecord(edge);
    fs::remove(edge.wstring() + L".record");
    return record ? record->at(0) : "";
  }

  static std::string quit(int port, const std::string& token) {
    return testing::request(port, "POST", "/api/quit", {{"X-Zarn-Token", token}}).body;
  }
};

// True once the fixed port can be listened on as a launcher listens, without
// address reuse. Under Wine the connections that an earlier launcher closed hold
// it for a minute: Linux, unlike Windows, refuses such a bind while they linger.
bool fixedPortFree() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    std::unique_ptr<Listener> listener;
    if (!Listener::open(fixedPort, &listener)) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    Sleep(500);
  }
}

// The port of a launcher is the fixed one unless something else holds it: the
// tests that need no hand-over take the port the launcher tells Edge.
TEST_F(RunningGameTest, ASecondStartOpensTheRunningGameAndEndsWithStatusZero) {
  // A hand-over happens only on the fixed port.
  ASSERT_TRUE(fixedPortFree()) << "port 47322 is held by another program";
  test::Child first(gameIn(scratch.path() / L"first"), {"Vorbelune.exe"});
  ASSERT_EQ(appWindowPort(openedCommand()), fixedPort);
  const std::string token = tokenIn(testing::request(fixedPort, "GET", "/").body);

  test::Child second(gameIn(scratch.path() / L"second"), {"Vorbelune.exe"});
  EXPECT_EQ(second.exitStatus(std::chrono::seconds(20)), 0u);
  EXPECT_EQ(appWindowPort(openedCommand()), fixedPort) << "the second start opened no game on the first";
  EXPECT_FALSE(fs::exists(scratch.path() / L"second\\Data")) << "the second launcher made a data folder";
  EXPECT_FALSE(first.exitStatus(std::chrono::milliseconds(0))) << "the first launcher ended";

  EXPECT_EQ(quit(fixedPort, token), "bye");
  EXPECT_EQ(first.exitStatus(std::chrono::seconds(10)), 0u);
}

TEST_F(RunningGameTest, OpensEdgeOnTheGameSavesBesideItselfAndQuitsWithStatusZero) {
  const fs::path folder = scratch.path() / L"Jeux d'été";
  test::Child launcher(gameIn(folder), {"Vorbelune.exe"});

  const std::string command = openedCommand();
  const int port = appWindowPort(command);
  ASSERT_NE(port, 0) << "Edge was not started on the game: " << command;
  EXPECT_EQ(command, "command=\"" + utf8(edge) + "\" --app=http://127.0.0.1:" + std::to_string(port) +
                         "/ --start-fullscreen --no-first-run --no-default-browser-check \"--user-data-dir=" +
                         utf8(local / L"Vorbelune\\Navigateur") + "\"");

  const testing::Response page = testing::request(port, "GET", "/");
  EXPECT_EQ(page.status, 200);
  const std::string token = tokenIn(page.body);
  ASSERT_EQ(token.size(), 32u);

  const std::string document = R"({"niveau": 3, "étoiles": [1, 2]})";
  EXPECT_EQ(testing::request(port, "POST", "/api/data", {{"X-Zarn-Token", token}}, document).body, "ok");
  EXPECT_EQ(contents(folder / L"Data\\vorbelune.json"), document);

  EXPECT_EQ(quit(port, token), "bye");
  EXPECT_EQ(launcher.exitStatus(std::chrono::seconds(10)), 0u);
}

TEST_F(RunningGameTest, AFileNamedDataSendsTheSavesToTheRoamingAppData) {
  const fs::path folder = scratch.path() / L"game";
  const fs::path launcher = gameIn(folder);
  std::ofstream(folder / L"Data") << "in the way";
  const fs::path roaming = scratch.path() / L"AppData\\Roaming";
  fs::create_directories(roaming);
  const test::ScopedVariable appData("APPDATA", utf8(roaming));

  test::Child running(launcher, {"Vorbelune.exe"});
  const int port = appWindowPort(openedCommand());
  ASSERT_NE(port, 0);
  const std::string token = tokenIn(testing::request(port, "GET", "/").body);
  EXPECT_EQ(testing::request(port, "POST", "/api/data", {{"X-Zarn-Token", token}}, "[1]").body, "ok");
  EXPECT_EQ(contents(roaming / L"Vorbelune\\Data\\vorbelune.json"), "[1]");

  EXPECT_EQ(quit(port, token), "bye");
  EXPECT_EQ(running.exitStatus(std::chrono::seconds(10)), 0u);
}

// Edge ends at once with a failure and there is no default browser: the box
// says so and gives the address, which the launcher serves on; it ends with
// status 1, since no browser started.
TEST_F(RunningGameTest, WhenNoBrowserStartsTheBoxGivesTheAddressAndTheLauncherServesOn) {
  std::ofstream(fs::path(edge.wstring() + L".fails")) << 5;
  const fs::path empty = scratch.path() / L"bin";
  fs::create_directories(empty);
  const test::ScopedVariable path("PATH", utf8(empty));  // no rundll32.exe anywhere
  test::Child launcher(gameIn(scratch.path() / L"game"), {"Vorbelune.exe"});

  const int port = appWindowPort(openedCommand());
  ASSERT_NE(port, 0);
  const auto box = test::waitForMessageBox(launcher.id());
  ASSERT_TRUE(box);
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_EQ(box->body.substr(0, box->body.find('\n')), utf8(edge) + " ended at once with status 5.") << box->body;
  EXPECT_NE(box->body.find("\nOpen " + address + " in a browser of this account"), std::string::npos) << box->body;
  test::dismiss(*box, test::Dismissal::okButton);

  const std::string token = tokenIn(testing::request(port, "GET", "/").body);
  ASSERT_EQ(token.size(), 32u) << "the address in the box is not served";
  EXPECT_EQ(quit(port, token), "bye");
  EXPECT_EQ(launcher.exitStatus(std::chrono::seconds(10)), 1u);
}

}  // namespace
}  // namespace vorbelune
