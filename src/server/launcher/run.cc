#include "server/launcher/run.h"

#include <thread>

#include "platform/platform.h"
#include "server/api/server.h"
#include "server/http/http_server.h"
#include "server/launcher/idle_watchdog.h"
#include "server/launcher/instance_probe.h"
#include "server/settings.h"
#include "server/storage/data_dir.h"

namespace vorbelune {
namespace {

std::string gameUrl(std::int64_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace

void run(const std::string& appDir, const OpenAction& open, const Action& fail) {
  run(systemPlatform(), appDir, open, fail, RunOptions{});
}

void run(Platform& platform, const std::string& appDir, const OpenAction& open, const Action& fail,
         const RunOptions& options) {
  const std::string page_path = joinPath({appDir, settings::pageFile});
  PathKind page_kind;
  if (MaybeError missing = platform.pathKind(page_path, &page_kind)) {
    fail("missing:" + page_path);
    return;
  }

  std::unique_ptr<Listener> listener;
  if (MaybeError taken = Listener::open(options.fixedPort, &listener)) {
    if (options.fixedPort != 0 && existingInstance(platform, options.fixedPort)) {
      open(gameUrl(options.fixedPort), Opening::handOver);
      return;
    }
    if (const MaybeError error = Listener::open(0, &listener)) {
      fail("listen:" + error->text);
      return;
    }
  }

  std::string data_dir;
  if (const MaybeError error = chooseDataDir(platform, appDir, &data_dir)) {
    fail("unsafe:" + error->text);
    return;
  }
  const std::string token = newToken(platform);
  // The record and the HTTP server outlive serving on purpose: a connection
  // thread may still be inside a route, and a quit task holds the save lock and
  // may still be closing the server, until the process ends.
  auto* record = new server{.platform = platform, .appDir = appDir, .dataDir = data_dir, .token = token,
                            .port = listener->port()};
  record->markActivity();
  auto* http = new HttpServer(std::move(listener), record->handler());
  record->closeServer = [http] { http->close(); };

  IdleWatchdog watchdog(*record, record->closeServer, options.idlePeriod, options.idleLimit);
  std::thread([open, url = record->url()] { open(url, Opening::own); }).detach();
  http->serve();
}

}  // namespace vorbelune
