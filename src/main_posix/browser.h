// Starting a browser on POSIX desktops and watching its first seconds; the
// commands, and how an outcome is judged, come from src/launch.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "launch/browser_watch.h"

namespace vorbelune {

// Starts `command` (its program looked up on PATH) detached from the launcher,
// with /dev/null for its standard input and output and none of the launcher's
// other files or sockets, and watches it for `watch`: see StartOutcome.
//
// Its error stream is a pipe to a small watcher process of its own, which keeps
// the first errorOutputLimit bytes for the outcome and afterwards reads and
// drops the rest for as long as the browser writes any: a browser that outlives
// the launcher never finds its error stream broken (which would end many a
// program at its next warning), nor full.
StartOutcome startWatched(const std::vector<std::string>& command, std::chrono::milliseconds watch);

}  // namespace vorbelune
