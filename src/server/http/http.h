// What a route sees of an HTTP exchange: the request, read up to its body, and the
// reply it fills in. The HTTP server (http_server.h) makes both; tests can too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // Reads the body: true with the bytes when it could be read whole, holds at
  // most `limit` bytes and `check` (when set) took every piece; false when
  // reading failed, the body is longer or the check refused it.
  using CheckedBodyReader = std::function<bool(std::size_t limit, std::string* bytes, const BodyCheck& check)>;
  // A reader that hands the body over whole: the check sees it as one piece.
  using BodyReader = std::function<bool(std::size_t limit, std::string* bytes)>;

  Request(std::string method, std::string target, unsigned version, std::vector<Header> headers,
          BodyReader body = {});
  Request(std::string method, std::string target, unsigned version, std::vector<Header> headers,
          CheckedBodyReader body);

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

  bool readBody(std::size_t limit, std::string* bytes, const BodyCheck& check = {});

  // The connection's two ends, the client's (`peer`) and the server's (`local`);
  // set by the server before the handler runs, zero for requests made in tests.
  const Endpoint& peer() const { return peer_; }
  const Endpoint& local() const { return local_; }
  void setEnds(const Endpoint& peer, const Endpoint& local) {
    peer_ = peer;
    local_ = local;
  }

  // The router's own note on the request, made while it told whether its call
  // may block, so that the call need not work it out again; -1 when none was
  // made. The server only carries it.
  int routeHint() const { return routeHint_; }
  void setRouteHint(int hint) { routeHint_ = hint; }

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
  CheckedBodyReader body_;
  Endpoint peer_;
  Endpoint local_;
  int routeHint_ = -1;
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

// Tells from a request whether the handler may block on it: wait for a lock,
// read a file or the body. The server runs such calls off its event loops. It
// may leave a route hint on the request for the handler.
using BlockingTest = std::function<bool(Request&)>;

// Case-insensitive comparison of ASCII header names.
bool sameHeaderName(std::string_view a, std::string_view b);

// Undoes %XX escapes; false when an escape is broken.
bool percentDecode(std::string_view encoded, std::string* decoded);

}  // namespace vorbelune
