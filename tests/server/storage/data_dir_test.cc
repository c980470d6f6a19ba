#include "server/storage/data_dir.h"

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
    for (const char* name : {"XDG_CONFIG_HOME", "AppData"}) variables.emplace_back(std::make_unique<ScopedVariable>(name, folder));
    variables.emplace_back(std::make_unique<ScopedVariable>("HOME", std::nullopt));
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) variables.emplace_back(std::make_unique<ScopedVariable>(name, temporary));
  }

  std::string fallbackUnder(const std::string& folder) const {
    return joinPath({folder, settings::appName, "Data"});
  }

 private:
  std::vector<std::unique_ptr<ScopedVariable>> variables;
};

TEST_F(DataDirTest, AWritableDataFolderBesideTheProgramIsChosenAsItIs) {
  makeFolder(app + "/Data");
  writeFile(app + "/Data/vorbelune.json", "{}");
  EXPECT_EQ(chooseDataDir(platform, app), joinPath({app, "Data"}));
  EXPECT_EQ(entries(joinPath({app, "Data"})), std::vector<std::string>{"vorbelune.json"});  // no probe left
  EXPECT_FALSE(exists(config));
}

TEST_F(DataDirTest, AMissingDataFolderIsCreated) {
  EXPECT_EQ(chooseDataDir(platform, app), joinPath({app, "Data"}));
  EXPECT_TRUE(entries(joinPath({app, "Data"})).empty());
  EXPECT_FALSE(exists(config));
}

// Tests run as root, which writes into read-only folders anyway; a file standing
// where a folder must be made is what the system refuses to anyone.
TEST_F(DataDirTest, AnUnusableDataFolderFallsBackToTheConfigFolder) {
  writeFile(app + "/Data", "not a folder");
  writeFile(root / "file", "not a folder");
  for (const std::string& appDir : {app, root / "file/app"}) {
    const std::string chosen = chooseDataDir(platform, appDir);
    EXPECT_EQ(chosen, fallbackUnder(config)) << appDir;
    EXPECT_TRUE(exists(chosen));
    EXPECT_TRUE(entries(chosen).empty());
  }
}

TEST_F(DataDirTest, WithoutAConfigFolderTheTemporaryFolderServes) {
  writeFile(app + "/Data", "not a folder");
  for (const std::optional<std::string>& nothing : {std::optional<std::string>(), std::optional<std::string>("")}) {
    useConfig(nothing);
    const std::string chosen = chooseDataDir(platform, app);
    EXPECT_EQ(chosen, fallbackUnder(temporary));
    EXPECT_TRUE(exists(chosen));
  }
}

TEST_F(DataDirTest, AFallbackThatCantBeCreatedIsReturnedAllTheSame) {
  writeFile(app + "/Data", "not a folder");
  writeFile(config, "not a folder");
  EXPECT_EQ(chooseDataDir(platform, app), fallbackUnder(config));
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

}  // namespace
}  // namespace vorbelune
