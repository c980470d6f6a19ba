// The game page, read afresh on every request with the access token written in.
#include "platform/platform.h"
#include "server/api/routes.h"
#include "server/settings.h"

namespace vorbelune {

void pageRoute(server& record, Reply& reply, Request& request) {
  if (request.path() != "/" && request.path() != "/index.html") {
    errorReply(reply, 404, "404 page not found");
    return;
  }
  // The page holds the token: only a process of the player's own account gets
  // it, and not when the system fails to say whose the client is.
  if (!trustedAsOurs(record.platform.clientOwner(TcpEndpoint{request.peer().address, request.peer().port},
                                                 TcpEndpoint{request.local().address, request.local().port}))) {
    errorReply(reply, 403, "forbidden");
    return;
  }
  std::string page;
  if (MaybeError unreadable = record.platform.readFile(joinPath({record.appDir, settings::pageFile}), &page)) {
    errorReply(reply, 500, std::string(settings::pageFile) + " introuvable");
    return;
  }
  if (const std::size_t at = page.find(tokenPlaceholder); at != std::string::npos) {
    page.replace(at, tokenPlaceholder.size(), "<script>window.ZARN_TOKEN=\"" + record.token + "\";</script>");
  }
  reply.setHeader("Content-Type", "text/html; charset=utf-8");
  reply.setHeader("Cache-Control", "no-store");
  // No other page may frame the game: a framed copy would keep the launcher
  // alive and post its stale save over newer progress.
  reply.setHeader("Content-Security-Policy", "frame-ancestors 'none'");
  reply.setHeader("X-Frame-Options", "DENY");
  reply.setHeader("Referrer-Policy", "no-referrer");
  record.markActivity();
  reply.write(page);
}

}  // namespace vorbelune
