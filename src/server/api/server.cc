#include "server/api/server.h"

#include "server/storage/json_check.h"
#include "server/storage/store.h"

namespace vorbelune {

MaybeError server::store(std::string_view document) {
  const std::lock_guard<std::mutex> hold(mu);
  return storeDocument(platform, dataDir, document);
}

std::string server::savedDocument() {
  std::string document;
  MaybeError error;
  {
    const std::lock_guard<std::mutex> hold(mu);
    error = platform.readFile(saveFilePath(dataDir), &document);
  }
  // A missing or damaged save reads as a new game; the file itself stays as it
  // is until the next save replaces it.
  if (error || !validJson(document)) return "{}";
  return document;
}

std::string server::url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace vorbelune
