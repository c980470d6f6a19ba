#include "server/http_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "server/content_sniff.h"
#include "server/request_checks.h"

namespace vorbelune {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The request line and headers may take 1 MiB; the slack lets a header of just
// that size arrive along with the line ends around it.
constexpr std::size_t kHeaderLimit = (1u << 20) + 4096;
constexpr auto kHeaderDeadline = std::chrono::seconds(10);
// A body the route left unread is drained up to this much to keep the connection;
// beyond it the connection closes after the reply.
constexpr std::size_t kDrainLimit = 256 * 1024;
// How long a closing connection reads and drops what the client still sends.
constexpr auto kLingerTime = std::chrono::milliseconds(500);
// The body of "OPTIONS *" is read and dropped up to this much.
constexpr std::size_t kOptionsDrainLimit = 4096;

}  // namespace

// The live connections and the handler they call; each connection keeps it alive.
struct ConnectionSet {
  explicit ConnectionSet(Handler h) : handler(std::move(h)) {}

  // Forgets a connection that has ended, closing its socket under the lock so
  // that close() never shuts down a socket being closed.
  void forget(Connection* connection);

  const Handler handler;
  std::mutex mu;  // guards live and closed
  std::set<std::shared_ptr<Connection>> live;
  bool closed = false;
};

// One client connection, served on its own thread. Its socket lives on its own
// io_context, so that the thread can wait for each read or write with a deadline
// (Beast's deadlines work on asynchronous operations only) without sharing a
// loop with other connections.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(std::shared_ptr<ConnectionSet> set) : set_(std::move(set)), stream_(io_) {}

  asio::io_context& io() { return io_; }
  beast::tcp_stream& stream() { return stream_; }

  // Serves requests until the peer leaves, a reply ends the connection, or the
  // server closes. Then the server forgets the connection.
  void serve() {
    try {
      serveRequests();
    } catch (const std::exception&) {
      // Out of memory or threads: this connection ends; the launcher goes on.
    }
    set_->forget(this);
  }

  // Called by the server under its lock: wakes whatever this connection waits for.
  void shutDown() {
    closing_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    asio::post(io_, [this] { stream_.cancel(); });
  }

 private:
  // Runs one asynchronous operation to its end on this thread; `transferred`,
  // when given, receives the byte count the operation reports.
  template <class Start>
  beast::error_code await(Start start, std::size_t* transferred = nullptr) {
    if (closing_) return asio::error::operation_aborted;
    beast::error_code result;
    start([&result, transferred](beast::error_code ec, std::size_t bytes) {
      result = ec;
      if (transferred != nullptr) *transferred = bytes;
    });
    io_.restart();
    io_.run();
    return result;
  }

  void sendRaw(const std::string& bytes) {
    await([&](auto done) { asio::async_write(stream_, asio::buffer(bytes), done); });
  }

  // Ends a connection after its last reply. Closing a socket with unread input
  // makes the system send a reset, which can destroy the reply before the client
  // reads it; so the rest of the input is read and dropped for a short while first.
  void finish() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    char sink[16 * 1024];
    while (!await([&](auto done) { stream_.async_read_some(asio::buffer(sink), done); })) {
    }
  }

  void serveRequests() {
    for (bool first = true;; first = false) {
      // Between requests a connection may stay idle for any time; the header
      // deadline starts with the next request's first bytes.
      if (!first && buffer_.size() == 0) {
        stream_.expires_never();
        beast::error_code ec = await([&](auto done) {
          stream_.socket().async_wait(tcp::socket::wait_read,
                                      [done](beast::error_code e) mutable { done(e, 0); });
        });
        if (ec) return;
      }
      if (!serveOne()) return;
    }
  }

  // Serves one request; false when the connection is to end.
  bool serveOne() {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // set per read of the body

    stream_.expires_after(kHeaderDeadline);
    std::size_t header_bytes = 0;
    beast::error_code ec;
    try {
      ec = await([&](auto done) { http::async_read_header(stream_, buffer_, parser, done); }, &header_bytes);
    } catch (const std::length_error&) {
      // Beast's field container holds at most 64 KiB in one name or value and
      // throws on more; such a header is too large for this server like any other.
      ec = http::error::header_limit;
    }
    stream_.expires_never();
    // Beast holds the request line and the header fields to the limit each on
    // its own; together they may not pass it either.
    if (!ec && header_bytes > kHeaderLimit) ec = http::error::header_limit;
    if (ec) {
      const auto& received = buffer_.cdata();
      const std::string_view text(static_cast<const char*>(received.data()), received.size());
      if (ec == http::error::bad_version && isHttp2Preface(text)) {
        Request request("PRI", "*", 20, {});
        Reply reply;
        set_->handler(reply, request);
        send(reply, false, false);
      } else if (const auto reply = replyToUnreadableHeader(ec, text)) {
        sendRaw(*reply);
        finish();
      }
      return false;
    }
    const auto& header = parser.get().base();
    if (const auto reply = replyToRefusedHeader(header)) {
      sendRaw(*reply);
      finish();
      return false;
    }
    if (header.method() == http::verb::options && header.target() == "*") return answerOptionsStar(parser);

    std::vector<Request::Header> headers;
    for (const auto& field : header) headers.push_back({std::string(field.name_string()), std::string(field.value())});
    const bool expects_continue = header.version() >= 11 && !header[http::field::expect].empty();
    bool continue_sent = false;
    bool body_failed = false;
    Request request(std::string(header.method_string()), std::string(header.target()), header.version(),
                    std::move(headers), [&](std::size_t limit, std::string* bytes) {
                      if (parser.is_done()) {
                        *bytes = std::move(parser.get().body());
                        return true;
                      }
                      if (body_failed) return false;
                      if (const auto length = parser.content_length(); length && *length > limit) {
                        body_failed = true;  // refused without reading it
                        return false;
                      }
                      if (expects_continue && !continue_sent) {
                        continue_sent = true;
                        sendRaw("HTTP/1.1 100 Continue\r\n\r\n");
                      }
                      parser.body_limit(limit);
                      if (await([&](auto done) { http::async_read(stream_, buffer_, parser, done); })) {
                        body_failed = true;
                        return false;
                      }
                      *bytes = std::move(parser.get().body());
                      return true;
                    });
    if (!request.wellFormed()) {
      sendRaw(plainRefusal(400));
      finish();
      return false;
    }

    Reply reply;
    set_->handler(reply, request);

    // A body the route left unread and too long to drain ends the connection:
    // the reply says so, and send() lingers over the rest like any refusal.
    const bool undrainable =
        !parser.is_done() && parser.content_length() && *parser.content_length() > kDrainLimit;
    bool keep_alive = parser.get().keep_alive() && !sameHeaderName(reply.header("Connection"), "close") &&
                      !body_failed && !(expects_continue && !continue_sent && !parser.is_done()) &&
                      !undrainable;
    if (!send(reply, header.method() == http::verb::head, keep_alive)) return false;
    if (keep_alive && !parser.is_done()) {
      keep_alive = drainBody(parser, kDrainLimit);
      if (!keep_alive) finish();  // a chunked body that turned out too long
    }
    return keep_alive;
  }

  // Writes the reply the route filled in; false when the write failed.
  bool send(Reply& reply, bool head_request, bool keep_alive) {
    http::response<http::string_body> response;
    response.result(static_cast<unsigned>(reply.status()));
    for (const auto& [name, value] : reply.headers()) response.insert(name, value);
    if (!reply.body().empty() && reply.header("Content-Type").empty()) {
      response.set(http::field::content_type, sniffContentType(reply.body()));
    }
    response.content_length(reply.body().size());
    if (!head_request) response.body() = reply.body();
    response.keep_alive(keep_alive);
    // The length stays that of the body a GET would get, also for HEAD.
    http::response_serializer<http::string_body> serializer(response);
    if (head_request) serializer.split(true);
    beast::error_code ec;
    if (head_request) {
      ec = await([&](auto done) { http::async_write_header(stream_, serializer, done); });
    } else {
      ec = await([&](auto done) { http::async_write(stream_, serializer, done); });
    }
    if (ec) return false;
    if (!keep_alive) finish();
    return true;
  }

  bool drainBody(http::request_parser<http::string_body>& parser, std::size_t limit) {
    if (const auto length = parser.content_length(); length && *length > limit) return false;
    parser.body_limit(limit);
    return !await([&](auto done) { http::async_read(stream_, buffer_, parser, done); });
  }

  bool answerOptionsStar(http::request_parser<http::string_body>& parser) {
    const bool drained = parser.is_done() || drainBody(parser, kOptionsDrainLimit);
    const bool keep_alive = drained && parser.get().keep_alive();
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n";
    if (!keep_alive) reply += "Connection: close\r\n";
    reply += "\r\n";
    sendRaw(reply);
    if (!keep_alive) finish();
    return keep_alive;
  }

  std::shared_ptr<ConnectionSet> set_;
  asio::io_context io_{1};
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::atomic<bool> closing_{false};
};

Listener::Listener() : acceptor_(io_) {}

std::int64_t Listener::port() const {
  beast::error_code ignored;
  return acceptor_.local_endpoint(ignored).port();
}

MaybeError Listener::open(std::int64_t port, std::unique_ptr<Listener>* listener) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const auto failure = [&](const std::string& message) {
    return Error{Error::Kind::other, "listen tcp " + address + ": " + message};
  };
  if (port < 0 || port > 65535) return failure("invalid port");

  std::unique_ptr<Listener> opened(new Listener());
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  beast::error_code ec;
  // Opened by hand: the acceptor's endpoint constructor would set SO_REUSEADDR,
  // which on Windows lets a second program listen on a port already taken.
  if (opened->acceptor_.open(endpoint.protocol(), ec); ec) return failure("socket: " + ec.message());
  if (reuseAddressKeepsPortsExclusive()) opened->acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (opened->acceptor_.bind(endpoint, ec); ec) return failure("bind: " + ec.message());
  if (opened->acceptor_.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return failure("listen: " + ec.message());
  }
  *listener = std::move(opened);
  return std::nullopt;
}

HttpServer::HttpServer(std::unique_ptr<Listener> listener, Handler handler)
    : listener_(std::move(listener)), connections_(std::make_shared<ConnectionSet>(std::move(handler))) {}

HttpServer::~HttpServer() { close(); }

void HttpServer::serve() {
  accept();
  listener_->io_.run();
}

void HttpServer::accept() {
  auto connection = std::make_shared<Connection>(connections_);
  listener_->acceptor_.async_accept(
      connection->stream().socket(), [this, connection](beast::error_code ec) {
        if (ec == asio::error::operation_aborted || !listener_->acceptor_.is_open()) return;
        if (!ec) {
          std::lock_guard lock(connections_->mu);
          if (!connections_->closed) {
            connections_->live.insert(connection);
            try {
              std::thread([connection] { connection->serve(); }).detach();
            } catch (const std::system_error&) {
              connections_->live.erase(connection);  // no thread to be had: drop this client
            }
          }
        }
        accept();
      });
}

void ConnectionSet::forget(Connection* connection) {
  std::shared_ptr<Connection> last_reference;  // released after the lock
  std::lock_guard lock(mu);
  for (auto it = live.begin(); it != live.end(); ++it) {
    if (it->get() == connection) {
      beast::error_code ignored;
      connection->stream().socket().close(ignored);
      last_reference = *it;
      live.erase(it);
      return;
    }
  }
}

void HttpServer::close() {
  {
    std::lock_guard lock(connections_->mu);
    if (connections_->closed) return;
    connections_->closed = true;
    for (const auto& connection : connections_->live) connection->shutDown();
  }
  asio::post(listener_->io_, [this] {
    beast::error_code ignored;
    listener_->acceptor_.close(ignored);
    listener_->io_.stop();
  });
}

}  // namespace vorbelune
