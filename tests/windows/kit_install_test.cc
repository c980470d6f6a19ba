// The setup program that `make dist GAME=examples/paires/game.ini` made
// (tests/kit/readme_commands.sh), as a player gets it: installed silently, the
// game played and saved, started again to find its save, and uninstalled in
// place, which reports by its status whether the game could be removed.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <set>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/utf16.h"
#include "support.h"
#include "support/http_client.h"

namespace vorbelune {
namespace {

namespace fs = std::filesystem;
using test::contents;
using test::utf8;

constexpr const wchar_t* uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Paires";

fs::path fromEnvironment(const char* name) { return *toUtf16(systemPlatform().environment(name).value_or("")); }

bool registered() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, uninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::set<std::wstring> entries(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().wstring());
  return names;
}

// The uninstaller run in place, as the registration's QuietUninstallString
// runs it: its status is the outcome.
std::optional<DWORD> uninstallInPlace(const fs::path& folder) {
  test::Child uninstaller(folder / L"uninstall.exe", L"uninstall.exe /S _?=" + folder.wstring());
  return uninstaller.exitStatus(std::chrono::seconds(60));
}

// A run of the installed game in a stand-in Edge: its port and token.
class Game {
 public:
  Game(const fs::path& folder, const fs::path& edge) : child_(folder / L"Paires.exe", {"Paires.exe"}) {
    const auto opened = test::standInRecord(edge);
    if (!opened) return;
    port_ = test::appWindowPort(opened->at(0));
    const testing::Response page = testing::request(port_, "GET", "/");
    title_ = page.body.find("<title>Paires</title>") != std::string::npos;
    token_ = test::tokenIn(page.body);
  }
  int port() const { return port_; }
  bool servesPaires() const { return title_; }
  testing::Response call(const std::string& method, const std::string& path, const std::string& body = "") {
    return testing::request(port_, method, path, {{"X-Zarn-Token", token_}}, body);
  }
  std::optional<DWORD> quit() {
    if (call("POST", "/api/quit").body != "bye") return std::nullopt;
    return child_.exitStatus(std::chrono::seconds(10));
  }

 private:
  test::Child child_;
  int port_ = 0;
  bool title_ = false;
  std::string token_;
};

TEST(KitInstallTest, TheExampleGameInstallsSavesFindsItsSaveAgainAndUninstalls) {
  ASSERT_FALSE(registered()) << "an earlier run left Paires installed";
  test::ScratchFolder scratch{"Home User"};
  const fs::path folder = scratch.path() / L"Mes jeux\\Paires";
  test::Child setup(fromEnvironment("VORBELUNE_SETUP"), L"setup.exe /S /D=" + folder.wstring());
  ASSERT_EQ(setup.exitStatus(std::chrono::seconds(60)), 0u);
  EXPECT_EQ(entries(folder),
            (std::set<std::wstring>{L"LISEZMOI.txt", L"Paires.exe", L"Paires.html", L"uninstall.exe"}));
  EXPECT_TRUE(registered());

  test::RegisteredEdge registry;
  const fs::path edge = scratch.path() / L"Edge\\msedge.exe";
  test::placeStandIn(edge);
  registry.set(HKEY_CURRENT_USER, edge.wstring());
  const test::ScopedVariable local("LOCALAPPDATA", utf8(scratch.path() / L"AppData\\Local"));

  const std::string document = R"({"game": {"cards": [], "found": []}, "best": 9})";
  {
    Game first(folder, edge);
    ASSERT_NE(first.port(), 0) << "the installed game opened no browser";
    EXPECT_TRUE(first.servesPaires());
    EXPECT_EQ(first.call("POST", "/api/data", document).body, "ok");
    EXPECT_EQ(first.quit(), 0u);
  }
  EXPECT_EQ(contents(folder / L"Data\\paires.json"), document);

  fs::remove(edge.wstring() + L".record");
  Game second(folder, edge);
  ASSERT_NE(second.port(), 0) << "the second start opened no browser";
  EXPECT_EQ(second.call("GET", "/api/data").body, document);

  // While the game runs its program can't go: nothing does, and the status says so.
  EXPECT_EQ(uninstallInPlace(folder), 2u);
  EXPECT_TRUE(fs::exists(folder / L"Paires.exe"));
  EXPECT_TRUE(registered());
  EXPECT_EQ(second.quit(), 0u);

  EXPECT_EQ(uninstallInPlace(folder), 0u);
  EXPECT_FALSE(registered());
  // The uninstaller's own file goes once it has ended; the saves stay.
  EXPECT_TRUE(eventually([&] { return entries(folder) == std::set<std::wstring>{L"Data"}; }))
      << "left: " << entries(folder).size() << " entries";
  EXPECT_EQ(contents(folder / L"Data\\paires.json"), document);
}

}  // namespace
}  // namespace vorbelune
