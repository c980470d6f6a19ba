#include <gtest/gtest.h>

#include <fstream>

#include "main_windows/edge.h"
#include "support.h"

namespace vorbelune {
namespace {

using test::RegisteredEdge;
using test::ScopedVariable;
using test::ScratchFolder;
using test::utf8;
namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "not really Edge";
}

// Nothing registered and no install folder known, unless a test says otherwise.
class EdgeTest : public testing::Test {
 protected:
  ScratchFolder scratch;
  RegisteredEdge registry;
  ScopedVariable programFilesX86{"ProgramFiles(x86)", std::nullopt};
  ScopedVariable programFiles{"ProgramFiles", std::nullopt};
  ScopedVariable localAppData{"LOCALAPPDATA", std::nullopt};

  fs::path file(const std::wstring& name) {
    const fs::path path = scratch.path() / name;
    touch(path);
    return path;
  }
};

TEST_F(EdgeTest, FileExistsOnlyForExistingEntriesThatAreNotFolders) {
  const fs::path existing = file(L"msedge.exe");
  EXPECT_TRUE(fileExists(utf8(existing)));
  EXPECT_FALSE(fileExists(utf8(scratch.path())));
  EXPECT_FALSE(fileExists(utf8(scratch.path() / L"missing.exe")));
  EXPECT_FALSE(fileExists(utf8(scratch.path() / L"missing" / L"msedge.exe")));
  EXPECT_FALSE(fileExists(""));
}

TEST_F(EdgeTest, RegisteredPathsLoseTheirOuterQuotes) {
  const std::wstring edge = file(L"Edge Folder\\msedge.exe").wstring();
  for (const std::wstring& value : {edge, L"\"" + edge + L"\"", L"\"\"" + edge + L"\"\""}) {
    registry.set(HKEY_LOCAL_MACHINE, value);
    EXPECT_EQ(edgeFromRegistry(), utf8(edge)) << utf8(value);
    EXPECT_EQ(findEdge(), utf8(edge));
  }
}

TEST_F(EdgeTest, TheUserRegistrationCountsWhenTheMachineOneNamesNothingUsable) {
  const fs::path users = file(L"user\\msedge.exe");
  const fs::path folder = scratch.path() / L"a folder";
  fs::create_directories(folder);
  const std::wstring machine_values[] = {
      (scratch.path() / L"missing.exe").wstring(), folder.wstring(),
      L"\"" + users.wstring() + L"\" --single-argument",  // arguments after the path: not a path
      L"%ProgramFiles%\\msedge.exe",                      // never expanded
  };
  registry.set(HKEY_CURRENT_USER, users.wstring());
  for (const std::wstring& value : machine_values) {
    registry.set(HKEY_LOCAL_MACHINE, value);
    EXPECT_EQ(edgeFromRegistry(), utf8(users)) << utf8(value);
  }
}

TEST_F(EdgeTest, AnExpandableValueIsTakenLiterally) {
  const fs::path edge = file(L"msedge.exe");
  const ScopedVariable root("VORBELUNE_TEST_ROOT", utf8(scratch.path()));
  const std::wstring value = L"%VORBELUNE_TEST_ROOT%\\msedge.exe";
  registry.set(HKEY_LOCAL_MACHINE, REG_EXPAND_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * 2));
  EXPECT_EQ(findEdge(), "");
}

TEST_F(EdgeTest, AValueOfExactlyTheBufferSizeIsTakenWholeAndALongerOneNotAtAll) {
  // A path of exactly 1024 UTF-16 units, reachable through the long-path prefix.
  std::wstring folder = L"\\\\?\\" + scratch.path().wstring();
  while (folder.size() + 1 + 200 + 1 + 10 < 1024) {
    folder += L"\\" + std::wstring(200, L'd');
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  }
  folder += L"\\" + std::wstring(1024 - folder.size() - 1 - 1 - 10, L'e');
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring path = folder + L"\\msedge.exe";
  ASSERT_EQ(path.size(), 1024u);
  touch(path);
  ASSERT_TRUE(fileExists(utf8(path)));

  // No terminating NUL. Stored as bytes: Wine, unlike Windows, refuses to read
  // back a string value that leaves no room for one, and the type is not looked at.
  registry.set(HKEY_LOCAL_MACHINE, REG_BINARY, path.data(), 2048);
  EXPECT_EQ(edgeFromRegistry(), utf8(path));

  // The same path at the start of a longer value must not be read as a prefix.
  std::wstring longer = path;
  longer.push_back(L'\0');
  longer.append(10, L'x');
  registry.set(HKEY_LOCAL_MACHINE, REG_SZ, longer.data(), static_cast<DWORD>(longer.size() * 2));
  EXPECT_EQ(edgeFromRegistry(), "");
}

TEST_F(EdgeTest, InstallFoldersAreTriedInOrderWhenNothingIsRegistered) {
  const fs::path x86 = scratch.path() / L"Program Files (x86)";
  const fs::path native = scratch.path() / L"Program Files";
  const fs::path local = scratch.path() / L"Local";
  const auto edge_under = [](const fs::path& root) { return root / L"Microsoft\\Edge\\Application\\msedge.exe"; };
  const ScopedVariable set_x86("ProgramFiles(x86)", utf8(x86));
  const ScopedVariable set_native("PROGRAMFILES", utf8(native));  // names are matched without case
  const ScopedVariable set_local("LOCALAPPDATA", utf8(local));

  EXPECT_EQ(findEdge(), "");
  touch(edge_under(local));
  EXPECT_EQ(findEdge(), utf8(edge_under(local)));
  touch(edge_under(native));
  EXPECT_EQ(findEdge(), utf8(edge_under(native)));
  touch(edge_under(x86));
  EXPECT_EQ(findEdge(), utf8(edge_under(x86)));

  // A registered Edge comes first.
  const fs::path registered = file(L"registered\\msedge.exe");
  registry.set(HKEY_CURRENT_USER, registered.wstring());
  EXPECT_EQ(findEdge(), utf8(registered));
}

TEST_F(EdgeTest, AnEmptyProgramFilesX86IsSkipped) {
  const fs::path native = scratch.path() / L"Program Files";
  touch(native / L"Microsoft\\Edge\\Application\\msedge.exe");
  // Were the empty value joined like the others, this relative decoy would win.
  touch(scratch.path() / L"Microsoft\\Edge\\Application\\msedge.exe");
  const test::ScopedCurrentDirectory decoy(scratch.path());
  const ScopedVariable empty_x86("ProgramFiles(x86)", "");
  const ScopedVariable set_native("ProgramFiles", utf8(native));
  EXPECT_EQ(findEdge(), utf8(native / L"Microsoft\\Edge\\Application\\msedge.exe"));
}

}  // namespace
}  // namespace vorbelune
