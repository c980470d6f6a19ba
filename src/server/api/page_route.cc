// The game page, read afresh on every request with the access token, and the
// save where the page asks for it, written in.
#include "platform/platform.h"
#include "server/api/routes.h"
#include "server/settings.h"

namespace vorbelune {
namespace {

// The save as the text of a script element. "<" alone could end the element
// ("</script") or change how the rest is parsed ("<!--"); ">" and "&" go too,
// and U+2028 and U+2029, which older scripts take for line ends. In a valid
// document each of them can only stand inside a string, where its \u escape
// means the same character: the text still parses to the same value.
std::string scriptSafeJson(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && json.substr(i + 1, 2) == "\x80\xa8") {
      out += "\\u2028";
      i += 2;
    } else if (c == '\xe2' && json.substr(i + 1, 2) == "\x80\xa9") {
      out += "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// What stands for the save placeholder: the save as GET "/api/data" would
// answer it now, so that the page draws without asking; nothing for a save
// over the limit, which the page then loads itself as it always could.
std::string saveElement(server& record) {
  const std::optional<std::string> document = record.savedDocument(maxInlinedSaveBytes);
  if (!document) return "";
  return "<script type=\"application/json\" id=\"zarn-data\">" + scriptSafeJson(*document) + "</script>";
}

}  // namespace

void pageRoute(server& record, Reply& reply, Request& request) {
  if (request.path() != "/" && request.path() != "/index.html") {
    errorReply(reply, 404, "404 page not found");
    return;
  }
  // The page holds the token and the save: only a process of the player's own
  // account gets it, and not when the system fails to say whose the client is.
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
  // Only a page that asks for the save has the file read.
  if (const std::size_t at = page.find(savePlaceholder); at != std::string::npos) {
    page.replace(at, savePlaceholder.size(), saveElement(record));
  }
  // no-store also keeps a reload from showing a save older than the file.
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
