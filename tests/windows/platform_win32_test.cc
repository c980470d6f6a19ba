// What only the Windows layer does: share modes, read-only files, the system's
// messages, long paths, UTF-16 at the API.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32/system_message.h"
#include "platform/win32/utf16.h"
#include "server/api/server.h"
#include "server/storage/data_dir.h"
#include "support/record.h"
#include "support/temp_folder.h"

namespace vorbelune {
namespace {

using test::exists;
using test::readFile;
using test::TempFolder;
using test::writeFile;

std::wstring wide(const std::string& text) { return *toUtf16(text); }

// Wine words some messages its own way; either wording is the system's English.
const std::vector<std::string> fileNotFound = {"The system cannot find the file specified.", "File not found."};
const std::vector<std::string> invalidName = {"The filename, directory name, or volume label syntax is incorrect.",
                                              "Invalid name."};

bool runningUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

void makeReadOnly(const std::string& path) {
  ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
}

TEST(Utf16Test, NulHasNoWideFormAndWideTextEndsAtNul) {
  EXPECT_EQ(toUtf16(std::string_view("a\0b", 3)), std::nullopt);
  EXPECT_EQ(toUtf16(""), std::wstring());
  EXPECT_EQ(toUtf16("caf\xc3\xa9 \xf0\x9f\x90\x89"), std::wstring(L"caf\u00e9 \U0001F409"));
  EXPECT_EQ(toUtf8(L"caf\u00e9 \U0001F409"), "caf\xc3\xa9 \xf0\x9f\x90\x89");
  EXPECT_EQ(toUtf8(std::wstring_view(L"ab\0cd", 5)), "ab");
}

TEST(SystemMessageTest, EnglishTextWithoutLineEndsElseTheCode) {
  EXPECT_THAT(fileNotFound, ::testing::Contains(systemMessage(ERROR_FILE_NOT_FOUND)));
  EXPECT_THAT(invalidName, ::testing::Contains(systemMessage(ERROR_INVALID_NAME)));
  EXPECT_EQ(systemMessage(0x2000ABCD), "winapi error #536914893");
}

class Win32PlatformTest : public ::testing::Test {
 protected:
  Platform& platform = systemPlatform();
  TempFolder folder;
};

TEST_F(Win32PlatformTest, ErrorTextsNameTheOperationThePathAndTheSystemsWords) {
  PathKind kind;
  const MaybeError error = platform.pathKind(folder / "none", &kind);
  ASSERT_TRUE(error);
  const std::string prefix = "stat " + (folder / "none") + ": ";
  ASSERT_TRUE(error->text.starts_with(prefix)) << error->text;
  EXPECT_THAT(fileNotFound, ::testing::Contains(error->text.substr(prefix.size())));

  const std::string withNul = folder.path() + std::string("\0x", 2);
  const MaybeError nul = platform.pathKind(withNul, &kind);
  ASSERT_TRUE(nul);
  ASSERT_TRUE(nul->text.starts_with("stat " + withNul + ": ")) << nul->text;
  EXPECT_THAT(invalidName, ::testing::Contains(nul->text.substr(withNul.size() + 7)));
}

TEST_F(Win32PlatformTest, TheTemporarySaveCanBeReadAndWrittenByOthersButNotDeleted) {
  const std::string path = folder / "vorbelune.json.tmp";
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(platform.openWritable(path, 0666, false, &file));
  ASSERT_FALSE(file->append("[1]"));

  const HANDLE reader = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  char bytes[8] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(reader, bytes, sizeof bytes, &got, nullptr));
  EXPECT_EQ(std::string(bytes, got), "[1]");
  CloseHandle(reader);

  EXPECT_FALSE(DeleteFileW(wide(path).c_str()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_FALSE(MoveFileExW(wide(path).c_str(), wide(folder / "elsewhere").c_str(), MOVEFILE_REPLACE_EXISTING));
  (void)file->close();
  EXPECT_EQ(readFile(path), "[1]");
}

TEST_F(Win32PlatformTest, ReadOnlyFilesAreDeletedAndTheirMarkKeptWhenThatFails) {
  writeFile(folder / "backup.json", "[1]");
  makeReadOnly(folder / "backup.json");
  EXPECT_FALSE(platform.remove(folder / "backup.json"));
  EXPECT_FALSE(exists(folder / "backup.json"));

  // Held open without delete sharing: the deletion fails, the mark comes back.
  writeFile(folder / "held.json", "[1]");
  makeReadOnly(folder / "held.json");
  const HANDLE holder = CreateFileW(wide(folder / "held.json").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(platform.remove(folder / "held.json"));
  CloseHandle(holder);
  EXPECT_TRUE(GetFileAttributesW(wide(folder / "held.json").c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(Win32PlatformTest, ARenameOverAReadOnlySaveFailsAndKeepsBoth) {
  if (runningUnderWine()) GTEST_SKIP() << "Wine lets a rename replace a read-only file";
  const std::string dataDir = folder / "Data";
  test::makeFolder(dataDir);
  const std::string saveFile = joinPath({dataDir, "vorbelune.json"});
  writeFile(saveFile, "[\"old\"]");
  makeReadOnly(saveFile);
  server record = test::recordFor(platform, dataDir);
  const MaybeError error = record.store("[\"new\"]");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "rename " + saveFile + ".tmp " + saveFile + ": Access is denied.");
  EXPECT_EQ(readFile(saveFile), "[\"old\"]");
  EXPECT_EQ(readFile(saveFile + ".tmp"), "[\"new\"]");
}

TEST_F(Win32PlatformTest, ARenameOverASaveHeldOpenWithoutDeleteSharingFailsAndKeepsBoth) {
  const std::string dataDir = folder / "Data";
  test::makeFolder(dataDir);
  const std::string saveFile = joinPath({dataDir, "vorbelune.json"});
  writeFile(saveFile, "[\"old\"]");
  const HANDLE holder = CreateFileW(wide(saveFile).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  server record = test::recordFor(platform, dataDir);
  const MaybeError error = record.store("[\"new\"]");
  CloseHandle(holder);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->text.starts_with("rename " + saveFile + ".tmp " + saveFile + ": ")) << error->text;
  EXPECT_EQ(readFile(saveFile), "[\"old\"]");
  EXPECT_EQ(readFile(saveFile + ".tmp"), "[\"new\"]");
}

TEST_F(Win32PlatformTest, SavesWorkBeyondTheClassicPathLimit) {
  std::string dataDir = folder.path();
  while (dataDir.size() < 300)
    dataDir = joinPath({dataDir,
                        "Donn\xc3\xa9"
                        "es-of-a-rather-long-name"});
  dataDir = joinPath({dataDir, "Data"});
  ASSERT_FALSE(createFolderTree(platform, dataDir));
  server record = test::recordFor(platform, dataDir);
  ASSERT_FALSE(record.store("[1]"));
  ASSERT_FALSE(record.store("[2]"));
  const std::string saveFile = joinPath({dataDir, "vorbelune.json"});
  ASSERT_GT(saveFile.size(), 300u);
  EXPECT_EQ(readFile(saveFile), "[2]");
  std::vector<std::string> backups;
  ASSERT_FALSE(platform.listDirectory(joinPath({dataDir, "Sauvegardes"}), &backups));
  EXPECT_EQ(backups, std::vector<std::string>{"vorbelune-" + platform.localDate() + ".json"});
}

TEST_F(Win32PlatformTest, RelativePathsAreResolvedAgainstTheCurrentFolder) {
  wchar_t previous[4096];
  ASSERT_GT(GetCurrentDirectoryW(4096, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(wide(folder.path()).c_str()));
  writeFile("relative.json", "[1]");
  EXPECT_EQ(readFile(folder / "relative.json"), "[1]");
  SetCurrentDirectoryW(previous);
}

TEST_F(Win32PlatformTest, TheTemporaryFolderIsTheSystems) {
  wchar_t expected[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, expected);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(platform.temporaryDirectory(), toUtf8(std::wstring_view(expected, length)));
}

}  // namespace
}  // namespace vorbelune
