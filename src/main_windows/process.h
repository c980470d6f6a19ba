// Starting a browser that lives on by itself, apart from the launcher, and
// watching its first seconds.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "launch/browser_watch.h"

namespace vorbelune {

// Starts `program` with `arguments` (the name it is started under first) and
// watches it for `watch`: see StartOutcome. Its standard streams are the null
// device and it inherits no other handle; the launcher never waits for it past
// the watch.
StartOutcome startWatched(const std::string& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds watch);

}  // namespace vorbelune
