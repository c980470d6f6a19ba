// The host gate and the router: which route, if any, a request reaches, and
// the identity route ("/api/hello").
#include <algorithm>
#include <array>
#include <charconv>
#include <string>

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

// True when `path` is in that form already, as nearly every request's is, so
// that routing it makes no copy.
bool isCleanRequestPath(std::string_view path) {
  if (!path.starts_with('/')) return false;
  for (std::size_t start = 1; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view element = path.substr(start, end - start);
    if (element.empty() || element == "." || element == "..") return false;
    start = end + 1;
  }
  return true;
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

// A path's element percent-decoded, or as it is when an escape is broken (the
// server refuses such a request before routing, and no name holds a "%").
std::string decodedElement(std::string_view element) {
  std::string decoded;
  if (!percentDecode(element, &decoded)) return std::string(element);
  return decoded;
}

// True when a path's element, percent-decoded, is `name`.
bool elementIs(std::string_view element, std::string_view name) {
  if (element.find('%') == std::string_view::npos) return element == name;
  return decodedElement(element) == name;
}

enum class Route { forbidden, star, redirect, hello, page, ping, quit, data, backups, backup };

// The route a request reaches, and for the backup route the backup's name: the
// path's last element, decoded, for the route to check.
struct Match {
  Route route;
  std::string backupName{};
};

// The exact paths "/api/<name>".
constexpr std::pair<std::string_view, Route> apiRoutes[] = {{"hello", Route::hello},
                                                            {"ping", Route::ping},
                                                            {"quit", Route::quit},
                                                            {"data", Route::data},
                                                            {"backups", Route::backups}};

// The route a clean path names, its elements compared percent-decoded (so an
// encoded slash is part of an element, never a separator): "/api/<name>", or
// "/api/backups/<name>" with any non-empty name; any other path is the page's.
Match match(std::string_view cleaned_path) {
  // No route has more than three elements: splitting stops at a fourth.
  std::array<std::string_view, 3> elements;
  std::size_t count = 0;
  for (std::size_t start = 1;;) {
    if (count == elements.size()) return {Route::page};
    const std::size_t end = std::min(cleaned_path.find('/', start), cleaned_path.size());
    elements[count++] = cleaned_path.substr(start, end - start);
    if (end == cleaned_path.size()) break;
    start = end + 1;
  }
  if (count < 2 || !elementIs(elements[0], "api")) return {Route::page};
  if (count == 2) {
    for (const auto& [name, route] : apiRoutes) {
      if (elementIs(elements[1], name)) return {route};
    }
    return {Route::page};
  }
  if (elementIs(elements[1], "backups") && !elements[2].empty()) {
    return {Route::backup, decodedElement(elements[2])};
  }
  return {Route::page};
}

// A request that a page of another site made the browser send: our own window
// opens the game with "none", and the page's own calls are "same-origin". A
// request without the header (older browsers, our own probe) is served.
bool crossSite(const Request& request) {
  const std::string_view site = request.header("Sec-Fetch-Site");
  return site == "cross-site" || site == "same-site";
}

// Which answer a request gets.
Match routeOf(const server& record, const Request& request) {
  if (!record.okHost(request) || crossSite(request)) return {Route::forbidden};
  if (request.target() == "*") return {Route::star};
  if (isCleanRequestPath(request.rawPath())) return match(request.rawPath());
  // A path in another form is sent to its clean form.
  if (cleanRequestPath(request.rawPath()) != request.rawPath()) return {Route::redirect};
  return match(request.rawPath());
}

}  // namespace

const std::string& lowerCaseAppName() {
  static const std::string name = lowerAscii(settings::appName);
  return name;
}

bool server::okHost(const Request& request) const {
  std::string_view host = request.host();
  if (!host.starts_with("127.0.0.1:") && !host.starts_with("localhost:")) return false;
  host.remove_prefix(host.find(':') + 1);
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
  return host == std::string_view(digits, static_cast<std::size_t>(end - digits));
}

void helloRoute(Reply& reply, Request&) { reply.write(lowerCaseAppName()); }

namespace {

// The longest redirect target echoed back; a longer path is refused rather
// than copied into a reply twice its size.
constexpr std::size_t longestLocation = 8192;

void forbiddenRoute(server&, Reply& reply, Request&) { errorReply(reply, 403, "forbidden"); }

void starRoute(server&, Reply& reply, Request& request) {
  reply.closeConnection(request.version());
  reply.sendStatus(400);
}

void redirectRoute(server&, Reply& reply, Request& request) {
  std::string location = cleanRequestPath(request.rawPath());
  if (!request.query().empty()) location += "?" + request.query();
  if (location.size() > longestLocation) return errorReply(reply, 414, "too long");
  redirect(reply, request, location);
}

void helloAnswer(server&, Reply& reply, Request& request) { helloRoute(reply, request); }

// Says of every reply that it is to be read as nothing but the type it declares.
RequestPlan typesKept(RequestPlan plan) {
  plan.answer = [answer = std::move(plan.answer)](Reply& reply, Request& request) {
    reply.setHeader("X-Content-Type-Options", "nosniff");
    answer(reply, request);
  };
  return plan;
}

// A plan that takes no body and answers with `route`, its replies' types kept.
template <void (*route)(server&, Reply&, Request&)>
RequestPlan answerWith(server& record, bool mayBlock) {
  return typesKept(
      RequestPlan::answering([&record](Reply& reply, Request& request) { route(record, reply, request); }, mayBlock));
}

}  // namespace

// The routes that check the token answer themselves a request without it;
// one with it is the page's, which the server never ends to make room.
RequestPlan server::trustedWithToken(RequestPlan plan, const Request& request) const {
  plan.trusted = hasToken(*this, request);
  return plan;
}

// The route, settled from the header; the page, save and backup routes may
// block (on the page file, the socket owner's lookup, the save lock).
Planner server::handler() {
  return [this](Request& request) -> RequestPlan {
    Match matched = routeOf(*this, request);
    switch (matched.route) {
      case Route::forbidden: return answerWith<forbiddenRoute>(*this, false);
      case Route::star: return answerWith<starRoute>(*this, false);
      case Route::redirect: return answerWith<redirectRoute>(*this, false);
      case Route::hello: return answerWith<helloAnswer>(*this, false);
      case Route::page: return answerWith<pageRoute>(*this, true);
      case Route::ping: return trustedWithToken(answerWith<pingRoute>(*this, false), request);
      case Route::quit: return trustedWithToken(answerWith<quitRoute>(*this, false), request);
      case Route::data: return typesKept(dataPlan(*this, request));
      case Route::backups: return typesKept(backupsPlan(*this, request));
      case Route::backup: return typesKept(backupPlan(*this, request, std::move(matched.backupName)));
    }
    return answerWith<forbiddenRoute>(*this, false);
  };
}

}  // namespace vorbelune
