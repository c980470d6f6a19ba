// How a browser just started is judged: the rules shared by the POSIX and the
// Windows glue, which do the starting and the watching.
//
// A browser that can't run (Chromium as root without its sandbox, no display, a
// broken $BROWSER) ends within a fraction of a second, with a failing status and
// a line on its error stream saying why. One that runs shows a window and lives
// on; one that hands the address to a browser already running ends at once with
// success. So each is watched for its first seconds, then left alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorbelune {

// How long a browser is watched. Its failures at start come within a second
// even on a slow machine (Chromium's refusals take under 0.1 s); past this a
// browser still running counts as started, as one that shows nothing for longer
// is being slow, not failing. Three seconds are also what the player waits, at
// most, for the line that says how the game was opened.
inline constexpr std::chrono::milliseconds browserWatch{3000};

// What the launcher keeps of a browser's error stream while it watches it.
inline constexpr std::size_t errorOutputLimit = 8192;

struct StartOutcome {
  enum class Kind {
    notFound,    // no such program: `error` says so
    notStarted,  // the system refused to start it: `error` says why
    failed,      // it ended within the watch with a failing `status` or by `signal`
    started,     // still running after the watch, or ended with success
  };
  Kind kind = Kind::started;
  std::string error;
  std::uint32_t status = 0;
  int signal = 0;
  // What it wrote to its error stream during the watch, at most errorOutputLimit bytes.
  std::string errorOutput;
};

// The outcome of a browser that ended within the watch with `status`, or by
// `signal` when that is not 0, having written `errorOutput`.
StartOutcome endedWithin(std::uint32_t status, int signal, std::string errorOutput);

// The line of a browser's error output that says why it ended: Chromium's first
// message marked ERROR or FATAL, without its log prefix, leaving out its
// complaints about a missing D-Bus (made on every system without one, and never
// why it ends); else the first line that isn't blank; at most 300 bytes.
std::string tellingLine(std::string_view errorOutput);

// Tries `count` ways of opening the game in order until one starts: `start(i)`
// tries the i-th, and `failed(i, outcome)` hears of each that did not start, as
// it happens. Gives the index of the one that started, or nothing.
std::optional<std::size_t> firstThatStarts(std::size_t count, const std::function<StartOutcome(std::size_t)>& start,
                                           const std::function<void(std::size_t, const StartOutcome&)>& failed);

}  // namespace vorbelune
