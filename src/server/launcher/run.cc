#include "server/launcher/run.h"

#include <atomic>
#include <memory>
#include <thread>

#include "platform/platform.h"
#include "server/api/server.h"
#include "server/http/http_server.h"
#include "server/launcher/idle_watchdog.h"
#include "server/launcher/instance_probe.h"
#include "server/launcher/token.h"
#include "server/settings.h"
#include "server/storage/data_dir.h"

namespace vorbelune {
namespace {

std::string gameUrl(std::int64_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace

RunEnd run(const std::string& appDir, const OpenAction& open, const FailAction& fail) {
  return run(systemPlatform(), appDir, open, fail, RunOptions{});
}

RunEnd run(Platform& platform, const std::string& appDir, const OpenAction& open, const FailAction& fail,
           const RunOptions& options) {
  const std::string page_path = joinPath({appDir, settings::pageFile});
  PathKind page_kind;
  if (MaybeError missing = platform.pathKind(page_path, &page_kind)) {
    fail({StartFailure::Kind::missingPage, page_path});
    return RunEnd::notStarted;
  }

  std::unique_ptr<Listener> listener;
  if (MaybeError taken = Listener::open(options.fixedPort, &listener)) {
    if (options.fixedPort != 0 && existingInstance(platform, options.fixedPort)) {
      open(gameUrl(options.fixedPort), Opening::handOver);
      return RunEnd::handedOver;
    }
    if (const MaybeError error = Listener::open(0, &listener)) {
      fail({StartFailure::Kind::noPort, error->text});
      return RunEnd::notStarted;
    }
  }

  std::string data_dir;
  if (const MaybeError error = chooseDataDir(platform, appDir, &data_dir)) {
    fail({StartFailure::Kind::unsafeDataDir, error->text});
    return RunEnd::notStarted;
  }
  std::string token;
  if (const MaybeError error = newToken(platform, &token)) {
    fail({StartFailure::Kind::noRandomness, ""});
    return RunEnd::notStarted;
  }
  // The record and the HTTP server outlive serving on purpose: a connection
  // thread may still be inside a route, and a quit task holds the save lock and
  // may still be closing the server, until the process ends.
  auto* record =
      new server{.platform = platform, .appDir = appDir, .dataDir = data_dir, .token = token, .port = listener->port()};
  record->markActivity();
  auto* http = new HttpServer(std::move(listener), record->handler());
  // Who closed the server first says why serving ended. Shared with the quit
  // task, which may still call it after this function has returned.
  const auto end = std::make_shared<std::atomic<RunEnd>>(RunEnd::stopped);
  const auto closeFor = [http, end](RunEnd why) {
    RunEnd first = RunEnd::stopped;
    end->compare_exchange_strong(first, why);
    http->close();
  };
  record->closeServer = [closeFor] { closeFor(RunEnd::quit); };

  {
    IdleWatchdog watchdog(
        *record, [closeFor] { closeFor(RunEnd::silent); }, options.idlePeriod, options.idleLimit);
    std::thread([open, url = record->url()] { open(url, Opening::own); }).detach();
    http->serve();
  }
  return end->load();
}

}  // namespace vorbelune
