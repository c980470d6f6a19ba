#include "server/http/connection.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/http/error.hpp>
#include <array>
#include <charconv>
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
using namespace std::string_view_literals;

namespace {

// The request line and headers may take 1 MiB; the slack lets a header of just
// that size arrive along with the line ends around it.
constexpr std::size_t headerLimit = (1u << 20) + 4096;
constexpr auto headerDeadline = std::chrono::seconds(10);
// A body the route left unread is drained up to this much to keep the connection;
// beyond it the connection closes after the reply.
constexpr std::size_t drainLimit = 256 * 1024;
// How much one read takes in, and the most a connection's buffer keeps between
// requests: after a larger header or body it shrinks back.
constexpr std::size_t readSize = 16 * 1024;
// What an idle connection reads its next request into: a browser's request
// header fits, and ten thousand idle connections hold ten megabytes.
constexpr std::size_t idleReadSize = 1024;
// A body's reads are larger: a chunked one's into the connection's buffer, and
// one of known length straight into its place, where each read's room is
// zeroed just before it (a string's room always is) and so is best kept within
// the cache.
constexpr std::size_t bodyReadSize = 64 * 1024;
constexpr std::size_t inPlaceReadSize = 1 << 20;
// A body of known length up to this size is taken into the buffer with its
// header, when it has arrived, before the handler runs: no more than a header
// may already hold there before any route has looked at the request.
constexpr std::size_t readAheadLimit = 64 * 1024;
// How long a closing connection reads and drops what the client still sends.
constexpr auto lingerTime = std::chrono::milliseconds(500);
// The body of "OPTIONS *" is read and dropped up to this much.
constexpr std::size_t optionsDrainLimit = 4096;

Endpoint endpointOf(const tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  return Endpoint{address.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes()
                                  : address.to_v6().to_bytes(),
                  endpoint.port()};
}

std::string_view textOf(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

void appendNumber(std::string& out, std::size_t number) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// The pieces of a reply head are string views, whose lengths are known, as a
// head is built for every reply.
void appendHeader(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": "sv;
  out += value;
  out += "\r\n"sv;
}

}  // namespace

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
  setTimer(headerDeadline);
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

// Between requests no deadline runs and the buffer is small: the next
// request's first bytes are read into a buffer of a size most requests fit (a
// longer header gets the full read size when parsed). The read is tried at
// once, and a request that has come is served in this same turn of the loop,
// along with the others that its client sent at the same time: their replies
// go out together, and the client's thread is woken fewer times for them.
// Only a connection that finds nothing waits, and counts as idle while it does.
void Connection::waitForRequest() {
  if (buffer_.size() > 0) return parseHeader();
  beast::error_code ec;
  const std::size_t n = socket_.read_some(buffer_.prepare(idleReadSize), ec);
  if (ec != asio::error::would_block) return requestBytesRead(ec, n);
  loop_.markIdle(*this);
  socket_.async_read_some(buffer_.prepare(idleReadSize),
                          [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                            if (self->ended_) return;
                            self->loop_.markBusy(*self);
                            self->requestBytesRead(error, bytes);
                          });
}

void Connection::requestBytesRead(const beast::error_code& ec, std::size_t n) {
  buffer_.commit(n);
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
    parser_->header_limit(headerLimit);
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());  // set per read of the body
    parser_->on_chunk_header(chunkHeaderCheck_);
  }
  // Until the request line is whole the parser has taken none of it, so what
  // is buffered starts where the request does; after that a line end that
  // starts the buffer is the header's own, read apart from the line before.
  if (!versionChecked_) {
    const std::size_t empty_lines = emptyLinesBefore(textOf(buffer_));
    buffer_.consume(empty_lines);
    headerBytes_ += empty_lines;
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
      setTimer(headerDeadline);
      deadlineSet_ = true;
    }
    socket_.async_read_some(buffer_.prepare(readSize), [self = shared_from_this()](beast::error_code e, std::size_t n) {
      if (self->ended_) return;
      self->buffer_.commit(n);
      if (e) return self->end();
      self->parseHeader();
    });
    return;
  }
  if (ec) return refuseUnreadableHeader(ec);

  cancelTimer();
  if (headerBytes_ > headerLimit) return refuseUnreadableHeader(http::error::header_limit);
  if (folded_) return sendRaw(plainRefusal(400, "invalid header name"), [this](bool) { finish(); });
  serveRequest();
}

void Connection::refuseUnreadableHeader(const beast::error_code& error) {
  cancelTimer();
  const std::string_view received = textOf(buffer_);
  if (error == http::error::bad_version && isHttp2Preface(received)) {
    exchange_.emplace(true, "PRI", "*", 20, std::vector<Request::Header>());
    return runHandler();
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
  headers.reserve(static_cast<std::size_t>(std::distance(header.begin(), header.end())));
  for (const auto& field : header) headers.push_back({std::string(field.name_string()), std::string(field.value())});
  exchange_.emplace(
      false, std::string(header.method_string()), std::string(header.target()), header.version(), std::move(headers),
      Request::CheckedBodyReader([this](std::size_t limit, std::string* bytes, const Request::BodyCheck& check) {
        return readBodyForRoute(limit, bytes, check);
      }));
  if (!exchange_->request.wellFormed()) return sendRaw(plainRefusal(400), [this](bool) { finish(); });
  exchange_->request.setEnds(peer_, local_);
  runHandler();
}

// A call that can't block, on a request whose body (if any) has arrived whole,
// runs on the loop; any other goes to a worker.
void Connection::runHandler() {
  Exchange& exchange = *exchange_;
  if (!exchange.http2Preface) readAhead();
  const bool body_whole = exchange.http2Preface || bodyBuffered();
  handlerOffLoop_ = !body_whole || !state_.mayBlock || state_.mayBlock(exchange.request);
  if (!handlerOffLoop_) {
    state_.handler(exchange.reply, exchange.request);
    return answer();
  }
  // The loop leaves the exchange alone until the worker posts back.
  loop_.handlerLeft();
  const bool started = state_.workers->run([state = state_.shared_from_this(), self = shared_from_this(), &exchange] {
    state->handler(exchange.reply, exchange.request);
    self->loop_.post([self] {
      self->loop_.handlerBack();
      if (!self->ended_) self->answer();
    });
  });
  if (!started) {
    loop_.handlerBack();
    end();  // no thread to be had: drop this client
  }
}

// A short body that has come just behind its header is read in with it, so
// that the route finds it whole wherever it runs: a worker then takes it on
// its own instead of asking the loop for it and waiting, two hand-overs less.
void Connection::readAhead() {
  if (parser_->is_done() || parser_->chunked() || expectsContinue_) return;
  const auto remaining = parser_->content_length_remaining();
  if (!remaining || *remaining > readAheadLimit || *remaining <= buffer_.size()) return;
  // Whatever the read brings, or an error, the body's own reading meets again.
  beast::error_code ignored;
  buffer_.commit(socket_.read_some(buffer_.prepare(static_cast<std::size_t>(*remaining) - buffer_.size()), ignored));
}

bool Connection::bodyBuffered() {
  if (parser_->is_done()) return true;
  // A client that asked for "100 Continue" is sent it before its body is
  // read, also when it sent the body along.
  if (expectsContinue_ && !continueSent_) return false;
  const auto remaining = parser_->content_length_remaining();
  return !parser_->chunked() && remaining && *remaining <= buffer_.size();
}

void Connection::answer() {
  if (exchange_->http2Preface) return send(20, false, false);
  const auto& message = parser_->get();
  // A body the route left unread and too long to drain ends the connection:
  // the reply says so, and send() lingers over the rest like any refusal. So
  // does a chunked body from an HTTP/1.0 client, whose next message can't be
  // trusted to be framed as this one was.
  const bool undrainable = !parser_->is_done() && parser_->content_length() &&
                           *parser_->content_length() > drainLimit && !refusedEarly_;
  const bool keep_alive = message.keep_alive() && !sameHeaderName(exchange_->reply.header("Connection"), "close") &&
                          !bodyFailed_ && !(expectsContinue_ && !continueSent_ && !parser_->is_done()) &&
                          !undrainable && !(message.version() < 11 && parser_->chunked());
  send(message.version(), message.method() == http::verb::head, keep_alive);
}

// Writes the reply the route filled in. It goes out as HTTP/1.1 with its
// length, also for HEAD, which gets the length a GET would get and no body.
void Connection::send(unsigned requestVersion, bool headRequest, bool keepAlive) {
  const Reply& reply = exchange_->reply;
  const int status = reply.status();
  // Built in place in the connection's own string, whose room is kept from
  // one reply to the next.
  std::string& head = replyHead_;
  head.clear();
  head += "HTTP/1.1 "sv;
  appendNumber(head, static_cast<std::size_t>(status));
  head += ' ';
  head += reasonPhrase(status);
  head += "\r\n"sv;
  for (const auto& [name, value] : reply.headers()) {
    if (sameHeaderName(name, "Content-Length") || sameHeaderName(name, "Connection")) continue;
    appendHeader(head, name, value);
  }
  if (!reply.body().empty() && reply.header("Content-Type").empty()) {
    appendHeader(head, "Content-Type", sniffContentType(reply.body()));
  }
  head += "Content-Length: "sv;
  appendNumber(head, reply.body().size());
  head += "\r\n"sv;
  if (!keepAlive) {
    head += "Connection: close\r\n"sv;
  } else if (requestVersion < 11) {
    head += "Connection: keep-alive\r\n"sv;
  }
  head += "\r\n"sv;
  beast::buffers_suffix<std::array<asio::const_buffer, 2>> parts(std::array<asio::const_buffer, 2>{
      asio::buffer(head), asio::buffer(headRequest ? std::string_view() : std::string_view(reply.body()))});
  // Most replies fit in the socket's send buffer: written at once, they spare
  // the write's round through the loop's queue.
  beast::error_code write_error;
  parts.consume(socket_.write_some(parts, write_error));
  if (write_error && write_error != asio::error::would_block) return replySent(write_error, keepAlive);
  if (beast::buffer_bytes(parts) == 0) return replySent({}, keepAlive);
  asio::async_write(socket_, parts, [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
    if (!self->ended_) self->replySent(ec, keepAlive);
  });
}

void Connection::replySent(const beast::error_code& ec, bool keepAlive) {
  exchange_.reset();  // an idle connection holds no reply
  if (ec) return end();
  if (!keepAlive) return finish();
  if (parser_->is_done()) return nextRequest();
  // What the route left of the body is read and dropped, up to the drain
  // limit; a chunked body that turns out longer ends the connection.
  drainBody(drainLimit, [self = shared_from_this()](bool drained) { drained ? self->nextRequest() : self->finish(); });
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
  if (!expectsContinue_) return drainBody(optionsDrainLimit, reply);
  continueSent_ = true;
  sendRaw("HTTP/1.1 100 Continue\r\n\r\n", [this, reply](bool) { drainBody(optionsDrainLimit, reply); });
}

void Connection::nextRequest() {
  parser_.reset();
  headerBytes_ = 0;
  deadlineSet_ = false;
  versionChecked_ = false;
  folded_ = false;
  expectsContinue_ = continueSent_ = bodyFailed_ = false;
  refused_ = refusedEarly_ = false;
  if (buffer_.capacity() > readSize) buffer_.shrink_to_fit();
  // The next request is looked for once the loop has served what else was
  // ready. Under load its client has often sent it by then, and the read takes
  // it at once instead of finding nothing before the loop waits for the
  // socket: a system call less per request. A request already buffered goes
  // through the queue all the same, so that a client sending many requests at
  // once can't deepen the stack.
  asio::post(loop_.io(), [self = shared_from_this()] {
    if (!self->ended_) self->waitForRequest();
  });
}

// Ends a connection after its last reply. Closing a socket with unread input
// makes the system send a reset, which can destroy the reply before the client
// reads it; so the rest of the input is read and dropped for a short while first.
void Connection::finish() {
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  setTimer(lingerTime);
  buffer_.clear();
  buffer_.shrink_to_fit();
  dropInput();
}

void Connection::dropInput() {
  socket_.async_read_some(buffer_.prepare(readSize), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (self->ended_) return;
    if (ec) return self->end();
    self->dropInput();
  });
}

bool Connection::readBodyForRoute(std::size_t limit, std::string* bytes, const Request::BodyCheck& check) {
  const Request::BodyCheck* given = check ? &check : nullptr;
  if (bodyBuffered()) return readBufferedBody(limit, bytes, given);
  // The loop runs only handlers whose body has arrived; had one got here, it
  // would wait for itself.
  if (!handlerOffLoop_) return false;
  // The loop reads the rest for the worker, while the worker waits.
  std::promise<bool> result;
  auto arrived = result.get_future();
  const bool posted = loop_.post([self = shared_from_this(), limit, bytes, given, &result] {
    self->loop_.handlerBack();
    self->readBody(limit, bytes, given, [self, &result](bool ok) {
      self->loop_.handlerLeft();
      result.set_value(ok);
    });
  });
  return posted && arrived.get();
}

// Parses a body that is all in the buffer, on the thread whose handler asks
// for it. While a worker runs the handler the loop leaves the buffer, the
// parser and the body's state alone, and reads them only once the worker has
// posted the reply; so the worker may parse here without the loop.
bool Connection::readBufferedBody(std::size_t limit, std::string* bytes, const Request::BodyCheck* check) {
  if (!startBodyRead(limit, check)) return false;
  bool whole = false;
  parseBody([&whole](bool ok) { whole = ok; });  // done before it returns: nothing is left to read
  return endBodyRead(whole, bytes);
}

void Connection::readBody(std::size_t limit, std::string* bytes, const Request::BodyCheck* check, Then done) {
  if (ended_ || !startBodyRead(limit, check)) return done(false);
  bodyDone_ = [this, bytes, done](bool whole) { done(endBodyRead(whole, bytes)); };
  const auto finished = [this](bool ok) { std::exchange(bodyDone_, nullptr)(ok); };
  if (expectsContinue_ && !continueSent_ && !parser_->is_done()) {
    continueSent_ = true;
    return sendRaw("HTTP/1.1 100 Continue\r\n\r\n", [this, finished](bool) { parseBody(finished); });
  }
  parseBody(finished);
}

bool Connection::startBodyRead(std::size_t limit, const Request::BodyCheck* check) {
  if (bodyFailed_) return false;
  if (const auto length = parser_->content_length(); !parser_->is_done() && length && *length > limit) {
    bodyFailed_ = true;  // refused without reading it
    return false;
  }
  parser_->body_limit(limit);
  check_ = check;
  checked_ = 0;
  return true;
}

bool Connection::endBodyRead(bool whole, std::string* bytes) {
  check_ = nullptr;
  if (whole && !refused_) {
    auto& body = parser_->get().body();
    *bytes = std::move(body.bytes);
    body.size = 0;
    return true;
  }
  // A body refused early is drained after the reply; any other that could not
  // be read whole leaves the connection unusable.
  if (!whole && !refusedEarly_) bodyFailed_ = true;
  return false;
}

void Connection::drainBody(std::size_t limit, Then then) {
  if (const auto length = parser_->content_length(); length && *length > limit && !refusedEarly_) return then(false);
  parser_->get().body().kept = false;
  parser_->body_limit(limit);
  parseBody(std::move(then));
}

// Shows the route's check what has arrived since it last looked. Once it
// refuses, nothing more of the body is kept. False when the reading stops
// there: a body of known length can be answered at once and its rest drained
// after the reply, where a chunked one is read on to its end (or past the
// limit), which alone tells what its reply is to say of the connection.
bool Connection::checkArrived() {
  auto& body = parser_->get().body();
  if (!check_ || !body.kept || body.size == checked_) return true;
  const bool taken = (*check_)(body.since(checked_));
  checked_ = body.size;
  if (taken) return true;
  refused_ = true;
  body.kept = false;
  body.bytes = std::string();
  body.size = 0;
  if (parser_->chunked()) return true;
  refusedEarly_ = true;
  return false;
}

// Parses what has arrived of the body and reads more until it is whole; false
// on a body that is malformed, over its limit, framed by over-long lines or
// refused early by the route's check.
void Connection::parseBody(Then then) {
  if (!checkArrived()) return then(false);
  while (buffer_.size() > 0 && !parser_->is_done()) {
    beast::error_code ec;
    std::size_t used = 0;
    try {
      used = parser_->put(buffer_.data(), ec);
    } catch (const std::length_error&) {
      return then(false);  // a trailer field longer than the field store holds
    }
    buffer_.consume(used);
    if (!checkArrived()) return then(false);
    if (ec == http::error::need_more) {
      if (chunkFramingTooLong(textOf(buffer_), headerLimit)) return then(false);
      break;
    }
    if (ec) return then(false);
    if (used == 0) break;
  }
  if (parser_->is_done()) return then(true);
  if (!parser_->chunked() && parser_->get().body().kept) return receiveInPlace(std::move(then));
  socket_.async_read_some(buffer_.prepare(bodyReadSize),
                          [self = shared_from_this(), then = std::move(then)](beast::error_code ec, std::size_t n) {
                            if (self->ended_) return;
                            self->buffer_.commit(n);
                            if (ec) return then(false);  // the body ended early
                            self->parseBody(then);
                          });
}

// The rest of a body of known length, read straight into its place in large
// reads for as long as the socket has bytes, each piece shown to the check as
// it comes; then the loop waits until there are more.
void Connection::receiveInPlace(Then then) {
  auto& body = parser_->get().body();
  for (;;) {
    const std::uint64_t left = *parser_->content_length_remaining();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, inPlaceReadSize));
    char* room = body.room(want, body.size + static_cast<std::size_t>(left));
    beast::error_code ec;
    const std::size_t got = socket_.read_some(asio::buffer(room, want), ec);
    if (ec == asio::error::would_block) {
      socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), then = std::move(then)](beast::error_code e) {
        if (self->ended_) return;
        if (e) return then(false);
        self->receiveInPlace(then);
      });
      return;
    }
    if (ec) return then(false);  // the body ended early
    parser_->put(asio::const_buffer(room, got), ec);
    if (ec) return then(false);
    if (!checkArrived()) return then(false);
    if (parser_->is_done()) return then(true);
  }
}

}  // namespace vorbelune
