// How a browser's first moments are judged, and which line of what it said is
// shown: the rules both glues share.
#include <gtest/gtest.h>

#include "launch/browser_watch.h"

namespace vorbelune {
namespace {

using Kind = StartOutcome::Kind;

TEST(TellingLineTest, ChromiumsErrorWithoutItsPrefixElseTheFirstLine) {
  const std::pair<std::string, std::string> cases[] = {
      // Chromium as root, behind a shell warning of Debian's wrapper script.
      {"/usr/bin/chromium: 9: [: 25270341632: unexpected operator\n"
       "[17465:17465:0102/163014.342497:ERROR:content/browser/zygote_host/zygote_host_impl_linux.cc:103] Running as "
       "root without --no-sandbox is not supported. See https://crbug.com/638180.\n",
       "Running as root without --no-sandbox is not supported. See https://crbug.com/638180."},
      // No display, after the D-Bus complaints of either log format.
      {"[1:2:0102/1.1:ERROR:dbus/bus.cc:405] Failed to connect to the bus: no socket\n"
       "[1:2:0102/1.1:ERROR:bus.cc(393)] Failed to connect to the bus: Could not parse server address\n"
       "[1:1:0102/1.2:WARNING:sandbox_linux.cc(400)] InitializeSandbox() called with multiple threads\n"
       "[1:1:0102/1.3:ERROR:ozone_platform_x11.cc(240)] Missing X server or $DISPLAY\n"
       "[1:1:0102/1.3:ERROR:env.cc(255)] The platform failed to initialize.  Exiting.\n",
       "Missing X server or $DISPLAY"},
      {"[1:1:0102/1.3:FATAL:gpu_init.cc(1)] GPU process isn't usable. Goodbye.\n",
       "GPU process isn't usable. Goodbye."},
      // Any other program: its first line that says something.
      {"\n   \nsh: 1: firefx: not found\r\nmore\n", "sh: 1: firefx: not found"},
      {"Error: no DISPLAY environment variable specified", "Error: no DISPLAY environment variable specified"},
      {"[not a log line] but a line\n", "[not a log line] but a line"},
      {"", ""},
      {"\n\n", ""},
      // Long lines are cut, never inside a character.
      {std::string(299, 'a') + "é and more", std::string(299, 'a') + "…"},
      {std::string(400, 'b'), std::string(300, 'b') + "…"},
  };
  for (const auto& [output, line] : cases) EXPECT_EQ(tellingLine(output), line) << output;
}

TEST(EndedWithinTest, OnlyAFailingEndIsAFailure) {
  const StartOutcome handed_on = endedWithin(0, 0, "Opening in existing browser session.\n");
  EXPECT_EQ(handed_on.kind, Kind::started);
  EXPECT_EQ(handed_on.errorOutput, "");

  const StartOutcome failed = endedWithin(1, 0, "no\n");
  EXPECT_EQ(failed.kind, Kind::failed);
  EXPECT_EQ(failed.status, 1u);
  EXPECT_EQ(failed.errorOutput, "no\n");

  const StartOutcome killed = endedWithin(0, 11, "");
  EXPECT_EQ(killed.kind, Kind::failed);
  EXPECT_EQ(killed.signal, 11);
}

TEST(FirstThatStartsTest, TriesInOrderUntilOneStartsAndTellsEachFailure) {
  const auto outcome = [](Kind kind) {
    StartOutcome made;
    made.kind = kind;
    return made;
  };
  const struct {
    std::vector<Kind> outcomes;
    std::optional<std::size_t> started;
    std::vector<std::size_t> told;
    std::size_t tried;
  } cases[] = {
      {{Kind::started, Kind::started}, 0, {}, 1},
      {{Kind::notFound, Kind::failed, Kind::started, Kind::failed}, 2, {0, 1}, 3},
      {{Kind::notStarted, Kind::failed}, std::nullopt, {0, 1}, 2},
      {{}, std::nullopt, {}, 0},
  };
  for (const auto& c : cases) {
    std::size_t tried = 0;
    std::vector<std::size_t> told;
    const auto started = firstThatStarts(
        c.outcomes.size(),
        [&](std::size_t index) {
          ++tried;
          return outcome(c.outcomes[index]);
        },
        [&](std::size_t index, const StartOutcome& failed) {
          EXPECT_EQ(failed.kind, c.outcomes[index]);
          told.push_back(index);
        });
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(tried, c.tried);
  }
}

}  // namespace
}  // namespace vorbelune
