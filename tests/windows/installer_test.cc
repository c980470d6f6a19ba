// The setup program run silently, as a management tool or a player's script
// runs it: what it puts where, the shortcuts and the registration "Apps" reads,
// the installed game running from its folder, an install over an earlier one,
// and the uninstaller. Every test starts and ends with nothing installed.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/utf16.h"
#include "shortcut.h"
#include "support.h"
#include "support/http_client.h"

namespace vorbelune {
namespace {

namespace fs = std::filesystem;
using test::appWindowPort;
using test::contents;
using test::tokenIn;
using test::utf8;

constexpr const wchar_t* uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorbelune";

fs::path fromEnvironment(const char* name) { return *toUtf16(systemPlatform().environment(name).value_or("")); }
fs::path builtLauncher() { return fromEnvironment("VORBELUNE_EXE"); }

fs::path knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT found = SHGetKnownFolderPath(id, 0, nullptr, &path);
  const fs::path result = SUCCEEDED(found) ? path : L"";
  CoTaskMemFree(path);
  return result;
}

fs::path defaultFolder() { return knownFolder(FOLDERID_LocalAppData) / L"Programs\\Vorbelune"; }
fs::path startMenuLink() { return knownFolder(FOLDERID_Programs) / L"Vorbelune.lnk"; }
fs::path desktopLink() { return knownFolder(FOLDERID_Desktop) / L"Vorbelune.lnk"; }
fs::path allUsersFolder() { return knownFolder(FOLDERID_ProgramFiles) / L"Vorbelune"; }
fs::path allUsersStartMenuLink() { return knownFolder(FOLDERID_CommonPrograms) / L"Vorbelune.lnk"; }

bool registered(HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, uninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::optional<std::wstring> registeredText(const wchar_t* name, HKEY root = HKEY_CURRENT_USER) {
  DWORD size = 0;
  if (RegGetValueW(root, uninstallKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, uninstallKey, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(wcslen(text.c_str()));
  return text;
}

std::optional<DWORD> registeredNumber(const wchar_t* name) {
  DWORD number = 0;
  DWORD size = sizeof number;
  if (RegGetValueW(HKEY_CURRENT_USER, uninstallKey, name, RRF_RT_REG_DWORD, nullptr, &number, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return number;
}

// The setup program, silent, with `options` and, when given, /D= for the folder
// (last and unquoted, blanks and all, as the setup program reads it).
std::optional<DWORD> install(const std::wstring& options = L"", const fs::path& folder = {}) {
  std::wstring command_line = L"setup.exe /S" + (options.empty() ? L"" : L" " + options);
  if (!folder.empty()) command_line += L" /D=" + folder.wstring();
  test::Child setup(fromEnvironment("VORBELUNE_SETUP"), command_line);
  return setup.exitStatus(std::chrono::seconds(60));
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds patience = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The uninstaller of `folder`, silent. It runs from a copy of itself that it
// starts elsewhere and ends at once, so the removal is waited for.
bool uninstall(const fs::path& folder, HKEY root = HKEY_CURRENT_USER) {
  test::Child uninstaller(folder / L"uninstall.exe", {"uninstall.exe", "/S"});
  if (uninstaller.exitStatus(std::chrono::seconds(30)) != 0u) return false;
  return eventually([&] { return !registered(root) && !fs::exists(folder / L"uninstall.exe"); });
}

std::set<std::wstring> entries(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().wstring());
  return names;
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

class InstallerTest : public ::testing::Test {
 protected:
  test::ScratchFolder scratch{"Home User"};

  void SetUp() override {
    ASSERT_FALSE(fromEnvironment("VORBELUNE_SETUP").empty()) << "VORBELUNE_SETUP names no file";
    ASSERT_FALSE(registered(HKEY_CURRENT_USER)) << "an earlier run left the game installed";
    ASSERT_FALSE(registered(HKEY_LOCAL_MACHINE)) << "an earlier run left the game installed for all users";
  }

  // Whatever a test installed goes again, even when the test failed halfway.
  void TearDown() override {
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      const auto folder = registeredText(L"InstallLocation", root);
      if (folder && fs::exists(fs::path(*folder) / L"uninstall.exe")) EXPECT_TRUE(uninstall(*folder, root));
      RegDeleteTreeW(root, uninstallKey);
    }
    std::error_code ignored;
    for (const fs::path& left :
         {defaultFolder(), allUsersFolder(), startMenuLink(), allUsersStartMenuLink(), desktopLink()}) {
      fs::remove_all(left, ignored);
    }
  }

  static void expectShortcutTo(const fs::path& link, const fs::path& program) {
    const auto shortcut = test::readShortcut(link);
    ASSERT_TRUE(shortcut) << utf8(link) << " is missing or no shortcut";
    EXPECT_EQ(shortcut->target, program.wstring());
    EXPECT_EQ(shortcut->icon, program.wstring());
    EXPECT_EQ(shortcut->iconIndex, 0);
  }
};

TEST_F(InstallerTest, ASilentInstallIsForThePlayerAloneInTheirProgramsFolder) {
  ASSERT_EQ(install(), 0u);
  const fs::path folder = defaultFolder();
  const fs::path program = folder / L"Vorbelune.exe";
  const fs::path built = builtLauncher().parent_path();

  EXPECT_EQ(entries(folder),
            (std::set<std::wstring>{L"LISEZMOI.txt", L"Vorbelune.exe", L"Vorbelune.html", L"uninstall.exe"}));
  EXPECT_EQ(contents(program), contents(builtLauncher()));
  EXPECT_EQ(contents(folder / L"Vorbelune.html"), contents(built / L"Vorbelune.html"));
  EXPECT_EQ(contents(folder / L"LISEZMOI.txt"), contents(built / L"resources\\LISEZMOI.txt"));

  expectShortcutTo(startMenuLink(), program);
  EXPECT_FALSE(fs::exists(desktopLink())) << "a silent install makes no desktop shortcut unless asked";

  const std::wstring uninstaller = L"\"" + (folder / L"uninstall.exe").wstring() + L"\"";
  const std::map<std::wstring, std::wstring> texts = {
      {L"DisplayName", L"Vorbelune"},
      {L"DisplayVersion", L"1.0.0"},
      {L"Publisher", L"Lunaire"},
      {L"DisplayIcon", program.wstring() + L",0"},
      {L"InstallLocation", folder.wstring()},
      {L"UninstallString", uninstaller},
      {L"QuietUninstallString", uninstaller + L" /S _?=" + folder.wstring()},
  };
  for (const auto& [name, value] : texts) EXPECT_EQ(registeredText(name.c_str()), value) << utf8(name);
  EXPECT_EQ(registeredNumber(L"NoModify"), 1u);
  EXPECT_EQ(registeredNumber(L"NoRepair"), 1u);
  // In KiB, as "Apps" shows it: the three files the setup program carries.
  const auto kib =
      (fs::file_size(program) + fs::file_size(folder / L"Vorbelune.html") + fs::file_size(folder / L"LISEZMOI.txt")) /
      1024;
  const auto size = registeredNumber(L"EstimatedSize");
  ASSERT_TRUE(size);
  EXPECT_GE(*size, kib);
  EXPECT_LE(*size, kib + 3);
  EXPECT_FALSE(registered(HKEY_LOCAL_MACHINE)) << "a per-user install registered for all users";
}

// Wine's user is an administrator, so the setup program needs no elevated copy of itself here.
TEST_F(InstallerTest, ForAllUsersItGoesToProgramFilesAndRegistersForTheMachine) {
  ASSERT_EQ(install(L"/ALLUSERS"), 0u);
  const fs::path folder = allUsersFolder();
  EXPECT_EQ(contents(folder / L"Vorbelune.exe"), contents(builtLauncher()));
  expectShortcutTo(allUsersStartMenuLink(), folder / L"Vorbelune.exe");
  EXPECT_FALSE(fs::exists(startMenuLink())) << "the player's own Start menu got the shortcut";
  EXPECT_EQ(registeredText(L"InstallLocation", HKEY_LOCAL_MACHINE), folder.wstring());
  EXPECT_EQ(registeredText(L"QuietUninstallString", HKEY_LOCAL_MACHINE),
            L"\"" + (folder / L"uninstall.exe").wstring() + L"\" /S _?=" + folder.wstring());
  EXPECT_FALSE(registered(HKEY_CURRENT_USER)) << "an install for all users registered for the player";

  ASSERT_TRUE(uninstall(folder, HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(allUsersStartMenuLink()));
}

TEST_F(InstallerTest, TheInstalledGameServesAndSavesIntoItsDataFolderThenQuits) {
  const fs::path folder = scratch.path() / L"Jeux d'été\\Vorbelune";
  ASSERT_EQ(install(L"", folder), 0u);
  ASSERT_EQ(registeredText(L"InstallLocation"), folder.wstring());

  // The game opens in a stand-in Edge, whose profile goes into the scratch folder.
  test::RegisteredEdge registry;
  const fs::path edge = scratch.path() / L"Edge\\msedge.exe";
  test::placeStandIn(edge);
  registry.set(HKEY_CURRENT_USER, edge.wstring());
  const test::ScopedVariable local("LOCALAPPDATA", utf8(scratch.path() / L"AppData\\Local"));

  test::Child game(folder / L"Vorbelune.exe", {"Vorbelune.exe"});
  const auto opened = test::standInRecord(edge);
  ASSERT_TRUE(opened) << "the installed game opened no browser";
  const int port = appWindowPort(opened->at(0));
  ASSERT_NE(port, 0) << opened->at(0);

  const testing::Response page = testing::request(port, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("<!--ZARN_TOKEN-->"), std::string::npos);
  const std::string token = tokenIn(page.body);
  ASSERT_EQ(token.size(), 32u);
  const std::string document = R"({"niveau": 4})";
  EXPECT_EQ(testing::request(port, "POST", "/api/data", {{"X-Zarn-Token", token}}, document).body, "ok");
  EXPECT_EQ(contents(folder / L"Data\\vorbelune.json"), document);

  EXPECT_EQ(testing::request(port, "POST", "/api/quit", {{"X-Zarn-Token", token}}).body, "bye");
  EXPECT_EQ(game.exitStatus(std::chrono::seconds(10)), 0u);
}

TEST_F(InstallerTest, InstallingOverAnEarlierOneReplacesTheProgramAndKeepsData) {
  const fs::path folder = scratch.path() / L"Mes jeux";
  ASSERT_EQ(install(L"", folder), 0u);
  const std::map<fs::path, std::string> saves = {
      {folder / L"Data\\vorbelune.json", "[1]"},
      {folder / L"Data\\Sauvegardes\\vorbelune-2025-01-01.json", "[0]"},
  };
  for (const auto& [file, text] : saves) write(file, text);
  write(folder / L"Vorbelune.exe", "an older program");
  write(folder / L"Vorbelune.html", "an older page");

  // No folder named: the setup program goes where the earlier version is.
  ASSERT_EQ(install(), 0u);
  EXPECT_EQ(registeredText(L"InstallLocation"), folder.wstring());
  EXPECT_FALSE(fs::exists(defaultFolder()));
  EXPECT_EQ(contents(folder / L"Vorbelune.exe"), contents(builtLauncher()));
  EXPECT_EQ(contents(folder / L"Vorbelune.html"), contents(builtLauncher().parent_path() / L"Vorbelune.html"));
  for (const auto& [file, text] : saves) EXPECT_EQ(contents(file), text) << utf8(file);
}

TEST_F(InstallerTest, ASilentUninstallRemovesWhatItInstalledAndKeepsTheSaves) {
  const fs::path folder = scratch.path() / L"Mes jeux";
  ASSERT_EQ(install(L"/DESKTOP", folder), 0u);
  expectShortcutTo(desktopLink(), folder / L"Vorbelune.exe");
  expectShortcutTo(startMenuLink(), folder / L"Vorbelune.exe");
  write(folder / L"Data\\vorbelune.json", "[2]");

  ASSERT_TRUE(uninstall(folder)) << "the registration or the uninstaller is still there";
  EXPECT_EQ(entries(folder), std::set<std::wstring>{L"Data"});
  EXPECT_EQ(contents(folder / L"Data\\vorbelune.json"), "[2]");
  EXPECT_FALSE(fs::exists(startMenuLink()));
  EXPECT_FALSE(fs::exists(desktopLink()));
}

}  // namespace
}  // namespace vorbelune
