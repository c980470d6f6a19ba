#include "server/api/server.h"

#include "server/storage/store.h"

namespace vorbelune {

MaybeError server::store(std::string_view document) {
  const std::lock_guard<std::mutex> hold(mu);
  return storeDocument(platform, dataDir, document);
}

std::string server::url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace vorbelune
