// The dated backups as the player may get them back: listed newest first, and
// read by a date that is checked before it comes near a path.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "server/storage/backup_list.h"
#include "support/faulty_platform.h"
#include "support/temp_folder.h"

namespace vorbelune {

// GoogleTest finds this by the namespace of BackupEntry, so it must stay outside the unnamed
// namespace below; inside it, failures would print raw bytes.
void PrintTo(const BackupEntry& entry, std::ostream* out) {
  *out << entry.date << " " << entry.size << (entry.valid ? " valid" : " invalid");
}

namespace {

using test::makeFolder;
using test::TempFolder;
using test::writeFile;

// Each test gets its own folder with four dated files and a set of near misses around them.
class BackupListTest : public ::testing::Test {
 protected:
  // The order of these members matters: dataDir is built from root, and backups from dataDir.
  TempFolder root;
  test::FaultyPlatform platform;
  std::string dataDir = root / "Data";
  std::string backups = joinPath({dataDir, "Sauvegardes"});

  // The files are not written in date order, so a list that merely kept the order of creation
  // would fail. Two of them hold no valid JSON: the cut-off "[1," and the empty one.
  void SetUp() override {
    makeFolder(dataDir);
    makeFolder(backups);
    writeFile(backupAt("2024-05-01"), "[1]");
    writeFile(backupAt("2024-04-29"), "[1,");
    writeFile(backupAt("2024-04-30"), "");
    writeFile(backupAt("2023-12-31"), " {\"a\":2} ");
    // Names that are no dated backup of this save file, and a folder of one.
    for (const char* other :
         {"vorbelune-old.json", "vorbelune-2024-5-1.json", "vorbelune-2024-05-02.json.tmp",
          "vorbelune-2024-05-01-1714521600000000000.damaged", "other-2024-05-03.json", "vorbelune-2024-05-04.txt"}) {
      writeFile(joinPath({backups, other}), "[0]");
    }
    // The name is a perfect match, so only the check for a plain file can keep it out.
    makeFolder(backupAt("2024-04-28"));
    // A backup's name in the data folder itself, not in the backups folder.
    writeFile(joinPath({dataDir, "vorbelune-2024-03-03.json"}), "[3]");
  }

  std::string backupAt(std::string_view date) const {
    return joinPath({backups, "vorbelune-" + std::string(date) + ".json"});
  }
};

// Damaged backups are listed too, marked invalid, instead of being hidden. Sizes count the bytes
// on disk: the 2023 file has 7 bytes of JSON and a space on each side, hence 9.
TEST_F(BackupListTest, ListsTheDatedPlainFilesNewestFirstWithTheirSizeAndValidity) {
#ifndef _WIN32
  // The link's target holds valid JSON, so following it would add a fifth entry.
  writeFile(root / "elsewhere.json", "[\"someone else's\"]");
  ASSERT_EQ(::symlink((root / "elsewhere.json").c_str(), backupAt("2024-04-27").c_str()), 0);
#endif
  std::vector<BackupEntry> entries;
  const MaybeError error = listBackups(platform, dataDir, &entries);
  ASSERT_FALSE(error) << error->text;
  const std::vector<BackupEntry> expected = {
      {"2024-05-01", 3, true}, {"2024-04-30", 0, false}, {"2024-04-29", 3, false}, {"2023-12-31", 9, true}};
  EXPECT_EQ(entries, expected);
}

TEST_F(BackupListTest, NoBackupsFolderOrAFileInItsPlaceIsAnEmptyList) {
  // A leftover entry shows that the list is emptied even when there is no folder to read.
  std::vector<BackupEntry> entries{{"x", 1, true}};
  ASSERT_FALSE(listBackups(platform, root / "nothing here", &entries));
  EXPECT_TRUE(entries.empty());

  test::removeTree(backups);
  // The same path is now a file, which counts as having no backups and not as an error.
  writeFile(backups, "a file where the folder should be");
  EXPECT_FALSE(listBackups(platform, dataDir, &entries));
  EXPECT_TRUE(entries.empty());
}

// Whatever the page sends as a date, only a backup in the backups folder is ever
// read; anything else is "no such backup", a failure to read one is not.
TEST_F(BackupListTest, ReadsOnlyABackupNamedByAStrictDate) {
  std::string bytes;
  ASSERT_FALSE(readBackup(platform, dataDir, "2024-05-01", &bytes));
  EXPECT_EQ(bytes, "[1]");
  ASSERT_FALSE(readBackup(platform, dataDir, "2024-04-30", &bytes));
  // Validity is the list's concern: an empty backup, listed as invalid, still reads with success.
  EXPECT_EQ(bytes, "");

  // Several of these are exactly 10 characters long like a real date, such as "2024-05-0a" and
  // "C:/2024-05", so a check of the length alone would let them in. The one with a zero byte gives
  // its length of 11, since a C path call would stop at the zero and open the real backup.
  const std::string notDates[] = {"",
                                  "..",
                                  "../Sauvegardes/vorbelune-2024-05-01",
                                  "2024-05-01/..",
                                  "2024/05/01",
                                  "2024-05-01.json",
                                  "2024-05-0",
                                  "2024-05-011",
                                  "2024-5-01",
                                  " 2024-05-01",
                                  "2024-05-01 ",
                                  "2024-05-0a",
                                  "2024-05-0/",
                                  "2024%2F05-01",
                                  "..%2F..%2Fx",
                                  "2024-05-0\\",
                                  std::string("2024-05-01\0", 11),
                                  "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-05-01",
                                  "old",
                                  "+024-05-01",
                                  "2024_05_01",
                                  "C:/2024-05"};
  for (const std::string& date : notDates) {
    const MaybeError error = readBackup(platform, dataDir, date, &bytes);
    ASSERT_TRUE(error) << date;
    EXPECT_EQ(error->kind, Error::Kind::notFound) << date;
    // The text is the same for each and doesn't repeat what was sent.
    EXPECT_EQ(error->text, "read backup: not a backup date") << date;
  }

  // Dates with nothing, or no plain file, of that name in the backups folder.
  for (const char* date : {"2024-01-01", "2024-03-03", "2024-04-28"}) {
    // A well-formed date gets as far as the file system, so the text now names the path. The first
    // has nothing there, the second exists only in the data folder, the third is a folder. The
    // reason after the path is left open.
    const MaybeError error = readBackup(platform, dataDir, date, &bytes);
    ASSERT_TRUE(error) << date;
    EXPECT_EQ(error->kind, Error::Kind::notFound) << error->text;
    EXPECT_TRUE(error->text.starts_with("open " + backupAt(date) + ": ")) << error->text;
  }

  // The file exists and its date is good, so only the read itself fails. That must be told apart
  // from notFound, or a player would hear that a backup is gone when it is merely unreadable.
  platform.failReadsOf = "vorbelune-2024-05-01.json";
  const MaybeError error = readBackup(platform, dataDir, "2024-05-01", &bytes);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, Error::Kind::other);
  EXPECT_EQ(error->text, "read " + backupAt("2024-05-01") + ": No space left on device");
}

#ifndef _WIN32
TEST_F(BackupListTest, ALinkInPlaceOfABackupIsNoBackup) {
  const std::string target = root / "elsewhere.json";
  writeFile(target, "[\"someone else's\"]");
  // The link leads outside, to a real backup, then to nothing. All three give the same error, so
  // the link itself is judged and not what it points to.
  for (const std::string& pointee : {target, backupAt("2024-05-01"), root / "dangling"}) {
    ASSERT_EQ(::symlink(pointee.c_str(), backupAt("2024-04-27").c_str()), 0);
    std::string bytes;
    const MaybeError error = readBackup(platform, dataDir, "2024-04-27", &bytes);
    ASSERT_TRUE(error) << pointee;
    EXPECT_EQ(error->kind, Error::Kind::notFound) << error->text;
    EXPECT_EQ(error->text, "open " + backupAt("2024-04-27") + ": not a plain file");
    EXPECT_TRUE(bytes.empty()) << pointee;
    // symlink() refuses a name that exists, so the next round needs it gone.
    ASSERT_EQ(::unlink(backupAt("2024-04-27").c_str()), 0);
  }
}
#endif

}  // namespace
}  // namespace vorbelune
