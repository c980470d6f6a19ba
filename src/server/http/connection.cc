#include "server/http/connection.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <array>
#include <future>
#include <limits>
#include <stdexcept>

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
// How much one read takes in, and the most a connection's buffer keeps between
// requests: after a larger header or body it shrinks back.
constexpr std::size_t kReadSize = 16 * 1024;
// How long a closing connection reads and drops what the client still sends.
constexpr auto kLingerTime = std::chrono::milliseconds(500);
// The body of "OPTIONS *" is read and dropped up to this much.
constexpr std::size_t kOptionsDrainLimit = 4096;

Endpoint endpointOf(const tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  return Endpoint{address.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes()
                                  : address.to_v6().to_bytes(),
                  endpoint.port()};
}

std::string_view textOf(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

}  // namespace

// A request and its reply, shared by the loop and a worker running the handler.
struct Connection::Exchange {
  Request request;
  Reply reply;
  bool http2Preface = false;
  std::string head;  // the reply's status line and headers, kept until written
};

ServerState::ServerState(Handler h, BlockingTest blocks, std::size_t loopCount)
    : handler(std::move(h)), mayBlock(std::move(blocks)) {
  for (std::size_t i = 0; i < loopCount; ++i) loops.push_back(std::make_unique<EventLoop>());
}

Connection::Connection(EventLoop& loop, ServerState& state, tcp::socket socket)
    : loop_(loop),
      state_(state),
      socket_(std::move(socket)),
      timer_(loop.io()),
      chunkHeaderCheck_([](std::uint64_t, std::string_view extensions, beast::error_code& ec) {
        if (chunkExtensionsTooLong(extensions)) ec = http::error::bad_chunk_extension;
      }) {}

void Connection::start() {
  beast::error_code ignored;
  socket_.non_blocking(true, ignored);
  socket_.set_option(tcp::no_delay(true), ignored);
  peer_ = endpointOf(socket_.remote_endpoint(ignored));
  local_ = endpointOf(socket_.local_endpoint(ignored));
  setTimer(kHeaderDeadline);
  deadlineSet_ = true;
  waitForRequest();
}

void Connection::end() {
  if (ended_) return;
  const auto keep = shared_from_this();  // the loop's reference goes below
  ended_ = true;
  beast::error_code ignored;
  socket_.close(ignored);
  cancelTimer();
  if (bodyDone_) std::exchange(bodyDone_, nullptr)(false);
  loop_.forget(*this);
  --state_.open;
}

void Connection::setTimer(std::chrono::steady_clock::duration after) {
  const unsigned generation = ++timerGeneration_;
  timer_.expires_after(after);
  timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
    if (!ec && generation == self->timerGeneration_) self->end();
  });
}

void Connection::cancelTimer() {
  ++timerGeneration_;
  timer_.cancel();
}

// Between requests nothing is buffered and no deadline runs: the connection
// waits for readiness alone, with no buffer of its own.
void Connection::waitForRequest() {
  if (buffer_.size() > 0) return parseHeader();
  buffer_.shrink_to_fit();
  loop_.markIdle(*this);
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
    if (self->ended_) return;
    self->loop_.markBusy(*self);
    if (ec) return self->end();
    self->readHeaderBytes();
  });
}

void Connection::readHeaderBytes() {
  beast::error_code ec;
  const std::size_t got = socket_.read_some(buffer_.prepare(kReadSize), ec);
  buffer_.commit(got);
  if (ec == asio::error::would_block) return waitForRequest();
  if (ec) return end();
  parseHeader();
}

// The first request's header must be complete within the deadline from the
// connection's start; a kept-alive connection's deadline starts with the next
// request's first bytes. What has arrived is parsed at once.
//
// Beast holds the request line and the header fields to the limit each on its
// own, so the whole header is counted here too. Its field container holds at
// most 64 KiB in one name or value and throws on more: such a header is too
// large for this server like any other.
void Connection::parseHeader() {
  if (!parser_) {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());  // set per read of the body
    parser_->on_chunk_header(chunkHeaderCheck_);
  }
  const std::size_t empty_lines = emptyLinesBefore(textOf(buffer_));
  buffer_.consume(empty_lines);
  headerBytes_ += empty_lines;
  if (!versionChecked_) {
    const std::string_view received = textOf(buffer_);
    if (const std::size_t line_end = received.find("\r\n"); line_end != std::string_view::npos) {
      versionChecked_ = true;
      const std::size_t minor = laterMinorVersionAt(received.substr(0, line_end));
      if (minor != std::string_view::npos) static_cast<char*>(buffer_.data().data())[minor] = '1';
    }
  }

  // The parser takes the request line as soon as it is whole, and the fields
  // only all at once.
  beast::error_code ec = http::error::need_more;
  if (buffer_.size() > 0) {
    std::size_t used = 0;
    try {
      used = parser_->put(buffer_.data(), ec);
    } catch (const std::length_error&) {
      ec = http::error::header_limit;
    }
    folded_ = folded_ || hasFoldedLine(textOf(buffer_).substr(0, used));
    buffer_.consume(used);
    headerBytes_ += used;
  }
  if (ec == http::error::need_more) {
    if (!deadlineSet_) {
      setTimer(kHeaderDeadline);
      deadlineSet_ = true;
    }
    socket_.async_read_some(buffer_.prepare(kReadSize), [self = shared_from_this()](beast::error_code e, std::size_t n) {
      if (self->ended_) return;
      self->buffer_.commit(n);
      if (e) return self->end();
      self->parseHeader();
    });
    return;
  }
  if (ec) return refuseUnreadableHeader(ec);

  cancelTimer();
  if (headerBytes_ > kHeaderLimit) return refuseUnreadableHeader(http::error::header_limit);
  if (folded_) return sendRaw(plainRefusal(400, "invalid header name"), [this](bool) { finish(); });
  serveRequest();
}

void Connection::refuseUnreadableHeader(const beast::error_code& error) {
  cancelTimer();
  const std::string_view received = textOf(buffer_);
  if (error == http::error::bad_version && isHttp2Preface(received)) {
    auto exchange = std::make_shared<Exchange>(Exchange{Request("PRI", "*", 20, {}), {}, true, {}});
    return runHandler(exchange);
  }
  if (const auto reply = replyToUnreadableHeader(error, received)) {
    return sendRaw(*reply, [this](bool) { finish(); });
  }
  end();  // the peer closed or reset
}

void Connection::serveRequest() {
  parser_->eager(true);  // from here on the body, as much as has arrived at each step
  const auto& header = parser_->get().base();
  if (const auto reply = replyToRefusedHeader(header)) return sendRaw(*reply, [this](bool) { finish(); });
  expectsContinue_ = header.version() >= 11 && !header[http::field::expect].empty();
  if (header.method() == http::verb::options && header.target() == "*") return answerOptionsStar();

  std::vector<Request::Header> headers;
  for (const auto& field : header) headers.push_back({std::string(field.name_string()), std::string(field.value())});
  auto exchange = std::make_shared<Exchange>(Exchange{
      Request(std::string(header.method_string()), std::string(header.target()), header.version(), std::move(headers),
              [this](std::size_t limit, std::string* bytes) { return readBodyForRoute(limit, bytes); }),
      {}, false, {}});
  if (!exchange->request.wellFormed()) return sendRaw(plainRefusal(400), [this](bool) { finish(); });
  exchange->request.setEnds(peer_, local_);
  runHandler(exchange);
}

// A call that can't block, on a request whose body (if any) has arrived whole,
// runs on the loop; any other goes to a worker.
void Connection::runHandler(const std::shared_ptr<Exchange>& exchange) {
  const bool body_whole = exchange->http2Preface || parser_->is_done();
  handlerOffLoop_ = !body_whole || !state_.mayBlock || state_.mayBlock(exchange->request);
  if (!handlerOffLoop_) {
    state_.handler(exchange->reply, exchange->request);
    return answer(exchange);
  }
  const bool started = state_.workers->run([state = state_.shared_from_this(), self = shared_from_this(), exchange] {
    state->handler(exchange->reply, exchange->request);
    self->loop_.post([self, exchange] {
      if (!self->ended_) self->answer(exchange);
    });
  });
  if (!started) end();  // no thread to be had: drop this client
}

void Connection::answer(const std::shared_ptr<Exchange>& exchange) {
  if (exchange->http2Preface) return send(exchange, 20, false, false);
  const auto& message = parser_->get();
  // A body the route left unread and too long to drain ends the connection:
  // the reply says so, and send() lingers over the rest like any refusal. So
  // does a chunked body from an HTTP/1.0 client, whose next message can't be
  // trusted to be framed as this one was.
  const bool undrainable = !parser_->is_done() && parser_->content_length() && *parser_->content_length() > kDrainLimit;
  const bool keep_alive = message.keep_alive() && !sameHeaderName(exchange->reply.header("Connection"), "close") &&
                          !bodyFailed_ && !(expectsContinue_ && !continueSent_ && !parser_->is_done()) &&
                          !undrainable && !(message.version() < 11 && parser_->chunked());
  send(exchange, message.version(), message.method() == http::verb::head, keep_alive);
}

// Writes the reply the route filled in. It goes out as HTTP/1.1 with its
// length, also for HEAD, which gets the length a GET would get and no body.
void Connection::send(const std::shared_ptr<Exchange>& exchange, unsigned requestVersion, bool headRequest,
                      bool keepAlive) {
  const Reply& reply = exchange->reply;
  const int status = reply.status();
  std::string& head = exchange->head;
  head = "HTTP/1.1 " + std::to_string(status) + " " +
         std::string(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)))) + "\r\n";
  for (const auto& [name, value] : reply.headers()) {
    if (sameHeaderName(name, "Content-Length") || sameHeaderName(name, "Connection")) continue;
    head += name + ": " + value + "\r\n";
  }
  if (!reply.body().empty() && reply.header("Content-Type").empty()) {
    head += "Content-Type: " + sniffContentType(reply.body()) + "\r\n";
  }
  head += "Content-Length: " + std::to_string(reply.body().size()) + "\r\n";
  if (!keepAlive) {
    head += "Connection: close\r\n";
  } else if (requestVersion < 11) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  const std::array<asio::const_buffer, 2> parts = {
      asio::buffer(head), asio::buffer(headRequest ? std::string_view() : std::string_view(reply.body()))};
  asio::async_write(socket_, parts, [self = shared_from_this(), exchange, keepAlive](beast::error_code ec, std::size_t) {
    if (self->ended_) return;
    if (ec) return self->end();
    if (!keepAlive) return self->finish();
    if (self->parser_->is_done()) return self->nextRequest();
    // What the route left of the body is read and dropped, up to the drain
    // limit; a chunked body that turns out longer ends the connection.
    self->drainBody(kDrainLimit, [self](bool drained) { drained ? self->nextRequest() : self->finish(); });
  });
}

void Connection::sendRaw(std::string bytes, Then then) {
  rawOut_ = std::move(bytes);
  asio::async_write(socket_, asio::buffer(rawOut_), [self = shared_from_this(), then](beast::error_code ec, std::size_t) {
    if (self->ended_) return;
    self->rawOut_.clear();
    if (ec) return self->end();
    then(true);
  });
}

void Connection::answerOptionsStar() {
  const auto reply = [this](bool drained) {
    const bool keep_alive = drained && parser_->get().keep_alive();
    std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n";
    if (!keep_alive) text += "Connection: close\r\n";
    text += "\r\n";
    sendRaw(std::move(text), [this, keep_alive](bool) { keep_alive ? nextRequest() : finish(); });
  };
  if (parser_->is_done()) return reply(true);
  if (!expectsContinue_) return drainBody(kOptionsDrainLimit, reply);
  continueSent_ = true;
  sendRaw("HTTP/1.1 100 Continue\r\n\r\n", [this, reply](bool) { drainBody(kOptionsDrainLimit, reply); });
}

void Connection::nextRequest() {
  parser_.reset();
  headerBytes_ = 0;
  deadlineSet_ = false;
  versionChecked_ = false;
  folded_ = false;
  expectsContinue_ = continueSent_ = bodyFailed_ = false;
  if (buffer_.capacity() > kReadSize) buffer_.shrink_to_fit();
  waitForRequest();
}

// Ends a connection after its last reply. Closing a socket with unread input
// makes the system send a reset, which can destroy the reply before the client
// reads it; so the rest of the input is read and dropped for a short while first.
void Connection::finish() {
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  setTimer(kLingerTime);
  buffer_.clear();
  buffer_.shrink_to_fit();
  dropInput();
}

void Connection::dropInput() {
  socket_.async_read_some(buffer_.prepare(kReadSize), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (self->ended_) return;
    if (ec) return self->end();
    self->dropInput();
  });
}

bool Connection::readBodyForRoute(std::size_t limit, std::string* bytes) {
  if (!handlerOffLoop_) {
    // The loop runs only handlers whose request has no body left to read.
    if (!parser_->is_done()) return false;
    *bytes = std::move(parser_->get().body());
    return true;
  }
  std::promise<bool> result;
  auto arrived = result.get_future();
  const bool posted = loop_.post([self = shared_from_this(), limit, bytes, &result] {
    self->readBody(limit, bytes, [&result](bool ok) { result.set_value(ok); });
  });
  return posted && arrived.get();
}

void Connection::readBody(std::size_t limit, std::string* bytes, Then done) {
  if (ended_) return done(false);
  if (parser_->is_done()) {
    *bytes = std::move(parser_->get().body());
    return done(true);
  }
  if (bodyFailed_) return done(false);
  if (const auto length = parser_->content_length(); length && *length > limit) {
    bodyFailed_ = true;  // refused without reading it
    return done(false);
  }
  parser_->body_limit(limit);
  bodyDone_ = [this, bytes, done](bool ok) {
    if (ok) {
      *bytes = std::move(parser_->get().body());
    } else {
      bodyFailed_ = true;
    }
    done(ok);
  };
  const auto finished = [this](bool ok) { std::exchange(bodyDone_, nullptr)(ok); };
  if (expectsContinue_ && !continueSent_) {
    continueSent_ = true;
    return sendRaw("HTTP/1.1 100 Continue\r\n\r\n", [this, finished](bool) { parseBody(finished); });
  }
  parseBody(finished);
}

void Connection::drainBody(std::size_t limit, Then then) {
  if (const auto length = parser_->content_length(); length && *length > limit) return then(false);
  parser_->body_limit(limit);
  parseBody(std::move(then));
}

// Parses what has arrived of the body and reads more until it is whole; false
// on a body that is malformed, over its limit or framed by over-long lines.
void Connection::parseBody(Then then) {
  while (buffer_.size() > 0 && !parser_->is_done()) {
    beast::error_code ec;
    std::size_t used = 0;
    try {
      used = parser_->put(buffer_.data(), ec);
    } catch (const std::length_error&) {
      return then(false);  // a trailer field longer than the field store holds
    }
    buffer_.consume(used);
    if (ec == http::error::need_more) {
      if (chunkFramingTooLong(textOf(buffer_), kHeaderLimit)) return then(false);
      break;
    }
    if (ec) return then(false);
    if (used == 0) break;
  }
  if (parser_->is_done()) return then(true);
  socket_.async_read_some(buffer_.prepare(kReadSize),
                          [self = shared_from_this(), then = std::move(then)](beast::error_code ec, std::size_t n) {
                            if (self->ended_) return;
                            self->buffer_.commit(n);
                            if (ec) return then(false);  // the body ended early
                            self->parseBody(then);
                          });
}

}  // namespace vorbelune
