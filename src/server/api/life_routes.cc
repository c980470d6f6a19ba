// The page keeps the launcher alive with pings and ends it with a quit request.
#include <chrono>
#include <thread>

#include "server/api/routes.h"

namespace vorbelune {
namespace {

// Long enough for the page to get its "bye" and send a last save.
constexpr auto quitDelay = std::chrono::milliseconds(400);

// Waits, lets a save or load in progress finish, then closes the server. The save
// lock is taken for good, so no save can start and be cut off by the process end.
void quitTask(server& record) {
  std::this_thread::sleep_for(quitDelay);
  record.mu.lock();
  record.closeServer();
  // Holding the lock to the end of the process: this thread parks for good.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace

void pingRoute(server& record, Reply& reply, Request& request) {
  if (!tokenChecked(record, reply, request)) return;
  record.markActivity();
  reply.write("ok");
}

void quitRoute(server& record, Reply& reply, Request& request) {
  if (request.method() != "POST") {
    errorReply(reply, 403, "forbidden");
    return;
  }
  if (!tokenChecked(record, reply, request)) return;
  reply.write("bye");
  std::thread(quitTask, std::ref(record)).detach();
}

}  // namespace vorbelune
