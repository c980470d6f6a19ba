#include "server/http/http_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <array>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "server/http/await_one.h"
#include "server/http/content_sniff.h"
#include "server/http/request_checks.h"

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
// How long accepting pauses when the system can't give a connection what it needs.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// How much one read of a kept-alive connection takes in.
constexpr std::size_t kReadSize = 16 * 1024;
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
// io_context, so that the thread can wait for a read with a deadline (Beast's
// deadlines work on asynchronous operations only) without sharing a loop with
// other connections. Reads without a deadline, and all writes, are plain
// blocking calls.
class Connection {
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
  // Runs one asynchronous operation to its end on this thread.
  template <class Start>
  beast::error_code await(Start start) {
    if (closing_) return asio::error::operation_aborted;
    return awaitOne(io_, start);
  }

  // Writes have no deadline, so they are plain blocking calls.
  void sendRaw(const std::string& bytes) {
    beast::error_code ignored;
    asio::write(stream_.socket(), asio::buffer(bytes), ignored);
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
    for (bool first = true; serveOne(first); first = false) {
    }
  }

  // Reads the next request's header. The first request of a connection must be
  // complete within the deadline from the start; a kept-alive connection may stay
  // idle for any time, and its deadline starts with the next request's first
  // bytes. What has arrived by then is parsed at once, without a round through
  // the io_context: most of a small request's cost would be that round.
  //
  // Beast holds the request line and the header fields to the limit each on its
  // own, so the whole header is counted here too. Its field container holds at
  // most 64 KiB in one name or value and throws on more: such a header is too
  // large for this server like any other.
  beast::error_code readHeader(http::request_parser<http::string_body>& parser, bool first) {
    beast::error_code ec;
    std::size_t header_bytes = 0;
    try {
      ec = readHeaderBytes(parser, first, &header_bytes);
    } catch (const std::length_error&) {
      ec = http::error::header_limit;
    }
    stream_.expires_never();
    if (!ec && header_bytes > kHeaderLimit) ec = http::error::header_limit;
    return ec;
  }

  beast::error_code readHeaderBytes(http::request_parser<http::string_body>& parser, bool first,
                                    std::size_t* header_bytes) {
    beast::error_code ec;
    if (!first) {
      if (buffer_.size() == 0) {
        stream_.socket().wait(tcp::socket::wait_read, ec);
        if (!ec) buffer_.commit(stream_.socket().read_some(buffer_.prepare(kReadSize), ec));
        if (ec) return ec;
      }
      const std::size_t used = parser.put(buffer_.data(), ec);
      buffer_.consume(used);
      *header_bytes += used;
      if (parser.is_header_done() || (ec && ec != http::error::need_more)) return ec;
    }
    stream_.expires_after(kHeaderDeadline);
    return await([&](auto done) {
      http::async_read_header(stream_, buffer_, parser, [header_bytes, done](beast::error_code e, std::size_t n) mutable {
        *header_bytes += n;
        done(e, n);
      });
    });
  }

  // Serves one request; false when the connection is to end.
  bool serveOne(bool first) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // set per read of the body

    if (const beast::error_code ec = readHeader(parser, first)) {
      const auto& received = buffer_.cdata();
      const std::string_view text(static_cast<const char*>(received.data()), received.size());
      if (ec == http::error::bad_version && isHttp2Preface(text)) {
        Request request("PRI", "*", 20, {});
        Reply reply;
        set_->handler(reply, request);
        send(reply, 20, false, false);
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
    if (!send(reply, header.version(), header.method() == http::verb::head, keep_alive)) return false;
    if (keep_alive && !parser.is_done()) {
      keep_alive = drainBody(parser, kDrainLimit);
      if (!keep_alive) finish();  // a chunked body that turned out too long
    }
    return keep_alive;
  }

  // Writes the reply the route filled in; false when the write failed. It goes
  // out as HTTP/1.1 with its length, also for HEAD, which gets the length a GET
  // would get and no body.
  bool send(const Reply& reply, unsigned request_version, bool head_request, bool keep_alive) {
    const int status = reply.status();
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                       std::string(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)))) + "\r\n";
    for (const auto& [name, value] : reply.headers()) {
      if (sameHeaderName(name, "Content-Length") || sameHeaderName(name, "Connection")) continue;
      head += name + ": " + value + "\r\n";
    }
    if (!reply.body().empty() && reply.header("Content-Type").empty()) {
      head += "Content-Type: " + sniffContentType(reply.body()) + "\r\n";
    }
    head += "Content-Length: " + std::to_string(reply.body().size()) + "\r\n";
    if (!keep_alive) {
      head += "Connection: close\r\n";
    } else if (request_version < 11) {
      head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";
    const std::array<asio::const_buffer, 2> parts = {asio::buffer(head),
                                                     asio::buffer(head_request ? std::string_view() : reply.body())};
    beast::error_code ec;
    asio::write(stream_.socket(), parts, ec);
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
    : listener_(std::move(listener)),
      retry_(listener_->io_),
      connections_(std::make_shared<ConnectionSet>(std::move(handler))) {}

HttpServer::~HttpServer() { close(); }

void HttpServer::serve() {
  accept();
  listener_->io_.run();
}

void HttpServer::accept() {
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>(connections_);
  } catch (const std::exception&) {
    acceptLater();  // no descriptor or memory for a connection's own io_context yet
    return;
  }
  listener_->acceptor_.async_accept(
      connection->stream().socket(), [this, connection](beast::error_code ec) {
        if (ec == asio::error::operation_aborted || !listener_->acceptor_.is_open()) return;
        if (ec) {
          // Out of descriptors, say: the client waits in the queue, and trying
          // again at once would only spin until one is free.
          acceptLater();
          return;
        }
        {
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

void HttpServer::acceptLater() {
  retry_.expires_after(kAcceptRetry);
  retry_.async_wait([this](beast::error_code ec) {
    if (!ec && listener_->acceptor_.is_open()) accept();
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
