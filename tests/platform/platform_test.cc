// What the store and the data directory rely on from the platform, checked on
// real files, on every OS the launcher is built for.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <regex>

#include "platform/platform.h"
#include "support/environment.h"
#include "support/temp_folder.h"

namespace vorbelune {
namespace {

using test::exists;
using test::makeFolder;
using test::readFile;
using test::ScopedVariable;
using test::TempFolder;
using test::writeFile;

class PlatformTest : public ::testing::Test {
 protected:
  Platform& platform = systemPlatform();
  TempFolder folder;
};

TEST_F(PlatformTest, OpenWritableCreatesOrEmptiesAndExclusiveRefusesExistingNames) {
  const std::string path = folder / "save.json";
  writeFile(path, "a long first document");
  writeFile(path, "short");
  EXPECT_EQ(readFile(path), "short");

  std::unique_ptr<WritableFile> file;
  MaybeError error = platform.openWritable(path, 0600, /*exclusive=*/true, &file);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, Error::Kind::alreadyExists) << error->text;
  EXPECT_EQ(readFile(path), "short");

  const std::string fresh = folder / ".test-1";
  ASSERT_FALSE(platform.openWritable(fresh, 0600, /*exclusive=*/true, &file));
  EXPECT_FALSE(file->append("x"));
  EXPECT_FALSE(file->sync());
  EXPECT_FALSE(file->close());
  EXPECT_EQ(readFile(fresh), "x");
}

TEST_F(PlatformTest, ReadsAndWritesLargeDocumentsWhole) {
  std::string document(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < document.size(); ++i) document[i] = static_cast<char>(i * 7 + i / 251);
  writeFile(folder / "big", document);
  EXPECT_EQ(readFile(folder / "big"), document);
}

TEST_F(PlatformTest, PathKindTellsFilesFoldersAndMissingPaths) {
  writeFile(folder / "file", "x");
  PathKind kind;
  ASSERT_FALSE(platform.pathKind(folder / "file", &kind));
  EXPECT_EQ(kind, PathKind::file);
  ASSERT_FALSE(platform.pathKind(folder.path(), &kind));
  EXPECT_EQ(kind, PathKind::directory);

  // A missing file, and a file in a missing folder, as for a first backup.
  for (const std::string& missing : {folder / "none", folder / "Sauvegardes/vorbelune-2024-05-01.json"}) {
    const MaybeError error = platform.pathKind(missing, &kind);
    ASSERT_TRUE(error) << missing;
    EXPECT_EQ(error->kind, Error::Kind::notFound) << error->text;
    EXPECT_TRUE(error->text.starts_with("stat " + missing + ": ")) << error->text;
  }
}

TEST_F(PlatformTest, CreateDirectoryRefusesAnExistingName) {
  ASSERT_FALSE(platform.createDirectory(folder / "Data"));
  writeFile(folder / "file", "x");
  for (const std::string& taken : {folder / "Data", folder / "file"}) {
    const MaybeError error = platform.createDirectory(taken);
    ASSERT_TRUE(error) << taken;
    EXPECT_EQ(error->kind, Error::Kind::alreadyExists) << error->text;
  }
}

TEST_F(PlatformTest, RenameReplacesTheTarget) {
  writeFile(folder / "new.tmp", "new");
  writeFile(folder / "save.json", "old");
  ASSERT_FALSE(platform.rename(folder / "new.tmp", folder / "save.json"));
  EXPECT_EQ(readFile(folder / "save.json"), "new");
  EXPECT_FALSE(exists(folder / "new.tmp"));

  const MaybeError error = platform.rename(folder / "gone", folder / "save.json");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->text.starts_with("rename " + (folder / "gone") + " " + (folder / "save.json") + ": "))
      << error->text;
}

// What a backup is read with: only a plain file at that very name, never what a
// link there points at, never a folder, and no wait on a pipe.
TEST_F(PlatformTest, ReadPlainFileReadsOnlyPlainFiles) {
  writeFile(folder / "backup.json", "[1]");
  std::string contents = "stale";
  ASSERT_FALSE(platform.readPlainFile(folder / "backup.json", &contents));
  EXPECT_EQ(contents, "[1]");
  writeFile(folder / "empty.json", "");
  ASSERT_FALSE(platform.readPlainFile(folder / "empty.json", &contents));
  EXPECT_EQ(contents, "");

  std::vector<std::string> refused = {folder / "folder"};
  makeFolder(folder / "folder");
#ifndef _WIN32
  for (const char* pointee : {"backup.json", "folder", "dangling"}) {
    const std::string link = folder / (std::string("link to ") + pointee);
    ASSERT_EQ(::symlink((folder / pointee).c_str(), link.c_str()), 0);
    refused.push_back(link);
  }
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  refused.push_back(folder / "pipe");
#endif
  for (const std::string& path : refused) {
    const MaybeError error = platform.readPlainFile(path, &contents);
    ASSERT_TRUE(error) << path;
    EXPECT_EQ(error->kind, Error::Kind::notPlainFile) << error->text;
    EXPECT_EQ(error->text, "open " + path + ": not a plain file");
  }
  const MaybeError missing = platform.readPlainFile(folder / "none.json", &contents);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, Error::Kind::notFound) << missing->text;
  EXPECT_TRUE(missing->text.starts_with("open " + (folder / "none.json") + ": ")) << missing->text;
}

// What lets a save know that a file it put in place is still as it left it.
TEST_F(PlatformTest, FileStampsChangeWithEveryWriteAndReplacement) {
  const std::string path = folder / "save.json";
  writeFile(path, "[1]");
  const auto stampOf = [&](const std::string& at) {
    FileStamp stamp;
    const MaybeError error = platform.fileStamp(at, &stamp);
    EXPECT_FALSE(error) << error->text;
    return stamp;
  };
  const FileStamp first = stampOf(path);
  EXPECT_EQ(first.size, 3u);
  std::string contents;
  ASSERT_FALSE(platform.readFile(path, &contents));
  EXPECT_EQ(stampOf(path), first);  // reading changes nothing

  writeFile(path, "[12]");
  const FileStamp rewritten = stampOf(path);
  EXPECT_NE(rewritten, first);
  writeFile(folder / "other", "[34]");
  ASSERT_FALSE(platform.rename(folder / "other", path));
  EXPECT_NE(stampOf(path), rewritten);
#ifndef _WIN32
  ASSERT_EQ(::symlink(path.c_str(), (folder / "link").c_str()), 0);
  EXPECT_NE(stampOf(folder / "link"), stampOf(path));  // the link's own
#endif

  FileStamp stamp;
  const MaybeError missing = platform.fileStamp(folder / "none", &stamp);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, Error::Kind::notFound) << missing->text;
  EXPECT_TRUE(missing->text.starts_with("stat " + (folder / "none") + ": ")) << missing->text;
}

TEST_F(PlatformTest, SyncDirectoryFlushesAFolderAndNamesTheOneItCant) {
  makeFolder(folder / "Sauvegardes");
  writeFile(folder / "Sauvegardes/new.tmp", "[1]");
  ASSERT_FALSE(platform.rename(folder / "Sauvegardes/new.tmp", folder / "Sauvegardes/new.json"));
  for (const std::string& path : {folder / "Sauvegardes", folder.path()}) {
    const MaybeError error = platform.syncDirectory(path);
    EXPECT_FALSE(error) << error->text;
  }
  const MaybeError missing = platform.syncDirectory(folder / "none");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, Error::Kind::notFound) << missing->text;
  EXPECT_TRUE(missing->text.starts_with("sync " + (folder / "none") + ": ")) << missing->text;
}

TEST_F(PlatformTest, RemoveTakesFilesReadOnlyFilesAndEmptyFoldersOnly) {
  writeFile(folder / "file", "x");
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(platform.openWritable(folder / "read-only", 0444, false, &file));
  (void)file->close();
  makeFolder(folder / "empty");
  makeFolder(folder / "full");
  writeFile(folder / "full/inside", "x");

  for (const char* name : {"file", "read-only", "empty"}) {
    const MaybeError error = platform.remove(folder / name);
    EXPECT_FALSE(error) << error->text;
    EXPECT_FALSE(exists(folder / name)) << name;
  }
  EXPECT_TRUE(platform.remove(folder / "full"));
  EXPECT_TRUE(exists(folder / "full/inside"));
  const MaybeError missing = platform.remove(folder / "none");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, Error::Kind::notFound) << missing->text;
}

TEST_F(PlatformTest, ListDirectoryGivesTheNamesWithoutDotEntries) {
  writeFile(folder / "b.json", "x");
  makeFolder(folder / "a");
  writeFile(folder / "caf\xc3\xa9", "x");
  std::vector<std::string> names;
  ASSERT_FALSE(platform.listDirectory(folder.path(), &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b.json", "caf\xc3\xa9"}));

  names.clear();
  ASSERT_FALSE(platform.listDirectory(folder / "a", &names));
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(platform.listDirectory(folder / "none", &names));
}

TEST_F(PlatformTest, EnvironmentTellsUnsetFromEmpty) {
  {
    const ScopedVariable set("VORBELUNE_TEST_VARIABLE", "caf\xc3\xa9");
    EXPECT_EQ(platform.environment("VORBELUNE_TEST_VARIABLE"), "caf\xc3\xa9");
  }
  {
    const ScopedVariable empty("VORBELUNE_TEST_VARIABLE", "");
    EXPECT_EQ(platform.environment("VORBELUNE_TEST_VARIABLE"), "");
  }
  EXPECT_EQ(platform.environment("VORBELUNE_TEST_VARIABLE"), std::nullopt);
  const std::string longValue(5000, 'v');
  const ScopedVariable set("VORBELUNE_TEST_VARIABLE", longValue);
  EXPECT_EQ(platform.environment("VORBELUNE_TEST_VARIABLE"), longValue);
}

// Each platform reads its own variable; setting both tells the same story on all.
TEST_F(PlatformTest, UserConfigDirectoryComesFromTheEnvironment) {
  const ScopedVariable home("HOME", std::nullopt);
  {
    const ScopedVariable xdg("XDG_CONFIG_HOME", folder.path());
    const ScopedVariable appData("AppData", folder.path());
    EXPECT_EQ(platform.userConfigDirectory(), folder.path());
  }
  for (const std::optional<std::string>& nothing : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const ScopedVariable xdg("XDG_CONFIG_HOME", nothing);
    const ScopedVariable appData("AppData", nothing);
    EXPECT_EQ(platform.userConfigDirectory(), std::nullopt);
  }
}

TEST_F(PlatformTest, ClockDateAndRandomness) {
  const auto systemNow =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LT(std::abs(platform.nowNanos() - systemNow), std::int64_t{5'000'000'000});
  EXPECT_TRUE(std::regex_match(platform.localDate(), std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]")))
      << platform.localDate();

  std::uint8_t first[32] = {};
  std::uint8_t second[32] = {};
  ASSERT_TRUE(platform.secureRandom(first, sizeof first));
  ASSERT_TRUE(platform.secureRandom(second, sizeof second));
  EXPECT_FALSE(std::equal(std::begin(first), std::end(first), std::begin(second)));
}

}  // namespace
}  // namespace vorbelune
