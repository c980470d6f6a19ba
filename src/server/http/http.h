// What a route sees of an HTTP exchange: the request, its body read whole, and
// the reply it fills in; and the plan by which the server gets from one to the
// other. The HTTP server (http_server.h) makes them; tests can too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/http/growing_bytes.h"

namespace vorbelune {

// One end of a TCP connection: the address as IPv6, IPv4 written IPv4-mapped
// (::ffff:127.0.0.1), and the port.
struct Endpoint {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
};

class Request {
 public:
  struct Header {
    std::string name;
    std::string value;
  };
  // Sees the body piece by piece as it arrives, in order; false refuses it
  // there, and nothing more of it is kept.
  using BodyCheck = std::function<bool(std::string_view piece)>;

  Request(std::string method, std::string target, unsigned version, std::vector<Header> headers);

  const std::string& method() const { return method_; }
  // The request target as it came, say "/api/data?x=1" or "http://host/p".
  const std::string& target() const { return target_; }
  // The path still percent-encoded, without the query.
  const std::string& rawPath() const { return rawPath_; }
  // The path percent-decoded.
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  unsigned version() const { return version_; }
  // The host from an absolute-form target, else the Host header's value.
  const std::string& host() const { return host_; }
  // False when the target can't be read, such as a broken percent escape.
  bool wellFormed() const { return wellFormed_; }
  // The first value of a header, its name compared without regard to case; empty
  // when absent.
  std::string_view header(std::string_view name) const;
  // The headers' bytes, names and values, as the request holds them.
  std::size_t headerBytes() const;

  // The body as its plan took it: whole when bodyTaken(), else empty.
  std::string_view body() const { return body_.view(); }
  // True when the body (none at all included) came whole within the plan's
  // limit and the plan's check took every piece; false when it was longer,
  // malformed, cut off or refused.
  bool bodyTaken() const { return bodyTaken_; }
  void setBody(GrowingBytes bytes, bool taken) {
    body_ = std::move(bytes);
    bodyTaken_ = taken;
  }
  void setBody(std::string_view bytes, bool taken);

  // The connection's two ends, the client's (`peer`) and the server's (`local`);
  // set by the server before the handler runs, zero for requests made in tests.
  const Endpoint& peer() const { return peer_; }
  const Endpoint& local() const { return local_; }
  void setEnds(const Endpoint& peer, const Endpoint& local) {
    peer_ = peer;
    local_ = local;
  }

 private:
  std::string method_;
  std::string target_;
  std::string rawPath_;
  std::string path_;
  std::string query_;
  unsigned version_;
  std::vector<Header> headers_;
  std::string host_;
  bool wellFormed_ = false;
  GrowingBytes body_;
  bool bodyTaken_ = true;
  Endpoint peer_;
  Endpoint local_;
};

class Reply {
 public:
  // Sets a header, replacing any earlier value; ignored once the status is sent.
  void setHeader(std::string_view name, std::string_view value);
  void deleteHeader(std::string_view name);
  // Sends the status; later header changes are ignored. Only the first counts.
  void sendStatus(int code);
  // Ends the connection after this reply where HTTP/1.1 would keep it: says
  // "Connection: close" to an HTTP/1.1 request. An HTTP/1.0 connection stays
  // open only when its request asked for that, and is left as it asked.
  void closeConnection(unsigned requestVersion);
  // Appends to the body, sending status 200 first when none was sent.
  void write(std::string_view bytes);

  int status() const { return status_ == 0 ? 200 : status_; }
  // The header's value, empty when unset.
  std::string_view header(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  const std::string& body() const { return body_; }

 private:
  int status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
};

using Handler = std::function<void(Reply&, Request&)>;

// What the server does with a request, settled from its header alone before
// any byte of its body is read. A refusal (a wrong host, a missing token) is a
// plan that takes no body: its reply goes out at once and the body, if any, is
// dropped after it.
struct RequestPlan {
  // A plan that takes no body: `answer` runs as soon as the header is in.
  static RequestPlan answering(Handler answer, bool mayBlock = false) {
    RequestPlan plan;
    plan.answer = std::move(answer);
    plan.mayBlock = mayBlock;
    return plan;
  }

  // Answers the request once its body is in: request.body() and bodyTaken().
  Handler answer;
  // The most body bytes `answer` takes; a body declared or found longer is not
  // kept, and `answer` sees it not taken. 0: the request's body, if any, is
  // not for `answer`.
  std::size_t bodyLimit = 0;
  // Fed each piece of the body as it arrives; empty: every piece is taken.
  Request::BodyCheck bodyCheck;
  // True when `answer` may block (wait for a lock, read a file): the server
  // runs it on a worker thread instead of an event loop.
  bool mayBlock = false;
  // True when the request proved that it comes from whom the server serves
  // first (it carries the access token). At the connection bound, a
  // connection serving any other request may be ended to make room, oldest
  // first; one serving a trusted request never is.
  bool trusted = false;
};

// Plans a request from its header; the server calls it on its event loops.
using Planner = std::function<RequestPlan(Request&)>;

// The cycle the server runs for one request, without a socket: plans it,
// takes `body` as one piece within the plan's limit and through its check, and
// answers it. For tools and tests that drive a planner directly.
Reply answerWhole(const Planner& planner, Request& request, std::string_view body = {});

// Case-insensitive comparison of ASCII header names.
bool sameHeaderName(std::string_view a, std::string_view b);

// Undoes %XX escapes; false when an escape is broken.
bool percentDecode(std::string_view encoded, std::string* decoded);

}  // namespace vorbelune
