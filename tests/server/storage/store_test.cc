#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <thread>

#include "server/api/server.h"
#include "server/storage/backups.h"
#include "server/storage/damaged_save.h"
#include "support/faulty_platform.h"
#include "support/record.h"
#include "support/temp_folder.h"

namespace vorbelune {
namespace {

using test::exists;
using test::makeFolder;
using test::readFile;
using test::TempFolder;
using test::writeFile;

class StoreTest : public ::testing::Test {
 protected:
  TempFolder root;
  test::FaultyPlatform platform;
  server record = test::recordFor(platform, root / "Data");
  std::string saveFile;
  std::string temporaryFile;
  std::string backups;

  void SetUp() override {
    makeFolder(record.dataDir);
    saveFile = joinPath({record.dataDir, "vorbelune.json"});
    temporaryFile = saveFile + ".tmp";
    backups = joinPath({record.dataDir, "Sauvegardes"});
    platform.date = "2024-05-01";
  }

  std::string backupOf(std::string_view date) const {
    return joinPath({backups, "vorbelune-" + std::string(date) + ".json"});
  }

  void expectStored(std::string_view document) {
    const MaybeError error = record.store(document);
    ASSERT_FALSE(error) << error->text;
  }

  std::vector<std::string> backupNames() const {
    std::vector<std::string> names;
    EXPECT_FALSE(systemPlatform().listDirectory(backups, &names));
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(StoreTest, TheFirstSaveMakesNoBackup) {
  expectStored(R"({"level":1})");
  EXPECT_EQ(readFile(saveFile), R"({"level":1})");
  EXPECT_FALSE(exists(backups));
  EXPECT_FALSE(exists(temporaryFile));
}

TEST_F(StoreTest, TheDaysFirstSaveKeepsThePreviousDocumentAndLaterOnesLeaveIt) {
  expectStored(" [1] ");
  expectStored("[2]");
  EXPECT_EQ(readFile(saveFile), "[2]");
  EXPECT_EQ(readFile(backupOf("2024-05-01")), " [1] ");
  expectStored("[3]");
  EXPECT_EQ(readFile(backupOf("2024-05-01")), " [1] ");
  EXPECT_EQ(backupNames(), std::vector<std::string>{"vorbelune-2024-05-01.json"});

  platform.date = "2024-05-02";
  expectStored("[4]");
  EXPECT_EQ(readFile(backupOf("2024-05-02")), "[3]");
  EXPECT_EQ(readFile(backupOf("2024-05-01")), " [1] ");
  EXPECT_EQ(readFile(saveFile), "[4]");
}

// A backup that a crash or a full disk cut short, or that was never flushed
// before a power cut, would otherwise stand for the whole day.
TEST_F(StoreTest, TheDaysWholeBackupStaysAndAnEmptyOrTornOneIsMadeAnew) {
  const std::pair<const char*, bool> cases[] = {
      {"[\"earlier run\"]", true}, {"", false}, {"{\"level\":[1,2", false}, {" \n", false}, {"[1]]", false},
  };
  makeFolder(backups);
  for (const auto& [existing, stays] : cases) {
    writeFile(saveFile, "[\"previous\"]");
    writeFile(backupOf("2024-05-01"), existing);
    expectStored("[\"next\"]");
    EXPECT_EQ(readFile(backupOf("2024-05-01")), stays ? existing : "[\"previous\"]") << existing;
    EXPECT_EQ(readFile(saveFile), "[\"next\"]");
    EXPECT_EQ(backupNames(), std::vector<std::string>{"vorbelune-2024-05-01.json"}) << existing;
  }
}

// Moved aside, not copied: it needs no room, and the save that finds it goes on.
TEST_F(StoreTest, ADamagedSaveIsKeptAsideThenReplaced) {
  const std::string damaged[] = {"{\"cut off", "", "garbage", std::string("[1]\0", 4), "[1] [2]"};
  for (const std::string& bytes : damaged) {
    test::removeTree(backups);
    writeFile(saveFile, bytes);
    expectStored("[1]");
    EXPECT_EQ(readFile(saveFile), "[1]");
    const std::vector<std::string> names = backupNames();
    ASSERT_EQ(names.size(), 1u) << bytes;
    EXPECT_TRUE(isDamagedSaveName(names[0], "vorbelune")) << names[0];
    EXPECT_TRUE(names[0].starts_with("vorbelune-2024-05-01-")) << names[0];
    EXPECT_FALSE(isBackupName(names[0], "vorbelune")) << names[0];
    EXPECT_EQ(readFile(joinPath({backups, names[0]})), bytes);

    // The next save finds a valid document again: that one is the day's backup.
    expectStored("[2]");
    EXPECT_EQ(readFile(backupOf("2024-05-01")), "[1]");
    EXPECT_EQ(backupNames().size(), 2u);
    EXPECT_EQ(readFile(joinPath({backups, names[0]})), bytes);
  }
}

// A save need not read again what an earlier save of this run put in place,
// but whatever anyone else does to those files between saves is seen.
TEST_F(StoreTest, ChangesMadeByOthersBetweenSavesAreSeen) {
  const auto damagedCopies = [&] {
    std::vector<std::string> kept;
    for (const std::string& name : backupNames()) {
      if (isDamagedSaveName(name, "vorbelune")) kept.push_back(readFile(joinPath({backups, name})));
    }
    return kept;
  };
  expectStored("[1]");
  expectStored("[2]");
  writeFile(backupOf("2024-05-01"), "");  // emptied where it stands
  expectStored("[3]");
  EXPECT_EQ(readFile(backupOf("2024-05-01")), "[2]");

  writeFile(saveFile, "[3");  // cut short where it stands
  expectStored("[4]");
  EXPECT_EQ(damagedCopies(), std::vector<std::string>{"[3"});

  // Replaced whole by another file of the same size.
  writeFile(root / "other", "]4[");
  ASSERT_FALSE(systemPlatform().rename(root / "other", saveFile));
  expectStored("[5]");
  EXPECT_EQ(damagedCopies(), (std::vector<std::string>{"[3", "]4["}));
  EXPECT_EQ(readFile(saveFile), "[5]");
  EXPECT_EQ(readFile(backupOf("2024-05-01")), "[2]");
}

TEST_F(StoreTest, OnlyTheNewestDamagedSavesAreKept) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < keptDamagedSaves + 2; ++i) {
    all.push_back("damaged " + std::to_string(i));
    writeFile(saveFile, all.back());
    expectStored("[0]");
  }
  std::vector<std::string> kept;
  for (const std::string& name : backupNames()) {
    ASSERT_TRUE(isDamagedSaveName(name, "vorbelune")) << name;
    kept.push_back(readFile(joinPath({backups, name})));
  }
  EXPECT_EQ(kept, std::vector<std::string>(all.end() - keptDamagedSaves, all.end()));
}

// Whatever a backup that fails uses is given back, so that it can't take the
// room or the last free name the save needs.
TEST_F(StoreTest, ABackupThatFailsLeavesNothingBehindAndTheSaveGoesOn) {
  for (const bool failWrite : {true, false}) {
    for (const bool folderExisted : {false, true}) {
      test::removeTree(backups);
      if (folderExisted) {
        makeFolder(backups);
        writeFile(backupOf("2024-04-30"), "[0]");
      }
      writeFile(saveFile, "[1]");
      test::FaultyPlatform faulty;
      faulty.date = platform.date;
      (failWrite ? faulty.failWritesTo : faulty.failSyncsOf) = "vorbelune-2024-05-01.json.tmp";
      server other = test::recordFor(faulty, record.dataDir);
      const MaybeError error = other.store("[2]");
      ASSERT_FALSE(error) << error->text;
      EXPECT_EQ(readFile(saveFile), "[2]");
      EXPECT_FALSE(exists(temporaryFile));
      if (folderExisted) {
        EXPECT_EQ(backupNames(), std::vector<std::string>{"vorbelune-2024-04-30.json"});
      } else {
        EXPECT_FALSE(exists(backups)) << "failWrite " << failWrite;
      }
    }
  }
}

// Empty and torn backups are no backups: fourteen whole ones are kept beside them.
TEST_F(StoreTest, BackupsThatAreNotWholeDoNotCountTowardTheFourteen) {
  makeFolder(backups);
  for (int day = 10; day <= 23; ++day) writeFile(backupOf("2024-04-" + std::to_string(day)), "[0]");
  writeFile(backupOf("2024-04-24"), "");
  writeFile(backupOf("2024-04-25"), "[0");
  writeFile(backupOf("2024-04-01"), "");
  writeFile(saveFile, "[1]");
  expectStored("[2]");
  EXPECT_FALSE(exists(backupOf("2024-04-10")));  // the fifteenth whole one
  EXPECT_FALSE(exists(backupOf("2024-04-01")));  // older than the fourteen
  EXPECT_TRUE(exists(backupOf("2024-04-11")));
  EXPECT_TRUE(exists(backupOf("2024-04-24")));
  EXPECT_TRUE(exists(backupOf("2024-04-25")));
  EXPECT_EQ(backupNames().size(), 16u);
}

TEST_F(StoreTest, BackupsAreTrimmedToTheFourteenGreatestNames) {
  makeFolder(backups);
  for (int day = 1; day <= 13; ++day) {
    writeFile(backupOf("2024-04-" + std::string(day < 10 ? "0" : "") + std::to_string(day)), "[0]");
  }
  // An undated name sorts after every date and outlives them; other names don't count.
  writeFile(joinPath({backups, "vorbelune-old.json"}), "[0]");
  for (const char* other :
       {"vorbelune.json", "other-2024-01-01.json", "vorbelune-2024-01-01.txt", "vorbelune_x.json"}) {
    writeFile(joinPath({backups, other}), "[0]");
  }
  writeFile(saveFile, "[1]");
  expectStored("[2]");

  std::vector<std::string> names = backupNames();
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) { return isBackupName(name, "vorbelune"); }),
            14);
  EXPECT_FALSE(exists(backupOf("2024-04-01")));
  EXPECT_TRUE(exists(backupOf("2024-04-02")));
  EXPECT_TRUE(exists(joinPath({backups, "vorbelune-old.json"})));
  EXPECT_EQ(readFile(backupOf("2024-05-01")), "[1]");
  EXPECT_TRUE(exists(joinPath({backups, "vorbelune-2024-01-01.txt"})));
  EXPECT_EQ(names.size(), 18u);
}

// Read-only files and empty folders that match the pattern are deleted too.
TEST_F(StoreTest, TrimmingDeletesReadOnlyBackupsAndEmptyFolders) {
  makeFolder(backups);
  makeFolder(backupOf("2024-03-01"));
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(systemPlatform().openWritable(backupOf("2024-03-02"), 0444, false, &file));
  (void)file->close();
  for (int day = 10; day <= 22; ++day) writeFile(backupOf("2024-04-" + std::to_string(day)), "[0]");
  writeFile(saveFile, "[1]");
  expectStored("[2]");
  EXPECT_FALSE(exists(backupOf("2024-03-01")));
  EXPECT_FALSE(exists(backupOf("2024-03-02")));
  EXPECT_EQ(backupNames().size(), 14u);
}

// With the clock set back, today's new backup may be among the oldest names.
TEST_F(StoreTest, ABackupDatedBeforeTheOthersMayGoAtOnce) {
  makeFolder(backups);
  for (int day = 10; day <= 23; ++day) writeFile(backupOf("2024-04-" + std::to_string(day)), "[0]");
  platform.date = "2020-01-01";
  writeFile(saveFile, "[1]");
  expectStored("[2]");
  EXPECT_FALSE(exists(backupOf("2020-01-01")));
  EXPECT_EQ(backupNames().size(), 14u);
}

TEST_F(StoreTest, AFailedWriteOrFlushRemovesTheTemporaryFileAndKeepsTheSave) {
  for (const bool failWrite : {true, false}) {
    writeFile(saveFile, "[\"previous\"]");
    test::FaultyPlatform faulty;
    faulty.date = platform.date;
    (failWrite ? faulty.failWritesTo : faulty.failSyncsOf) = ".json.tmp";
    server other = test::recordFor(faulty, record.dataDir);

    const MaybeError error = other.store("[\"next\"]");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, std::string(failWrite ? "write " : "sync ") + temporaryFile + ": No space left on device");
    EXPECT_FALSE(exists(temporaryFile));
    EXPECT_EQ(readFile(saveFile), "[\"previous\"]");
  }
}

TEST_F(StoreTest, AFailedRenameKeepsBothDocuments) {
  makeFolder(saveFile);  // a folder, not empty, where the save file should be
  writeFile(saveFile + "/inside", "x");
  const MaybeError error = record.store("[\"next\"]");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->text.starts_with("rename " + temporaryFile + " " + saveFile + ": ")) << error->text;
  EXPECT_EQ(readFile(temporaryFile), "[\"next\"]");
  EXPECT_EQ(readFile(saveFile + "/inside"), "x");
  EXPECT_FALSE(exists(backups));  // a folder can't be read, so there was nothing to keep
}

TEST_F(StoreTest, ALeftOverTemporaryFileIsEmptiedAndReused) {
  writeFile(temporaryFile, std::string(10'000, 'x'));
  expectStored("0");
  EXPECT_EQ(readFile(saveFile), "0");
  EXPECT_FALSE(exists(temporaryFile));
}

TEST_F(StoreTest, AnUnwritableDataFolderGivesTheOpenError) {
  writeFile(root / "file", "x");
  record.dataDir = root / "file/Data";
  const MaybeError error = record.store("[]");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->text.starts_with("open " + joinPath({record.dataDir, "vorbelune.json.tmp"}) + ": "))
      << error->text;
}

TEST_F(StoreTest, ConcurrentSavesEachLandWholeAndTheBackupIsMadeOnce) {
  writeFile(saveFile, "\"before\"");
  std::vector<std::string> documents;
  for (int i = 0; i < 16; ++i)
    documents.push_back("[\"" + std::string(20'000 + i * 1000, static_cast<char>('a' + i)) + "\"]");
  std::vector<std::thread> savers;
  for (const std::string& document : documents) {
    savers.emplace_back([&, document] { EXPECT_FALSE(record.store(document)); });
  }
  for (std::thread& saver : savers) saver.join();
  EXPECT_NE(std::find(documents.begin(), documents.end(), readFile(saveFile)), documents.end());
  EXPECT_EQ(backupNames(), std::vector<std::string>{"vorbelune-2024-05-01.json"});
  EXPECT_EQ(readFile(backupOf("2024-05-01")), "\"before\"");
  EXPECT_FALSE(exists(temporaryFile));
}

#ifndef _WIN32
using test::modeOf;

TEST_F(StoreTest, TheSaveAndItsBackupsAreTheirUsersAlone) {
  expectStored(R"({"level":1})");
  expectStored(R"({"level":2})");
  EXPECT_EQ(modeOf(saveFile), 0600u);
  EXPECT_EQ(modeOf(backupOf("2024-05-01")), 0600u);
  EXPECT_EQ(modeOf(backups), 0700u);
}

// A link where the temporary file or today's backup is to be made would have the
// save written wherever it points: into another user's file, say. The link goes
// and the file is made in its place; what it pointed at stays as it was.
TEST_F(StoreTest, NothingIsWrittenThroughALinkAtTheTemporaryOrBackupName) {
  const std::string target = root / "target";
  const std::string dangling = root / "dangling";
  writeFile(target, "someone else's");
  expectStored(R"({"level":1})");
  makeFolder(backups);
  for (const std::string& pointee : {target, dangling}) {
    for (const std::string& name : {temporaryFile, backupOf("2024-05-01")}) {
      ASSERT_EQ(::symlink(pointee.c_str(), name.c_str()), 0) << name;
      expectStored(R"({"level":2})");
      EXPECT_EQ(readFile(target), "someone else's") << name;
      EXPECT_FALSE(exists(dangling)) << name;
      EXPECT_EQ(readFile(saveFile), R"({"level":2})");
      ASSERT_FALSE(systemPlatform().remove(backupOf("2024-05-01")));
    }
  }
}
#endif

TEST(BackupNamesTest, TheBaseDropsOneFinalJsonSuffix) {
  const std::pair<const char*, const char*> cases[] = {
      {"vorbelune.json", "vorbelune"}, {"save", "save"}, {".json", ""},      {"a.JSON", "a.JSON"},
      {"x.json.json", "x.json"},       {"json", "json"}, {"ajson", "ajson"}, {"save.dat", "save.dat"},
  };
  for (const auto& [dataFile, base] : cases) EXPECT_EQ(backupBase(dataFile), base) << dataFile;
}

TEST(BackupNamesTest, BackupsAreBaseDashAnythingJson) {
  const std::pair<const char*, bool> cases[] = {
      {"vorbelune-2024-05-01.json", true},
      {"vorbelune-.json", true},
      {"vorbelune-old.json", true},
      {"vorbelune--x.json.json", true},
      {"vorbelune.json", false},
      {"vorbelune-2024.JSON", false},
      {"Vorbelune-2024-05-01.json", false},
      {"vorbelune_1.json", false},
      {"avorbelune-1.json", false},
      {"vorbelune-json", false},
      {"vorbelune-2024-05-01.json.tmp", false},
  };
  for (const auto& [name, matches] : cases) EXPECT_EQ(isBackupName(name, "vorbelune"), matches) << name;
  // A save file named without ".json" keeps its whole name in front of the dash.
  EXPECT_TRUE(isBackupName("save.dat-2024-05-01.json", backupBase("save.dat")));
}

}  // namespace
}  // namespace vorbelune
