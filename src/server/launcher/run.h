// The launcher's life, from the executable's folder to the end of serving.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "server/launcher/port.h"
#include "server/launcher/start_failure.h"

namespace vorbelune {

class Platform;

// What the launcher asks of its host when it can't start: report the failure
// and end the process with the failure's exit status.
using FailAction = std::function<void(const StartFailure&)>;

// Whose game the URL opens: this launcher's own, or, on a second start, the one
// of the launcher of this build that already runs (this one then ends).
enum class Opening { own, handOver };
using OpenAction = std::function<void(const std::string& url, Opening opening)>;

// Why serving ended, or why it never began.
enum class RunEnd {
  quit,        // the game asked the launcher to quit
  silent,      // the game had not called for the idle limit
  stopped,     // serving stopped by itself
  handedOver,  // a launcher of this build already ran, and has the game
  notStarted,  // a start-up failure was reported
};

// What tests may change about a run; a real launcher uses the defaults.
struct RunOptions {
  std::int64_t fixedPort = vorbelune::fixedPort();
  // How often the idle watchdog looks, and how much silence ends the launcher.
  std::chrono::nanoseconds idlePeriod = std::chrono::seconds(10);
  std::chrono::nanoseconds idleLimit = std::chrono::seconds(180);
};

// Serves the game in `appDir` until the page quits or falls silent, or hands the
// game over to a launcher of this build that already runs. Returns when serving
// has ended, with why; the caller then ends the process at once.
RunEnd run(const std::string& appDir, const OpenAction& open, const FailAction& fail);

// The same on a given platform and with given options, for tests.
RunEnd run(Platform& platform, const std::string& appDir, const OpenAction& open, const FailAction& fail,
           const RunOptions& options);

}  // namespace vorbelune
