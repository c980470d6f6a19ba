// How the POSIX launcher picks and starts a browser.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "launch/posix_browsers.h"
#include "main_posix/browser.h"
#include "support/launcher.h"

namespace vorbelune {
namespace {

namespace fs = std::filesystem;
using Commands = std::vector<std::vector<std::string>>;
const std::string kUrl = "http://127.0.0.1:47322/";

TEST(BrowserCommandsTest, BrowserVariableAloneDecidesWhenSet) {
  EXPECT_EQ(browserCommands("firefox", kUrl, "/p"), (Commands{{"firefox", kUrl}}));
  EXPECT_EQ(browserCommands("my-browser --new-window %s:lynx", kUrl, "/p"),
            (Commands{{"my-browser", "--new-window", kUrl}, {"lynx", kUrl}}));
  EXPECT_EQ(browserCommands("::w3m::", kUrl, ""), (Commands{{"w3m", kUrl}}));
}

TEST(BrowserCommandsTest, OtherwiseAnAppWindowThenTheDesktopOpener) {
  const Commands commands = browserCommands(std::nullopt, kUrl, "/home/u/.local/share/Vorbelune/Navigateur");
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0], (std::vector<std::string>{"microsoft-edge", "--app=" + kUrl, "--start-fullscreen",
                                                   "--no-first-run", "--no-default-browser-check",
                                                   "--user-data-dir=/home/u/.local/share/Vorbelune/Navigateur"}));
  EXPECT_EQ(commands[1][0], "google-chrome");
  EXPECT_EQ(commands[2][0], "chromium");
  EXPECT_EQ(commands[3].back(), kUrl);
  EXPECT_EQ(browserCommands("", kUrl, "").size(), 4u) << "an empty BROWSER counts as unset";
  EXPECT_EQ(browserCommands(std::nullopt, kUrl, "")[0].size(), 5u) << "no profile, no switch";
}

TEST(StartFirstTest, StartsTheFirstThatStartsWithNothingOfOursInherited) {
  testing::LauncherRun scratch(false);  // for its temp folder
  const fs::path log = scratch.dir() / "child";
  const fs::path script = scratch.dir() / "child.sh";
  testing::writeFile(script, "#!/bin/sh\n{ echo \"$@\"; ls -l /proc/$$/fd | sed 1d | awk '{print $(NF-2), $NF}'; } > " +
                                 log.string() + ".tmp; mv " + log.string() + ".tmp " + log.string() + "\n");
  fs::permissions(script, fs::perms::owner_all);
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);  // must not reach the child

  EXPECT_EQ(startFirst({{"/nonexistent/browser", kUrl}, {script.string(), "--a", kUrl}}), std::nullopt);
  for (int i = 0; i < 500 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string seen = testing::readFile(log);
  ::close(socket);
  EXPECT_TRUE(seen.starts_with("--a " + kUrl + "\n")) << seen;
  // Its standard streams are /dev/null (the shell keeps spare copies of its own).
  EXPECT_NE(seen.find("\n0 /dev/null\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\n2 /dev/null\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("socket:"), std::string::npos) << seen;
}

TEST(StartFirstTest, ReportsWhyNothingStarted) {
  EXPECT_EQ(startFirst({{"no-such-browser-anywhere", kUrl}}).value().text,
            "exec: \"no-such-browser-anywhere\": executable file not found in $PATH");
  testing::LauncherRun scratch(false);
  const fs::path not_a_program = scratch.dir() / "notes.txt";
  testing::writeFile(not_a_program, "plain text");
  fs::permissions(not_a_program, fs::perms::owner_all);
  const auto error = startFirst({{not_a_program.string(), kUrl}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "fork/exec " + not_a_program.string() + ": Exec format error");
}

}  // namespace
}  // namespace vorbelune
