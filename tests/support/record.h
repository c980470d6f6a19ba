// A launcher record for tests of the routes and the store: only what they read is set.
#pragma once

#include <string>

#include "server/api/server.h"

namespace vorbelune::test {

inline server recordFor(Platform& platform, std::string dataDir, std::string token = "") {
  return server{.platform = platform,
                .appDir = {},
                .dataDir = std::move(dataDir),
                .token = std::move(token),
                .port = 0,
                .closeServer = nullptr,
                .mu = {},
                .last = {0}};
}

}  // namespace vorbelune::test
