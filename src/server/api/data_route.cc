// "/api/data": the page loads its save with GET and replaces it with POST.
#include <mutex>

#include "server/api/routes.h"
#include "server/storage/json_check.h"
#include "server/storage/store.h"

namespace vorbelune {
namespace {

// 20 MiB: more than any real save, little enough to hold twice in memory.
constexpr std::size_t maxDocumentBytes = 20'971'520;

void load(server& record, Reply& reply) {
  std::string document;
  MaybeError error;
  {
    const std::lock_guard<std::mutex> hold(record.mu);
    error = record.platform.readFile(saveFilePath(record.dataDir), &document);
  }
  // A missing or damaged save reads as a new game; the file itself stays as it
  // is until the next save replaces it.
  if (error || !validJson(document)) document = "{}";
  reply.setHeader("Content-Type", "application/json");
  reply.setHeader("Cache-Control", "no-store");
  reply.write(document);
}

void save(server& record, Reply& reply, Request& request) {
  std::string document;
  if (!request.readBody(maxDocumentBytes, &document) || !validJson(document)) {
    errorReply(reply, 400, "bad data");
    return;
  }
  if (MaybeError error = record.store(document)) {
    errorReply(reply, 500, error->text);
    return;
  }
  reply.write("ok");
}

}  // namespace

void dataRoute(server& record, Reply& reply, Request& request) {
  if (!tokenChecked(record, reply, request)) return;
  record.markActivity();
  if (request.method() == "GET") {
    load(record, reply);
  } else if (request.method() == "POST") {
    save(record, reply, request);
  } else {
    errorReply(reply, 405, "method");
  }
}

}  // namespace vorbelune
