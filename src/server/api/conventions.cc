// The three habits every API route shares: the token check, the activity mark
// and the plain-text error reply.
#include "server/api/routes.h"

namespace vorbelune {

void errorReply(Reply& reply, int status, std::string_view message) {
  reply.deleteHeader("Content-Length");
  reply.setHeader("Content-Type", "text/plain; charset=utf-8");
  reply.setHeader("X-Content-Type-Options", "nosniff");
  reply.sendStatus(status);
  reply.write(std::string(message) + "\n");
}

bool hasToken(const server& record, const Request& request) { return request.header(tokenHeader) == record.token; }

RequestPlan pageOnlyPlan(server& record, const Request& request, const std::function<RequestPlan()>& plan) {
  if (!hasToken(record, request)) {
    return RequestPlan::answering([](Reply& reply, Request&) { errorReply(reply, 403, "forbidden"); });
  }
  record.markActivity();
  RequestPlan trusted = plan();
  trusted.trusted = true;
  return trusted;
}

bool tokenChecked(const server& record, Reply& reply, const Request& request) {
  if (hasToken(record, request)) return true;
  errorReply(reply, 403, "forbidden");
  return false;
}

void server::markActivity() { last.store(platform.nowNanos()); }

}  // namespace vorbelune
