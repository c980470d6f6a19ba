// The one record of a running launcher: what every route needs to answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "server/http/http.h"

namespace vorbelune {

struct server {
  Platform& platform;
  // Set before serving starts and only read afterwards.
  std::string appDir;
  std::string dataDir;
  std::string token;
  std::int64_t port = 0;
  // Ends serving: set by whoever serves this record's handler, and called once
  // by the quit route.
  std::function<void()> closeServer{};
  // Serialises every read and write of the save file. Quitting takes it for good.
  std::mutex mu{};
  // The time of the last activity, wall-clock nanoseconds since 1970.
  std::atomic<std::int64_t> last{0};

  // The game's address: always the IPv4 loopback in digits, never a host name.
  std::string url() const;
  // True when the request names this launcher's own loopback address and port.
  bool okHost(const Request& request) const;
  // The request handler: the host gate, then the router, which plans each
  // request from its header.
  Planner handler();
  // `plan`, trusted when the request carries the token.
  RequestPlan trustedWithToken(RequestPlan plan, const Request& request) const;
  // Replaces the save document on disk with `document`, already checked as JSON,
  // keeping the day's first previous document as a backup.
  MaybeError store(std::string_view document);
  // The save document as the page loads it: the file's bytes, or "{}" when
  // there is none or it is not JSON. Holds `mu` only while reading the file.
  // Nothing when the file is larger than `most` bytes, which is then not
  // read: a page that only wants a small save pays nothing for a large one.
  std::optional<std::string> savedDocument(std::size_t most = std::numeric_limits<std::size_t>::max());
  // Stores the current time into `last`.
  void markActivity();
};

}  // namespace vorbelune
