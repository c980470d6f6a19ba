#include <gtest/gtest.h>

#include "main_windows/open_game.h"
#include "main_windows/program_lookup.h"
#include "support.h"

namespace vorbelune {
namespace {

using test::placeStandIn;
using test::RegisteredEdge;
using test::ScopedCurrentDirectory;
using test::ScopedVariable;
using test::ScratchFolder;
using test::standInRecord;
using test::utf8;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr const char* url = "http://127.0.0.1:47322/";
constexpr const char* switches =
    "--app=http://127.0.0.1:47322/ --start-fullscreen --no-first-run "
    "--no-default-browser-check";

// No Edge anywhere, an empty current directory and an empty PATH folder, unless
// a test puts something there.
class OpenGameTest : public testing::Test {
 protected:
  ScratchFolder scratch{"Home User"};
  RegisteredEdge registry;
  ScopedVariable programFilesX86{"ProgramFiles(x86)", std::nullopt};
  ScopedVariable programFiles{"ProgramFiles", std::nullopt};
  ScopedVariable localAppData{"LOCALAPPDATA", std::nullopt};
  fs::path work = made(scratch.path() / L"work");
  fs::path bin = made(scratch.path() / L"bin");
  ScopedCurrentDirectory current{work};
  ScopedVariable path{"PATH", utf8(bin)};
  ScopedVariable pathext{"PATHEXT", std::nullopt};
  ScopedVariable noCurrentDirectory{"NoDefaultCurrentDirectoryInExePath", std::nullopt};

  static fs::path made(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
  }
};

TEST_F(OpenGameTest, EdgeGetsTheAppWindowSwitchesAndTheGamesProfile) {
  const fs::path edge = scratch.path() / L"Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
  placeStandIn(edge);
  registry.set(HKEY_LOCAL_MACHINE, edge.wstring());
  const fs::path local = scratch.path() / L"AppData\\Local";
  const ScopedVariable set_local("LOCALAPPDATA", utf8(local));

  openGame(url);

  const auto record = standInRecord(edge);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (Lines{
                         "command=\"" + utf8(edge) + "\" " + switches +
                             " \"--user-data-dir=" + utf8(local / L"Vorbelune\\Navigateur") + "\"",
                         "module=" + utf8(edge),
                         "handles=char char char",
                         "inherited=not asked",
                     }));
  EXPECT_FALSE(fs::exists(local / L"Vorbelune")) << "the profile folder is Edge's to make";
}

TEST_F(OpenGameTest, WithoutLocalAppDataEdgeKeepsItsDefaultProfile) {
  const fs::path edge = scratch.path() / L"Edge\\msedge.exe";
  placeStandIn(edge);
  registry.set(HKEY_CURRENT_USER, edge.wstring());
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    fs::remove(edge.wstring() + L".record");
    const ScopedVariable set_local("LOCALAPPDATA", value);
    openGame(url);
    const auto record = standInRecord(edge);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->at(0), "command=\"" + utf8(edge) + "\" " + switches);
  }
}

TEST_F(OpenGameTest, WithoutEdgeTheDefaultBrowserGetsTheAddressThroughRundll32OnPath) {
  const fs::path rundll32 = bin / L"rundll32.exe";
  placeStandIn(rundll32);
  const ScopedVariable set_local("LOCALAPPDATA", utf8(scratch.path() / "Local"));

  openGame(url);

  const auto record = standInRecord(rundll32);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->at(0), std::string("command=rundll32.exe url.dll,FileProtocolHandler ") + url);
  EXPECT_EQ(record->at(1), "module=" + utf8(rundll32));
  EXPECT_EQ(record->at(2), "handles=char char char");
}

TEST_F(OpenGameTest, NoOtherHandleReachesTheBrowser) {
  const fs::path edge = scratch.path() / L"Edge\\msedge.exe";
  placeStandIn(edge);
  registry.set(HKEY_LOCAL_MACHINE, edge.wstring());
  // A handle that any child started with plain inheritance would get.
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  const fs::path held = scratch.path() / L"held open.txt";
  const HANDLE file = CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const ScopedVariable tell("VORBELUNE_TEST_HANDLE", std::to_string(reinterpret_cast<std::uintptr_t>(file)));

  openGame(url);

  const auto record = standInRecord(edge);
  CloseHandle(file);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->at(3), "inherited=no");
}

// What lookUpProgram gave: the program, or its error's text.
struct Lookup {
  std::string program;
  std::string error;
};

Lookup lookUp(const std::string& name) {
  Lookup found;
  if (MaybeError error = lookUpProgram(name, &found.program)) found.error = error->text;
  return found;
}

constexpr const char* notFound = "exec: \"rundll32.exe\": executable file not found in %PATH%";
constexpr const char* relative = "exec: \"rundll32.exe\": cannot run executable found relative to current directory";

TEST_F(OpenGameTest, Rundll32IsNeverStartedFromTheCurrentDirectory) {
  EXPECT_EQ(lookUp("rundll32.exe").error, notFound);

  placeStandIn(work / L"rundll32.exe");
  EXPECT_EQ(lookUp("rundll32.exe").error, relative) << "only in the current directory";

  placeStandIn(bin / L"rundll32.exe");
  EXPECT_EQ(lookUp("rundll32.exe").error, relative) << "another file on PATH";

  {
    const ScopedVariable empty("NoDefaultCurrentDirectoryInExePath", "");  // set, even empty, is enough
    const Lookup found = lookUp("rundll32.exe");
    EXPECT_EQ(found.program, utf8(bin / L"rundll32.exe"));
    EXPECT_EQ(found.error, "");
  }
  {
    // The current directory listed on PATH by its full name: the very same file.
    const ScopedVariable same("PATH", utf8(work));
    const Lookup found = lookUp("rundll32.exe");
    EXPECT_EQ(found.program, utf8(work / L"rundll32.exe"));
    EXPECT_EQ(found.error, "");
  }
}

TEST_F(OpenGameTest, RelativePathFoldersOnlyNoteWhatTheyHold) {
  const ScopedVariable skip("NoDefaultCurrentDirectoryInExePath", "1");
  placeStandIn(work / L"tools\\rundll32.exe");
  {
    const ScopedVariable relative_only("PATH", "tools");
    EXPECT_EQ(lookUp("rundll32.exe").error, relative);
  }
  {
    const ScopedVariable then_absolute("PATH", "tools;" + utf8(work / "tools"));
    EXPECT_EQ(lookUp("rundll32.exe").program, utf8(work / L"tools\\rundll32.exe"));
  }
  placeStandIn(bin / L"rundll32.exe");
  {
    const ScopedVariable then_other("PATH", "tools;" + utf8(bin));
    EXPECT_EQ(lookUp("rundll32.exe").error, relative);
  }
}

TEST_F(OpenGameTest, PathextExtensionsAreTriedAfterTheNameItself) {
  // The bare name is a folder here, so only an extension can match.
  fs::create_directories(bin / L"rundll32.exe");
  placeStandIn(bin / L"rundll32.exe.cmd");
  const ScopedVariable extensions("PATHEXT", ".COM;.CMD");
  EXPECT_EQ(lookUp("rundll32.exe").program, utf8(bin / L"rundll32.exe.cmd"));
}

}  // namespace
}  // namespace vorbelune
