// "/api/data": the page loads its save with GET and replaces it with POST.
#include <memory>

#include "server/api/routes.h"
#include "server/storage/json_check.h"

namespace vorbelune {
namespace {

// 20 MiB: more than any real save, little enough to hold twice in memory.
constexpr std::size_t maxDocumentBytes = 20'971'520;

void load(server& record, Reply& reply) {
  const std::string document = *record.savedDocument();
  reply.setHeader("Content-Type", "application/json");
  reply.setHeader("Cache-Control", "no-store");
  reply.write(document);
}

// The document is checked piece by piece while it arrives, so that its verdict
// is ready with its last byte, and a document that goes wrong is refused where
// it does.
RequestPlan savePlan(server& record) {
  auto check = std::make_shared<JsonCheck>();
  RequestPlan plan = RequestPlan::answering(
      [&record, check](Reply& reply, Request& request) {
        if (!request.bodyTaken() || !check->finish()) return errorReply(reply, 400, "bad data");
        if (MaybeError error = record.store(request.body())) return errorReply(reply, 500, error->text);
        reply.write("ok");
      },
      true);
  plan.bodyLimit = maxDocumentBytes;
  plan.bodyCheck = [check](std::string_view piece) { return check->feed(piece); };
  return plan;
}

}  // namespace

// The token is checked, and the activity marked, from the header alone: a
// request without the token is refused before any byte of its body is read.
RequestPlan dataPlan(server& record, Request& request) {
  return pageOnlyPlan(record, request, [&record, &request] {
    if (request.method() == "GET") {
      return RequestPlan::answering([&record](Reply& reply, Request&) { load(record, reply); }, true);
    }
    if (request.method() == "POST") return savePlan(record);
    return RequestPlan::answering([](Reply& reply, Request&) { errorReply(reply, 405, "method"); });
  });
}

}  // namespace vorbelune
