// The host gate and the router: which route, if any, a request reaches, and
// the identity route ("/api/hello").
#include <charconv>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/paths.h"
#include "server/api/routes.h"
#include "server/api/server.h"
#include "server/settings.h"

namespace vorbelune {
namespace {

// The router's form of a path: a leading "/", single slashes, no "." or ".."
// elements, and the trailing slash kept.
std::string cleanRequestPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string rooted;
  if (path.front() != '/') rooted += '/';
  rooted += path;
  std::string cleaned = cleanPath(PathStyle::posix, rooted);
  if (rooted.back() == '/' && cleaned != "/") cleaned += '/';
  return cleaned;
}

std::string escapeHtml(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&#34;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

void redirect(Reply& reply, const Request& request, const std::string& location) {
  reply.setHeader("Location", location);
  const bool get = request.method() == "GET";
  if (get || request.method() == "HEAD") reply.setHeader("Content-Type", "text/html; charset=utf-8");
  reply.sendStatus(301);
  if (get) reply.write("<a href=\"" + escapeHtml(location) + "\">Moved Permanently</a>.\n\n");
}

// The path's elements, each percent-decoded; "/" gives none.
std::vector<std::string> decodedSegments(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string decoded;
    if (!percentDecode(path.substr(start, end - start), &decoded)) decoded = path.substr(start, end - start);
    segments.push_back(std::move(decoded));
    start = end + 1;
  }
  if (path == "/") segments.clear();
  return segments;
}

enum class Route { forbidden, star, redirect, hello, page, ping, quit, data };

Route match(std::string_view cleaned_path) {
  const std::vector<std::string> segments = decodedSegments(cleaned_path);
  if (segments.size() == 2 && segments[0] == "api") {
    if (segments[1] == "hello") return Route::hello;
    if (segments[1] == "ping") return Route::ping;
    if (segments[1] == "quit") return Route::quit;
    if (segments[1] == "data") return Route::data;
  }
  return Route::page;
}

// A request that a page of another site made the browser send: our own window
// opens the game with "none", and the page's own calls are "same-origin". A
// request without the header (older browsers, our own probe) is served.
bool crossSite(const Request& request) {
  const std::string_view site = request.header("Sec-Fetch-Site");
  return site == "cross-site" || site == "same-site";
}

// Which answer a request gets; `cleaned` receives its clean path.
Route routeOf(const server& record, const Request& request, std::string* cleaned) {
  if (!record.okHost(request) || crossSite(request)) return Route::forbidden;
  if (request.target() == "*") return Route::star;
  *cleaned = cleanRequestPath(request.rawPath());
  if (*cleaned != request.rawPath()) return Route::redirect;
  return match(*cleaned);
}

}  // namespace

std::string lowerCaseAppName() { return lowerAscii(settings::appName); }

bool server::okHost(const Request& request) const {
  std::string_view host = request.host();
  if (!host.starts_with("127.0.0.1:") && !host.starts_with("localhost:")) return false;
  host.remove_prefix(host.find(':') + 1);
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
  return host == std::string_view(digits, static_cast<std::size_t>(end - digits));
}

void helloRoute(Reply& reply, Request&) { reply.write(lowerCaseAppName()); }

Handler server::handler() {
  return [this](Reply& reply, Request& request) {
    // No reply is ever to be read as anything but the type it declares.
    reply.setHeader("X-Content-Type-Options", "nosniff");
    std::string cleaned;
    switch (routeOf(*this, request, &cleaned)) {
      case Route::forbidden: return errorReply(reply, 403, "forbidden");
      case Route::star:
        reply.closeConnection(request.version());
        return reply.sendStatus(400);
      case Route::redirect:
        return redirect(reply, request, request.query().empty() ? cleaned : cleaned + "?" + request.query());
      case Route::hello: return helloRoute(reply, request);
      case Route::page: return pageRoute(*this, reply, request);
      case Route::ping: return pingRoute(*this, reply, request);
      case Route::quit: return quitRoute(*this, reply, request);
      case Route::data: return dataRoute(*this, reply, request);
    }
  };
}

BlockingTest server::blockingTest() {
  return [this](const Request& request) {
    std::string cleaned;
    const Route route = routeOf(*this, request, &cleaned);
    return route == Route::page || route == Route::data;
  };
}

}  // namespace vorbelune
