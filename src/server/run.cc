#include "server/run.h"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "server/data_dir.h"
#include "server/http_server.h"
#include "server/instance_probe.h"
#include "server/server.h"
#include "server/settings.h"

namespace vorbelune {
namespace {

// Ends the launcher once the page has been silent for longer than the limit.
// Stops early when serving ends for another reason.
class IdleWatchdog {
 public:
  IdleWatchdog(server& record, HttpServer& http, const RunOptions& options)
      : thread_([this, &record, &http, options] { watch(record, http, options); }) {}

  ~IdleWatchdog() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  void watch(server& record, HttpServer& http, const RunOptions& options) {
    std::unique_lock lock(mu_);
    for (;;) {
      if (wake_.wait_for(lock, options.idlePeriod, [this] { return stopped_; })) return;
      // Wall-clock time, as the page's activity is stamped: setting the clock
      // forward ends the launcher sooner, setting it back postpones the end.
      const std::int64_t silent = record.platform.nowNanos() - record.last.load();
      if (silent > options.idleLimit.count()) {
        http.close();
        return;
      }
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

std::string gameUrl(std::int64_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace

std::int64_t readPort(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return 0;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::int64_t fixedPort() {
  static const std::int64_t port = readPort(settings::defaultPort);
  return port;
}

void run(const std::string& appDir, const Action& open, const Action& fail) {
  run(systemPlatform(), appDir, open, fail, RunOptions{});
}

void run(Platform& platform, const std::string& appDir, const Action& open, const Action& fail,
         const RunOptions& options) {
  const std::string page_path = joinPath({appDir, settings::pageFile});
  PathKind page_kind;
  if (platform.pathKind(page_path, &page_kind)) {
    fail("missing:" + page_path);
    return;
  }

  std::unique_ptr<Listener> listener;
  if (Listener::open(options.fixedPort, &listener)) {
    if (options.fixedPort != 0 && existingInstance(options.fixedPort)) {
      open(gameUrl(options.fixedPort));
      return;
    }
    if (const MaybeError error = Listener::open(0, &listener)) {
      fail("listen:" + error->text);
      return;
    }
  }

  const std::string data_dir = chooseDataDir(platform, appDir);
  const std::string token = newToken(platform);
  // The record and the HTTP server outlive serving on purpose: a connection
  // thread may still be inside a route, and a quit task holds the save lock and
  // may still be closing the server, until the process ends.
  auto* record = new server{.platform = platform, .appDir = appDir, .dataDir = data_dir, .token = token,
                            .port = listener->port()};
  record->markActivity();
  auto* http = new HttpServer(std::move(listener), record->handler(), record->blockingTest());
  record->srv = http;

  IdleWatchdog watchdog(*record, *http, options);
  std::thread([open, url = record->url()] { open(url); }).detach();
  http->serve();
}

}  // namespace vorbelune
