// How the POSIX launcher picks a browser, starts it and watches its first moments.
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
using namespace std::chrono_literals;
using Kind = StartOutcome::Kind;
const std::string kUrl = "http://127.0.0.1:47322/";

std::vector<std::vector<std::string>> argumentsOf(const std::vector<BrowserCommand>& commands) {
  std::vector<std::vector<std::string>> arguments;
  for (const BrowserCommand& command : commands) arguments.push_back(command.arguments);
  return arguments;
}

TEST(BrowserCommandsTest, BrowserVariableFirstThenAnAppWindowThenTheDesktopOpener) {
  const auto commands = browserCommands("my-browser --new-window %s::lynx", kUrl, "/p");
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[0], (BrowserCommand{{"my-browser", "--new-window", kUrl}, BrowserSource::browserVariable}));
  EXPECT_EQ(commands[1], (BrowserCommand{{"lynx", kUrl}, BrowserSource::browserVariable}));
  EXPECT_EQ(commands[2], (BrowserCommand{{"microsoft-edge", "--app=" + kUrl, "--start-fullscreen", "--no-first-run",
                                          "--no-default-browser-check", "--user-data-dir=/p"},
                                         BrowserSource::appWindow}));
  EXPECT_EQ(commands[3].arguments[0], "google-chrome");
  EXPECT_EQ(commands[4].arguments[0], "chromium");
  EXPECT_EQ(commands[5], (BrowserCommand{{"xdg-open", kUrl}, BrowserSource::desktopOpener}));

  EXPECT_EQ(argumentsOf(browserCommands("firefox", kUrl, "")).front(), (std::vector<std::string>{"firefox", kUrl}));
  for (const std::optional<std::string>& unset : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const auto defaults = browserCommands(unset, kUrl, "");
    ASSERT_EQ(defaults.size(), 4u) << "an empty BROWSER counts as unset";
    EXPECT_EQ(defaults[0].arguments.size(), 5u) << "no profile, no switch";
  }
}

// A stand-in browser: a shell script in a scratch folder.
class StartWatchedTest : public ::testing::Test {
 protected:
  testing::LauncherRun scratch{false};  // for its temp folder

  std::string script(const std::string& name, const std::string& body) {
    const fs::path path = scratch.dir() / name;
    testing::writeFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  bool appears(const fs::path& file, std::chrono::milliseconds wait = 5s) {
    for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
      if (fs::exists(file)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(StartWatchedTest, TheBrowserGetsNothingOfOursButAnErrorStreamOfItsOwn) {
  const fs::path log = scratch.dir() / "child";
  const std::string browser =
      script("child.sh", "{ echo \"$@\"; ls -l /proc/$$/fd | sed 1d | awk '{print $(NF-2), $NF}'; } > " + log.string() +
                             ".tmp; mv " + log.string() + ".tmp " + log.string() + "\n");
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);  // must not reach the child

  EXPECT_EQ(startWatched({browser, "--a", kUrl}, 2s).kind, Kind::started);
  ASSERT_TRUE(appears(log));
  const std::string seen = testing::readFile(log);
  ::close(socket);
  EXPECT_TRUE(seen.starts_with("--a " + kUrl + "\n")) << seen;
  // Its input is /dev/null, its error stream a pipe to its watcher.
  EXPECT_NE(seen.find("\n0 /dev/null\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\n2 pipe:"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("socket:"), std::string::npos) << seen;
}

// What each kind of browser start comes to, and how long the watch takes.
TEST_F(StartWatchedTest, EachStartIsJudgedByHowItsFirstMomentsWent) {
  const fs::path not_a_program = scratch.dir() / "notes.txt";
  testing::writeFile(not_a_program, "plain text");
  fs::permissions(not_a_program, fs::perms::owner_all);
  const struct {
    std::string name;
    std::string program;
    Kind kind;
    std::uint32_t status;
    int signal;
    std::string error;        // why it did not start
    std::string errorOutput;  // what it said before it ended
    bool waitsTheWholeWatch;
  } cases[] = {
      {"not installed", "no-such-browser-anywhere", Kind::notFound, 0, 0,
       "exec: \"no-such-browser-anywhere\": executable file not found in $PATH", "", false},
      {"not a program", not_a_program.string(), Kind::notStarted, 0, 0,
       "fork/exec " + not_a_program.string() + ": Exec format error", "", false},
      {"fails at once", script("fails.sh", "echo 'no such profile' >&2\necho second line >&2\nexit 3\n"), Kind::failed,
       3, 0, "", "no such profile\nsecond line\n", false},
      {"killed at once", script("killed.sh", "echo dying >&2\nkill -ABRT $$\n"), Kind::failed, 0, 6, "", "dying\n",
       false},
      {"hands over and ends", script("hands.sh", "echo 'Opening in existing browser session.' >&2\nexit 0\n"),
       Kind::started, 0, 0, "", "", false},
      {"hangs", script("hangs.sh", "echo starting >&2\nexec /bin/sleep 30\n"), Kind::started, 0, 0, "", "", true},
  };
  constexpr auto watch = 1500ms;
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const StartOutcome outcome = startWatched({c.program, kUrl}, watch);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.signal, c.signal) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_EQ(outcome.errorOutput, c.errorOutput) << c.name;
    if (c.waitsTheWholeWatch) {
      EXPECT_GE(took, watch) << c.name;
    } else {
      EXPECT_LT(took, watch) << c.name << ": an ending must end the watch";
    }
  }
}

// A browser that runs on keeps writing to its error stream long after the watch:
// it must neither block on a full pipe nor find the pipe broken.
TEST_F(StartWatchedTest, WhatTheBrowserWritesAfterTheWatchIsDrained) {
  const fs::path done = scratch.dir() / "done";
  const std::string chatty =
      script("chatty.sh",
             "/bin/sleep 0.5\ni=0\nwhile [ $i -lt 4000 ]; do echo 'a warning of some sixty-four bytes, said "
             "again and again and again' >&2; i=$((i+1)); done\ntouch " +
                 done.string() + "\n");
  const StartOutcome outcome = startWatched({chatty}, 200ms);
  EXPECT_EQ(outcome.kind, Kind::started);
  EXPECT_TRUE(appears(done, 10s)) << "the browser blocked, or died, writing 256 KB to its error stream";
}

TEST_F(StartWatchedTest, OnlyTheFirstBytesOfItsErrorOutputAreKept) {
  const std::string loud = script("loud.sh", "head -c 100000 /dev/zero | tr '\\0' x >&2\nexit 1\n");
  const StartOutcome outcome = startWatched({loud}, 3s);
  EXPECT_EQ(outcome.kind, Kind::failed);
  EXPECT_EQ(outcome.errorOutput, std::string(errorOutputLimit, 'x'));
}

}  // namespace
}  // namespace vorbelune
