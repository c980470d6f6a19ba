// The real program with browsers that fail: each is told of on the terminal with
// what it said, and the next way of opening the game is tried; when none works,
// the launcher says where the game is and serves on. The browsers are stand-in
// scripts, found on a PATH that holds nothing else.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "support/http_client.h"
#include "support/launcher.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::LauncherRun;
namespace fs = std::filesystem;

// The last test writes the port again as a bare 47322 in its requests, so a change here has to be
// made there too.
const std::string kUrl = "http://127.0.0.1:47322/";

// What Chromium prints when it refuses to run as root without its sandbox, after
// a shell warning from Debian's wrapper script.
const std::string refusesAsRoot =
    "case \" $* \" in *' --no-sandbox '*) exec /bin/sleep 5 ;; esac\n"
    "echo '/usr/bin/chromium: 9: [: 25270341632: unexpected operator' >&2\n"
    "echo '[17465:17465:0102/163014.342497:ERROR:content/browser/zygote_host/zygote_host_impl_linux.cc:103] Running "
    "as root without --no-sandbox is not supported. See https://crbug.com/638180.' >&2\n"
    "exit 1\n";

// What Chromium prints without a display, after its complaints about D-Bus.
const std::string needsADisplay =
    "[ -n \"$DISPLAY\" ] && exec /bin/sleep 5\n"
    "echo '[17790:17820:0102/163022.084311:ERROR:dbus/bus.cc:405] Failed to connect to the bus: Failed to connect to "
    "socket /run/dbus/system_bus_socket: No such file or directory' >&2\n"
    "echo '[17790:17790:0102/163022.089348:ERROR:ui/ozone/platform/x11/ozone_platform_x11.cc:257] Missing X server or "
    "$DISPLAY' >&2\n"
    "echo '[17790:17790:0102/163022.089367:ERROR:ui/aura/env.cc:253] The platform failed to initialize.  Exiting.' "
    ">&2\n"
    "exit 1\n";

const std::string hangs = "exec /bin/sleep 5\n";
// Ending at once is no failure when the status is 0: xdg-open passes the address on and is done.
const std::string handsOn = "exit 0\n";

// Looks up the effective user, the same id the root check below uses; an id without a passwd entry
// gives an empty name.
std::string account() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

// The lines after which nothing worked.
std::string noBrowser(const std::string& notFound) {
  // The root line is expected only when the tests themselves run as root, so the text follows
  // whoever runs them. The parentheses around the choice are needed, as + binds tighter than ?:.
  return "No browser could open the game; not found: " + notFound + ".\nOpen " + kUrl +
         " in a browser of this account (" + account() + ").\n" +
         (::geteuid() == 0 ? "Browsers refuse to run as root: quit, and start Vorbelune as your own user.\n" : "") +
         "Vorbelune serves it until you quit the game, and ends after three minutes without it.\n";
}

const std::string quitLine =
    "Quit from the game (its Quit button) to end Vorbelune; it also ends after three minutes without the game.\n";

struct Case {
  std::string name;
  // Order matters for the first entry only: it is the one $BROWSER names when browserVariable is
  // set.
  std::vector<std::pair<std::string, std::string>> browsers;  // name on PATH, script body
  bool browserVariable;  // the first browser is named by $BROWSER, by its full path
  // Names in the order they were started; one that is on PATH but missing here must not have been
  // run.
  std::vector<std::string> tried;
  std::string errors;  // "<bin>" stands for the stand-ins' folder
  std::string shown;   // on the terminal's standard output once it is open
};

TEST(BrowserFailureTest, EachFailureIsToldAndTheNextWayTried) {
  const Case cases[] = {
      {"a $BROWSER that exits 1 at once",
       {{"my-browser", "echo 'my-browser: cannot open display: :9' >&2\nexit 1\n"}, {"chromium", hangs}},
       true,
       {"my-browser", "chromium"},
       "<bin>/my-browser ended at once with status 1: my-browser: cannot open display: :9\n",
       "Vorbelune is at " + kUrl + ": chromium started on it, as an app window.\n" + quitLine},
      {"a $BROWSER that hangs counts as started",
       {{"my-browser", "echo 'still loading' >&2\n" + hangs}, {"chromium", hangs}},
       true,
       {"my-browser"},
       "",
       "Vorbelune is at " + kUrl + ": <bin>/my-browser, from $BROWSER, started on it.\n" + quitLine},
      {"no display",
       {{"chromium", needsADisplay}, {"xdg-open", handsOn}},
       false,
       {"chromium", "xdg-open"},
       "chromium ended at once with status 1: Missing X server or $DISPLAY\n",
       "Vorbelune is at " + kUrl + ": handed to xdg-open.\n" + quitLine},
      {"Chromium refusing to run as root",
       {{"google-chrome", refusesAsRoot}, {"chromium", refusesAsRoot}, {"xdg-open", handsOn}},
       false,
       {"google-chrome", "chromium", "xdg-open"},
       "google-chrome ended at once with status 1: Running as root without --no-sandbox is not supported. See "
       "https://crbug.com/638180.\n"
       "chromium ended at once with status 1: Running as root without --no-sandbox is not supported. See "
       "https://crbug.com/638180.\n",
       "Vorbelune is at " + kUrl + ": handed to xdg-open.\n" + quitLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherRun run;
    const fs::path bin = run.dir() / "bin";
    fs::create_directory(bin);
    for (const auto& [name, body] : c.browsers) {
      // The line that records the name and arguments comes before the body, since a body may exec
      // or exit and nothing after it would run. Appending keeps the order of the attempts across
      // scripts.
      testing::writeFile(bin / name,
                         "#!/bin/sh\necho \"" + name + " $*\" >> " + (run.dir() / "tried").string() + "\n" + body);
      fs::permissions(bin / name, fs::perms::owner_all);
    }
    run.setEnvironment("PATH", bin.string());
    // The explicit std::optional gives both arms of the choice a common type; a plain string and
    // nullopt have none.
    run.setEnvironment("BROWSER",
                       c.browserVariable ? std::optional((bin / c.browsers[0].first).string()) : std::nullopt);
    // An inherited display would make needsADisplay sleep instead of fail: chromium would count as
    // started and xdg-open would never be tried.
    run.setEnvironment("DISPLAY", std::nullopt);
    run.setEnvironment("WAYLAND_DISPLAY", std::nullopt);
    run.startOnTerminal();

    // Both lines of the success text are asked for before the errors are read, because the
    // failures come before the browser that worked and are then already written.
    const std::string shown = run.standardOutput(2, 10s);
    const std::string folder = bin.string();
    // The $ of $BROWSER stays as it is, being in the searched text; only in the replacement would
    // it have a meaning.
    EXPECT_EQ(shown, std::regex_replace(c.shown, std::regex("<bin>"), folder));
    EXPECT_EQ(run.standardError(), std::regex_replace(c.errors, std::regex("<bin>"), folder));

    std::vector<std::string> tried;
    std::istringstream lines(testing::readFile(run.dir() / "tried"));
    for (std::string line; std::getline(lines, line);) {
      // The script puts a space after its name even without arguments, so "chromium a b" and
      // "chromium " both give "chromium".
      tried.push_back(line.substr(0, line.find(' ')));
      EXPECT_EQ(line.find("--no-sandbox"), std::string::npos) << "the sandbox is the browser's to keep: " << line;
    }
    // Compares order as well as names. In the hanging case chromium is on PATH too, so its absence
    // shows that a started browser ends the search.
    EXPECT_EQ(tried, c.tried);
  }
}

TEST(BrowserFailureTest, WhenNothingWorksTheLauncherSaysWhereTheGameIsAndServesOn) {
  LauncherRun run;
  const fs::path bin = run.dir() / "bin";
  fs::create_directory(bin);
  testing::writeFile(bin / "chromium", "#!/bin/sh\n" + refusesAsRoot);
  // The shell expands $1 despite the single quotes, which are plain characters inside the double
  // ones. The expected error thus also checks that xdg-open gets the address as its first
  // argument.
  testing::writeFile(bin / "xdg-open",
                     "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  for (const char* name : {"chromium", "xdg-open"}) fs::permissions(bin / name, fs::perms::owner_all);
  run.setEnvironment("PATH", bin.string());
  run.setEnvironment("BROWSER", std::nullopt);
  run.startOnTerminal();

  const std::string expected =
      "chromium ended at once with status 1: Running as root without --no-sandbox is not supported. See "
      "https://crbug.com/638180.\n"
      "xdg-open ended at once with status 3: xdg-open: no method available for opening '" +
      kUrl + "'\n" + noBrowser("microsoft-edge, google-chrome");
  std::string errors;
  // Standard error may arrive in parts, so it is read afresh every 20 ms until it is as long as
  // expected or ten seconds are over. Waiting on length, not equality, lets a wrong text of full
  // length fail at once in the comparison below.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       errors.size() < expected.size() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
    errors = run.standardError();
  }
  EXPECT_EQ(errors, expected);

  // The address it gave works.
  const std::string page = testing::request(47322, "GET", "/").body;
  const std::size_t at = page.find("ZARN_TOKEN=\"");
  // Has to stop the test: npos + 12 would wrap round to 11 and cut a false token out of the page.
  ASSERT_NE(at, std::string::npos);
  // The 12 is the length of ZARN_TOKEN=" with its quote, and the token is the 32 characters after
  // it.
  EXPECT_EQ(testing::request(47322, "POST", "/api/quit", {{"X-Zarn-Token", page.substr(at + 12, 32)}}).body, "bye");
  EXPECT_EQ(run.waitExit(3s), 1) << "no browser started: the status says so";
  EXPECT_EQ(run.standardOutput(1), "Vorbelune ended: the game asked it to quit.\n")
      << "nothing claims a window, and the end is told";
}

}  // namespace
}  // namespace vorbelune
