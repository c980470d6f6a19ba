// run() in this process when it can't start: the fail action gets the failure's
// kind and detail, nothing is opened, and run() says it never served.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "server/launcher/run.h"
#include "support/faulty_platform.h"
#include "support/launcher.h"

namespace vorbelune {
namespace {

namespace fs = std::filesystem;

// What one run() did, as its callbacks and its result tell it.
struct Seen {
  std::optional<StartFailure> failure;
  bool opened = false;
  // Starts as a value these tests don't expect, so notStarted can only have come from run().
  RunEnd end = RunEnd::quit;
};

// Both callbacks write into the local seen by reference, which holds because they are used while
// run() is still on the stack.
Seen runIn(Platform& platform, const std::string& appDir) {
  Seen seen;
  RunOptions options;
  options.fixedPort = 0;
  seen.end = run(
      platform, appDir, [&](const std::string&, Opening) { seen.opened = true; },
      [&](const StartFailure& failure) { seen.failure = failure; }, options);
  return seen;
}

TEST(RunFailureTest, AMissingPageIsReportedWithItsPath) {
  testing::LauncherRun files(/*withPage=*/false);
  const Seen seen = runIn(systemPlatform(), files.dir().string());
  ASSERT_TRUE(seen.failure);
  EXPECT_EQ(seen.failure->kind, StartFailure::Kind::missingPage);
  EXPECT_EQ(seen.failure->detail, (files.dir() / "Vorbelune.html").string());
  EXPECT_FALSE(seen.opened);
  EXPECT_EQ(seen.end, RunEnd::notStarted);
  // The page is missed before a data folder is made, so a failed start leaves no Data behind.
  EXPECT_FALSE(fs::exists(files.dir() / "Data"));
}

TEST(RunFailureTest, NoSecureRandomnessMeansNoTokenAndNothingServed) {
  testing::LauncherRun files;
  test::FaultyPlatform platform;
  platform.randomFails = true;
  const Seen seen = runIn(platform, files.dir().string());
  ASSERT_TRUE(seen.failure);
  EXPECT_EQ(seen.failure->kind, StartFailure::Kind::noRandomness);
  // The failure was asserted above, so reading through the optional is sound here.
  EXPECT_EQ(exitStatus(*seen.failure), 2);
  EXPECT_FALSE(seen.opened);
  EXPECT_EQ(seen.end, RunEnd::notStarted);
}

}  // namespace
}  // namespace vorbelune
