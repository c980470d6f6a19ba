#include "server/storage/data_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "server/settings.h"
#include "support/environment.h"
#include "support/faulty_platform.h"
#include "support/temp_folder.h"

namespace vorbelune {
namespace {

using test::exists;
using test::makeFolder;
using test::ScopedVariable;
using test::TempFolder;
using test::writeFile;

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  EXPECT_FALSE(systemPlatform().listDirectory(folder, &names));
  return names;
}

// The user's folders all point into the test's own folder: the configuration
// folder through the variables each OS reads, the temporary folder likewise.
class DataDirTest : public ::testing::Test {
 protected:
  TempFolder root;
  const std::string app = root / "app";
  const std::string config = root / "config";
  const std::string temporary = root / "temp";
  Platform& platform = systemPlatform();

  void SetUp() override {
    makeFolder(app);
    makeFolder(temporary);
    useConfig(config);
  }

  void useConfig(const std::optional<std::string>& folder) {
    variables.clear();
    for (const char* name : {"XDG_CONFIG_HOME", "AppData"})
      variables.emplace_back(std::make_unique<ScopedVariable>(name, folder));
    variables.emplace_back(std::make_unique<ScopedVariable>("HOME", std::nullopt));
    for (const char* name : {"TMPDIR", "TMP", "TEMP"})
      variables.emplace_back(std::make_unique<ScopedVariable>(name, temporary));
  }

  std::string fallbackUnder(const std::string& folder) const { return joinPath({folder, settings::appName, "Data"}); }

  // The temporary fallback's folder: all users share the temporary folder on
  // POSIX, so it carries the user's id there.
  std::string temporaryAppFolder() const {
#ifdef _WIN32
    return joinPath({temporary, settings::appName});
#else
    return joinPath({temporary, std::string(settings::appName) + "-" + std::to_string(::geteuid())});
#endif
  }

  std::string chosen(const std::string& appDir) {
    std::string dataDir;
    const MaybeError error = chooseDataDir(platform, appDir, &dataDir);
    EXPECT_FALSE(error) << error->text;
    return dataDir;
  }

 private:
  std::vector<std::unique_ptr<ScopedVariable>> variables;
};

TEST_F(DataDirTest, AWritableDataFolderBesideTheProgramIsChosenAsItIs) {
  makeFolder(app + "/Data");
  writeFile(app + "/Data/vorbelune.json", "{}");
  EXPECT_EQ(chosen(app), joinPath({app, "Data"}));
  EXPECT_EQ(entries(joinPath({app, "Data"})), std::vector<std::string>{"vorbelune.json"});  // no probe left
  EXPECT_FALSE(exists(config));
}

TEST_F(DataDirTest, AMissingDataFolderIsCreated) {
  EXPECT_EQ(chosen(app), joinPath({app, "Data"}));
  EXPECT_TRUE(entries(joinPath({app, "Data"})).empty());
  EXPECT_FALSE(exists(config));
}

// Tests run as root, which writes into read-only folders anyway; a file standing
// where a folder must be made is what the system refuses to anyone.
TEST_F(DataDirTest, AnUnusableDataFolderFallsBackToTheConfigFolder) {
  writeFile(app + "/Data", "not a folder");
  writeFile(root / "file", "not a folder");
  for (const std::string& appDir : {app, root / "file/app"}) {
    const std::string chosen = this->chosen(appDir);
    EXPECT_EQ(chosen, fallbackUnder(config)) << appDir;
    EXPECT_TRUE(exists(chosen));
    EXPECT_TRUE(entries(chosen).empty());
  }
}

TEST_F(DataDirTest, WithoutAConfigFolderTheTemporaryFolderServes) {
  writeFile(app + "/Data", "not a folder");
  for (const std::optional<std::string>& nothing : {std::optional<std::string>(), std::optional<std::string>("")}) {
    useConfig(nothing);
    const std::string chosen = this->chosen(app);
    EXPECT_EQ(chosen, joinPath({temporaryAppFolder(), "Data"}));
    EXPECT_TRUE(exists(chosen));
  }
}

TEST_F(DataDirTest, AFallbackThatCantBeCreatedIsReturnedAllTheSame) {
  writeFile(app + "/Data", "not a folder");
  writeFile(config, "not a folder");
  EXPECT_EQ(chosen(app), fallbackUnder(config));
}

TEST_F(DataDirTest, FolderTreesAreMadeWithEveryParent) {
  const std::string deep = root / "a/b/c";
  EXPECT_FALSE(createFolderTree(platform, deep));
  EXPECT_TRUE(exists(deep));
  EXPECT_FALSE(createFolderTree(platform, deep));  // an existing folder is success
  EXPECT_FALSE(createFolderTree(platform, deep + "/"));

  writeFile(root / "a/file", "x");
  EXPECT_TRUE(createFolderTree(platform, root / "a/file"));
  EXPECT_TRUE(createFolderTree(platform, root / "a/file/below"));
}

TEST_F(DataDirTest, AProbeNameThatExistsMakesAnotherDraw) {
  const std::string data = root / "Data";
  makeFolder(data);
  writeFile(data + "/.test-7", "someone else's");
  test::FaultyPlatform faulty;
  faulty.randomNumbers = {7, 8};
  EXPECT_TRUE(writable(faulty, data));
  EXPECT_TRUE(faulty.randomNumbers.empty());  // both numbers were drawn
  EXPECT_EQ(entries(data), std::vector<std::string>{".test-7"});
  EXPECT_EQ(test::readFile(data + "/.test-7"), "someone else's");
}

TEST_F(DataDirTest, TenThousandCollisionsMeanNotWritable) {
  const std::string data = root / "Data";
  makeFolder(data);
  writeFile(data + "/.test-0", "");
  test::FaultyPlatform faulty;
  faulty.randomNumbers.assign(10'001, 0);
  EXPECT_FALSE(writable(faulty, data));
  EXPECT_EQ(faulty.randomNumbers.size(), 1u);  // exactly 10,000 attempts
}

#ifndef _WIN32
using test::modeOf;

void giveAway(const std::string& path) { ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path; }
void openToGroup(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0775), 0) << path; }
void openToAll(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0757), 0) << path; }

TEST_F(DataDirTest, FoldersTheLauncherMakesAreItsUsersAlone) {
  EXPECT_EQ(modeOf(chosen(app)), 0700u);
  const std::string blocked = root / "blocked";
  makeFolder(blocked);
  writeFile(blocked + "/Data", "not a folder");
  useConfig(std::nullopt);
  EXPECT_EQ(chosen(blocked), joinPath({temporaryAppFolder(), "Data"}));
  EXPECT_EQ(modeOf(temporaryAppFolder()), 0700u);
  EXPECT_EQ(modeOf(joinPath({temporaryAppFolder(), "Data"})), 0700u);
}

// Another account could read and replace the saves in a folder it owns or may
// write to; such a folder is passed over like one that can't be written.
TEST_F(DataDirTest, AFolderOthersMayChangeIsPassedOver) {
  for (const auto& expose_folder : {giveAway, openToGroup, openToAll}) {
    const std::string beside = joinPath({app, "Data"});
    makeFolder(beside);
    expose_folder(beside);
    EXPECT_EQ(chosen(app), fallbackUnder(config));

    expose_folder(fallbackUnder(config));
    EXPECT_EQ(chosen(app), joinPath({temporaryAppFolder(), "Data"}));

    test::removeTree(beside);
    test::removeTree(config);
  }
}

TEST_F(DataDirTest, ATemporaryFallbackOthersMayChangeIsRefusedByName) {
  writeFile(app + "/Data", "not a folder");
  useConfig(std::nullopt);
  for (const auto& expose_folder : {giveAway, openToGroup, openToAll}) {
    for (const std::string& folder : {temporaryAppFolder(), joinPath({temporaryAppFolder(), "Data"})}) {
      makeFolder(temporaryAppFolder());
      makeFolder(joinPath({temporaryAppFolder(), "Data"}));
      expose_folder(folder);
      std::string dataDir;
      const MaybeError error = chooseDataDir(platform, app, &dataDir);
      ASSERT_TRUE(error) << folder;
      EXPECT_EQ(error->text, folder);
      EXPECT_TRUE(dataDir.empty());
      test::removeTree(temporaryAppFolder());
    }
  }
}
#endif

}  // namespace
}  // namespace vorbelune
