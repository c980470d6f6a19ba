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
  std::string page;
  if (record.platform.readFile(joinPath({record.appDir, settings::pageFile}), &page)) {
    errorReply(reply, 500, std::string(settings::pageFile) + " introuvable");
    return;
  }
  constexpr std::string_view kPlaceholder = "<!--ZARN_TOKEN-->";
  if (const std::size_t at = page.find(kPlaceholder); at != std::string::npos) {
    page.replace(at, kPlaceholder.size(), "<script>window.ZARN_TOKEN=\"" + record.token + "\";</script>");
  }
  reply.setHeader("Content-Type", "text/html; charset=utf-8");
  reply.setHeader("Cache-Control", "no-store");
  record.markActivity();
  reply.write(page);
}

}  // namespace vorbelune
