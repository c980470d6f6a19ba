// The launcher's life, from the executable's folder to the end of serving.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "server/launcher/port.h"

namespace vorbelune {

class Platform;

// What the launcher asks of its host: open the game's URL in a browser, or report
// a start-up failure ("missing:<path>" or "listen:<error>") and end the process.
using Action = std::function<void(const std::string&)>;

// Whose game the URL opens: this launcher's own, or, on a second start, the one
// of the launcher of this build that already runs (this one then ends).
enum class Opening { own, handOver };
using OpenAction = std::function<void(const std::string& url, Opening opening)>;

// What tests may change about a run; a real launcher uses the defaults.
struct RunOptions {
  std::int64_t fixedPort = vorbelune::fixedPort();
  // How often the idle watchdog looks, and how much silence ends the launcher.
  std::chrono::nanoseconds idlePeriod = std::chrono::seconds(10);
  std::chrono::nanoseconds idleLimit = std::chrono::seconds(180);
};

// Serves the game in `appDir` until the page quits or falls silent, or hands the
// game over to a launcher of this build that already runs. Returns when serving
// has ended; the caller then ends the process at once.
void run(const std::string& appDir, const OpenAction& open, const Action& fail);

// The same on a given platform and with given options, for tests.
void run(Platform& platform, const std::string& appDir, const OpenAction& open, const Action& fail,
         const RunOptions& options);

}  // namespace vorbelune
