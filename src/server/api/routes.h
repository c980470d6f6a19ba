// The routes behind the host gate, and the conventions the API routes share.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "server/api/server.h"
#include "server/http/http.h"

namespace vorbelune {

// "/api/hello": the lower-cased product name, so a second start can recognise us.
void helloRoute(Reply& reply, Request& request);
// "/" and "/index.html": the game page with the token, and the save where the
// page asks for it, written into it.
void pageRoute(server& record, Reply& reply, Request& request);
// "/api/ping": keeps the launcher alive.
void pingRoute(server& record, Reply& reply, Request& request);
// "/api/quit": ends the launcher shortly after answering.
void quitRoute(server& record, Reply& reply, Request& request);
// "/api/data": loads and saves the save document. The plan refuses a request
// without the token before its body, and takes a save's body through the JSON
// check as it arrives.
RequestPlan dataPlan(server& record, Request& request);
// "/api/backups": the dated backups, newest first, as JSON.
RequestPlan backupsPlan(server& record, Request& request);
// "/api/backups/<name>": the bytes of the backup of the date `name`, the path's
// last element decoded, whatever it holds: only a date is looked for.
RequestPlan backupPlan(server& record, Request& request, std::string name);

// The request header that carries the access token.
inline constexpr std::string_view tokenHeader = "X-Zarn-Token";
// What the page holds where the token's script goes.
inline constexpr std::string_view tokenPlaceholder = "<!--ZARN_TOKEN-->";
// What a page may hold where the save document goes, as the text of a
// <script type="application/json" id="zarn-data"> element.
inline constexpr std::string_view savePlaceholder = "<!--ZARN_DATA-->";
// The largest save put into the page; a larger one the page loads itself.
inline constexpr std::size_t maxInlinedSaveBytes = 1'048'576;

// The product name in lower case: what "/api/hello" answers.
const std::string& lowerCaseAppName();

// The plain-text error every route sends: the message and one line feed.
void errorReply(Reply& reply, int status, std::string_view message);

// True when the request carries the access token.
bool hasToken(const server& record, const Request& request);

// The plan of a route that serves the page alone. Without the token: a 403
// "forbidden" that takes no body and changes nothing. With it: the activity is
// marked at once, from the header, and `plan` (called then) makes the trusted
// plan that answers.
RequestPlan pageOnlyPlan(server& record, const Request& request, const std::function<RequestPlan()>& plan);

// True when the request carries the access token; otherwise sends 403 "forbidden".
bool tokenChecked(const server& record, Reply& reply, const Request& request);

}  // namespace vorbelune
