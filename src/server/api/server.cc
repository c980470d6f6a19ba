#include "server/api/server.h"

#include "server/storage/json_check.h"
#include "server/storage/store.h"

namespace vorbelune {

MaybeError server::store(std::string_view document) {
  const std::lock_guard<std::mutex> hold(mu);
  return storeDocument(platform, dataDir, document);
}

std::optional<std::string> server::savedDocument(std::size_t most) {
  const std::string path = saveFilePath(dataDir);
  std::string document;
  MaybeError error;
  {
    const std::lock_guard<std::mutex> hold(mu);
    FileStamp stamp;
    if (!platform.fileStamp(path, &stamp) && stamp.size > most) return std::nullopt;
    error = platform.readFile(path, &document);
  }
  // Another program may have grown the file since its size was read.
  if (!error && document.size() > most) return std::nullopt;
  // A missing or damaged save reads as a new game; the file itself stays as it
  // is until the next save replaces it.
  if (error || !validJson(document)) return "{}";
  return document;
}

std::string server::url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace vorbelune
