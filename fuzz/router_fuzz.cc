// Path cleaning and routing: fuzzed methods, hosts and targets go through the
// request handler of a server record, the host gate and the router as they are.
// The routes behind the router are replaced, in this program only, by ones
// that record what they were given, so that the checks below can see what a
// route gets to see:
//   - a refused host gets 403 and reaches no route;
//   - a redirect's Location is clean: sent again, it is served, not redirected,
//     and keeps the query;
//   - no route ever sees a path that is not clean (no "//", no "." or ".."
//     elements, a leading "/"), nor a path other than the request's own;
//   - the route that runs is the one whose decoded segments the path has, and
//     the backup route gets the path's last segment, decoded.
// The platform's own path cleaning, for both path styles, must be idempotent
// and leave no "." or ".." behind in a rooted path.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "server/api/routes.h"
#include "server/api/server.h"

namespace vorbelune {
namespace {

struct Seen {
  std::string route;
  std::string rawPath;
  std::string backupName{};
};
std::optional<Seen> seen;

void record(const char* route, Request& request, std::string backupName = {}) {
  seen = Seen{route, request.rawPath(), std::move(backupName)};
}

RequestPlan recording(const char* route, std::string backupName = {}) {
  return RequestPlan::answering([route, backupName = std::move(backupName)](Reply& reply, Request& request) {
    record(route, request, backupName);
    reply.write(route);
  });
}

}  // namespace

// The stand-ins: with these defined here, the linker takes none of the real
// routes' objects (page_route, life_routes, data_route, backup_routes) from
// the core library.
void pageRoute(server&, Reply& reply, Request& request) {
  record("page", request);
  reply.write("page");
}
void pingRoute(server&, Reply& reply, Request& request) {
  record("ping", request);
  reply.write("ping");
}
void quitRoute(server&, Reply& reply, Request& request) {
  record("quit", request);
  reply.write("quit");
}
RequestPlan dataPlan(server&, Request&) { return recording("data"); }
RequestPlan backupsPlan(server&, Request&) { return recording("backups"); }
RequestPlan backupPlan(server&, Request&, std::string name) { return recording("backup", std::move(name)); }

namespace {

constexpr int kPort = 47322;
const std::string kGoodHosts[] = {"127.0.0.1:47322", "localhost:47322"};
const std::string kHosts[] = {"127.0.0.1:47322", "localhost:47322", "127.0.0.1",        "127.0.0.1:47323",
                              "LOCALHOST:47322", "[::1]:47322",     "127.0.0.1:047322", ""};
const std::string kMethods[] = {"GET", "HEAD", "POST", "PUT", "OPTIONS", "get", "DELETE"};

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: \"%s\"\n", what, detail.c_str());
  std::abort();
}

bool goodHost(const std::string& host) { return host == kGoodHosts[0] || host == kGoodHosts[1]; }

// A clean router path: a leading "/", single slashes, no "." or ".." element.
bool clean(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find("//") != std::string::npos) return false;
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string element = path.substr(start, end - start);
    if (element == "." || element == "..") return false;
    start = end + 1;
  }
  return true;
}

struct Expected {
  std::string route;
  std::string backupName{};
};

// Which route a clean path should reach: "/api/<name>" and
// "/api/backups/<name>" by their decoded segments, everything else the page.
Expected expectedRoute(const std::string& path) {
  std::vector<std::string> segments;
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string decoded;
    const std::string raw = path.substr(start, end - start);
    segments.push_back(percentDecode(raw, &decoded) ? decoded : raw);
    start = end + 1;
  }
  if (segments.size() == 2 && segments[0] == "api") {
    for (const char* name : {"hello", "ping", "quit", "data", "backups"}) {
      if (segments[1] == name) return {name};
    }
  }
  if (segments.size() == 3 && segments[0] == "api" && segments[1] == "backups" && !segments[2].empty()) {
    return {"backup", segments[2]};
  }
  return {"page"};
}

struct Outcome {
  Reply reply;
  std::optional<Seen> seen;
};

Outcome send(server& record, const std::string& method, const std::string& target, const std::string& host) {
  Request request(method, target, 11, {{"Host", host}, {std::string(tokenHeader), record.token}});
  Outcome outcome;
  seen.reset();
  outcome.reply = answerWhole(record.handler(), request);
  outcome.seen = seen;
  return outcome;
}

void checkRouting(server& record, const std::string& method, const std::string& target, const std::string& host) {
  const Request request(method, target, 11, {{"Host", host}});
  const Outcome first = send(record, method, target, host);
  if (!goodHost(request.host())) {
    if (first.reply.status() != 403 || first.seen) fail("a refused host was served", request.host());
    return;
  }
  if (target == "*") {
    if (first.reply.status() != 400 || first.seen) fail("\"*\" was routed", target);
    return;
  }
  if (first.reply.status() == 301) {
    if (first.seen) fail("a redirect ran a route too", target);
    const std::string location(first.reply.header("Location"));
    const std::size_t query_at = location.find('?');
    const std::string path = location.substr(0, query_at);
    if (!clean(path)) fail("a redirect to an unclean path", location);
    const std::string query = query_at == std::string::npos ? "" : location.substr(query_at + 1);
    if (query != request.query()) fail("a redirect lost the query", location);
    // Sent again with the host in the header: the target may have been absolute.
    const Outcome again = send(record, method, location, kGoodHosts[0]);
    if (again.reply.status() == 301) fail("a redirect's Location is redirected again", location);
    if (expectedRoute(path).route != "hello" && (!again.seen || again.seen->rawPath != path)) {
      fail("a redirect's Location did not reach a route", location);
    }
    return;
  }
  const Expected expected = expectedRoute(request.rawPath());
  if (expected.route == "hello") {
    if (first.seen || first.reply.body() != "vorbelune") fail("the identity route did not answer", target);
    return;
  }
  if (!first.seen) fail("no route ran", target);
  if (!clean(first.seen->rawPath)) fail("a route saw an unclean path", first.seen->rawPath);
  if (first.seen->rawPath != request.rawPath()) fail("a route saw another path", first.seen->rawPath);
  if (first.seen->route != expected.route) fail("the wrong route ran", target + "\" -> \"" + first.seen->route);
  if (first.seen->backupName != expected.backupName) fail("the backup route got another name", target);
}

void checkCleanPath(const std::string& path) {
  for (const PathStyle style : {PathStyle::posix, PathStyle::windows}) {
    const std::string cleaned = cleanPath(style, path);
    if (cleaned.empty()) fail("cleanPath gave nothing for", path);
    if (cleanPath(style, cleaned) != cleaned) fail("cleanPath is not idempotent on", path);
  }
  const std::string rooted = cleanPath(PathStyle::posix, "/" + path);
  if (!clean(rooted)) fail("a rooted posix path cleaned into", rooted);
}

}  // namespace
}  // namespace vorbelune

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorbelune;
  static server* record = new server{.platform = systemPlatform(),
                                     .appDir = "/nonexistent",
                                     .dataDir = "/nonexistent/Data",
                                     .token = "0123456789abcdef0123456789abcdef",
                                     .port = kPort};
  FuzzedDataProvider input(data, size);
  const std::string method = input.PickValueInArray(kMethods);
  const std::string host = input.PickValueInArray(kHosts);
  const std::string target = input.ConsumeRemainingBytesAsString();
  checkRouting(*record, method, target, host);
  checkCleanPath(target);
  return 0;
}
