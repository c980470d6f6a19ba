#include "server/http/connection.h"

#include <array>
#include <boost/beast/http/error.hpp>
#include <charconv>
#include <limits>
#include <new>
#include <stdexcept>

#include "server/http/content_sniff.h"
#include "server/http/request_checks.h"

namespace vorbelune {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Use = RequestBudget::Use;
using namespace std::string_view_literals;

namespace {

// The request line and headers may take 1 MiB; the slack lets a header of just
// that size arrive along with the line ends around it.
constexpr std::size_t headerLimit = (1u << 20) + 4096;
constexpr auto headerDeadline = std::chrono::seconds(10);
// Far more header fields than any browser sends; each costs two strings.
constexpr std::size_t mostHeaderFields = 256;
// What a header may take of the budget's small share: a browser's whole
// header fits.
constexpr std::size_t headerReadSize = 16 * 1024;
// The least a header's read makes room for, so that one read takes most
// requests whole.
constexpr std::size_t firstReadSize = 1024;
// What an idle connection keeps of its buffer for the next request; a larger
// one is let go.
constexpr std::size_t idleBufferKept = 2048;
// The most one read takes in for a body; each read takes only what has
// arrived, so a slow body's reads stay small.
constexpr std::size_t bodyReadSize = 1 << 20;
// A body no plan took is read and dropped up to this much to keep the
// connection; beyond it the connection closes after the reply.
constexpr std::size_t drainLimit = 256 * 1024;
// A drain must see bytes this often and be over within its whole time, as
// nginx's lingering_timeout and lingering_time bound its own.
constexpr auto drainQuiet = std::chrono::seconds(2);
constexpr auto drainTime = std::chrono::seconds(30);
// How long, and how much, a closing connection reads and drops: enough for a
// client to finish an upload the reply refused and read that reply.
constexpr auto lingerTime = std::chrono::milliseconds(500);
constexpr std::size_t lingerLimit = 16u << 20;
// A reply whose client takes none of it for this long ends the connection.
constexpr auto writeStall = std::chrono::seconds(10);
// A read held back by the budget tries again this often, and gives up after
// the longest wait.
constexpr auto budgetRetry = std::chrono::milliseconds(50);
constexpr auto longestBudgetWait = std::chrono::seconds(30);
// A read of fewer bytes than this is told to the loop as a trickle, which
// may make the loop batch its wake-ups (event_loop.cc); no ordinary request
// comes in pieces that small, and one that ends in such a piece is answered
// in the same turn, which the loop counts as work.
constexpr std::size_t trickleRead = 256;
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

// The capacity the buffer will have once it has made room for `n` more bytes,
// by flat_buffer's own rule of growth.
std::size_t capacityAfterPrepare(const beast::flat_buffer& buffer, std::size_t n) {
  const std::size_t size = buffer.size();
  if (n <= buffer.capacity() - size) return buffer.capacity();
  return std::min(buffer.max_size(), std::max(2 * size, size + n));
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

// What a closing connection reads into and drops; one per loop thread, as
// nothing read there is ever looked at.
char* dropRoom() {
  thread_local std::array<char, 16 * 1024> room;
  return room.data();
}
constexpr std::size_t dropRoomSize = 16 * 1024;

}  // namespace

ServerState::ServerState(Planner p, std::size_t loopCount, std::size_t workerCount)
    : planner(std::move(p)),
      workers(std::make_shared<Workers>(workerCount)),
      // 64 MiB of request bytes at most, whatever peers send; bodies leave
      // 16 MiB of it to headers, and large headers 4 MiB to the small ones
      // every request starts with, such as the page's own.
      budget(64u << 20, 16u << 20, 4u << 20) {
  for (std::size_t i = 0; i < loopCount; ++i) loops.push_back(std::make_unique<EventLoop>());
}

Connection::Connection(EventLoop& loop, ServerState& state, tcp::socket socket)
    : loop_(loop),
      state_(state),
      socket_(std::move(socket)),
      timer_(loop.io()),
      retry_(loop.io()),
      share_(state.budget),
      buffer_(headerLimit + headerReadSize),
      chunkHeaderCheck_([](std::uint64_t, std::string_view extensions, beast::error_code& ec) {
        if (chunkExtensionsTooLong(extensions)) ec = http::error::bad_chunk_extension;
      }) {}

Connection::Exchange::Exchange() = default;

template <class Step>
auto Connection::guarded(Step step) {
  return [self = shared_from_this(), step = std::move(step)](auto&&... args) mutable {
    if (self->ended_) return;
    try {
      step(std::forward<decltype(args)>(args)...);
    } catch (const std::bad_alloc&) {
      self->end();
    } catch (const std::length_error&) {
      self->end();
    }
  };
}

void Connection::start() {
  guarded([this] {
    beast::error_code ignored;
    socket_.non_blocking(true, ignored);
    socket_.set_option(tcp::no_delay(true), ignored);
    peer_ = endpointOf(socket_.remote_endpoint(ignored));
    local_ = endpointOf(socket_.local_endpoint(ignored));
    newExchange();
    enter(Phase::header);
    setTimer(Clock::now() + headerDeadline);
    exchange_->deadlineSet = true;
    readHeader();
  })();
}

void Connection::end() {
  if (ended_) return;
  const auto keep = shared_from_this();  // the loop's reference goes below
  ended_ = true;
  beast::error_code ignored;
  socket_.close(ignored);
  cancelTimer();
  retry_.cancel();
  share_.holdExactly(0, Use::smallHeader);
  loop_.forget(*this);
  --state_.open;
}

void Connection::newExchange() {
  exchange_.emplace();
  Parser& parser = exchange_->parser;
  parser.header_limit(headerLimit);
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // set by the plan
  parser.on_chunk_header(chunkHeaderCheck_);
}

// A connection may be ended to make room while it waits on its client, and
// while it serves a request that is not trusted: a client without the token
// holds no connection that the page may need.
void Connection::enter(Phase phase) {
  inputTaken_ = false;
  loop_.markBusy(*this);
  const bool waitsOnClient =
      phase == Phase::waiting || phase == Phase::header || phase == Phase::draining || phase == Phase::closing;
  const bool servesTrusted = exchange_ && exchange_->request && exchange_->plan.trusted;
  if (waitsOnClient || !servesTrusted) loop_.markEvictable(*this);
}

void Connection::setTimer(Clock::time_point at) {
  const unsigned generation = ++timerGeneration_;
  timer_.expires_at(at);
  timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
    if (!ec && generation == self->timerGeneration_) self->end();
  });
}

void Connection::cancelTimer() {
  ++timerGeneration_;
  timer_.cancel();
}

void Connection::whenReadable(Then then) {
  socket_.async_wait(tcp::socket::wait_read, guarded([this, then = std::move(then)](beast::error_code ec) {
                       if (ec) return end();
                       inputTaken_ = false;
                       then();
                     }));
}

void Connection::whenBudgetAllows(Then then) {
  if (parkedSince_ == Clock::time_point{}) parkedSince_ = Clock::now();
  if (Clock::now() - parkedSince_ > longestBudgetWait) return end();
  retry_.expires_after(budgetRetry);
  retry_.async_wait(guarded([this, then = std::move(then)](beast::error_code ec) {
    inputTaken_ = false;
    if (!ec) then();
  }));
}

bool Connection::holdFor(std::size_t bufferCapacity, std::size_t bodyCapacity, Use use) {
  const std::size_t request = exchange_ ? exchange_->requestBytes : 0;
  if (!share_.holdExactly(bufferCapacity + request + bodyCapacity, use)) return false;
  if (exchange_) exchange_->bodyCapacity = bodyCapacity;
  parkedSince_ = {};
  return true;
}

void Connection::settleShare() {
  const std::size_t body = exchange_ ? exchange_->bodyCapacity : 0;
  const std::size_t request = exchange_ ? exchange_->requestBytes : 0;
  share_.holdExactly(buffer_.capacity() + request + body, Use::smallHeader);  // a fall, always allowed
}

// Between requests no deadline runs. The next request is read at once where
// it has come, as under load it often has; only a connection that finds
// nothing waits, and holds at most a small buffer while it does.
void Connection::waitForRequest() {
  enter(Phase::header);
  if (buffer_.size() > 0) return parseHeader();
  // Tried at once, in the room the buffer has (one small read takes most
  // requests whole); only a connection that finds nothing waits.
  if (!holdFor(capacityAfterPrepare(buffer_, firstReadSize), 0, Use::smallHeader)) {
    return whenBudgetAllows([this] { waitForRequest(); });
  }
  beast::error_code ec;
  const auto into = buffer_.prepare(std::max(firstReadSize, buffer_.capacity()));
  const std::size_t n = socket_.read_some(into, ec);
  if (ec != asio::error::would_block) return headerBytesRead(ec, n, n < into.size());
  if (buffer_.capacity() > idleBufferKept) {
    buffer_.shrink_to_fit();
    settleShare();
  }
  enter(Phase::waiting);
  whenReadable([this] {
    enter(Phase::header);
    setTimer(Clock::now() + headerDeadline);
    exchange_->deadlineSet = true;
    readHeader();
  });
}

// Reads what has arrived of a header, in room as large as what it has
// already (the buffer doubles anyway), at least enough for most requests
// whole. A header that outgrows the budget's small share and finds the budget
// spent is refused as too large; a small one waits for room, within its
// deadline.
void Connection::readHeader() {
  const std::size_t room = std::min(std::max(firstReadSize, buffer_.size()), buffer_.max_size() - buffer_.size());
  const std::size_t capacity = capacityAfterPrepare(buffer_, room);
  const Use use = capacity <= headerReadSize ? Use::smallHeader : Use::largeHeader;
  if (!holdFor(capacity, 0, use)) {
    if (use == Use::largeHeader) return refuse(plainRefusal(431));
    return whenBudgetAllows([this] { readHeader(); });
  }
  const auto into = buffer_.prepare(room);
  // After a read that took all the socket had, the next waits for more at
  // once: a read now would find nothing.
  if (!std::exchange(inputTaken_, false)) {
    beast::error_code ec;
    const std::size_t n = socket_.read_some(into, ec);
    if (ec != asio::error::would_block) return headerBytesRead(ec, n, n < room);
  }
  socket_.async_read_some(
      into, guarded([this, room](beast::error_code error, std::size_t n) { headerBytesRead(error, n, n < room); }));
}

void Connection::headerBytesRead(const beast::error_code& ec, std::size_t n, bool tookAll) {
  buffer_.commit(n);
  if (ec) return end();  // the client closed or reset
  inputTaken_ = tookAll;
  if (n < trickleRead) loop_.trickled();
  parseHeader();
}

// The header lines counted as they arrive, up to the empty line that ends the
// header: over the bound, the header is refused before the parser makes two
// strings of each.
bool Connection::tooManyFields() {
  Exchange& exchange = *exchange_;
  const std::string_view received = textOf(buffer_);
  while (!exchange.headerEndSeen && exchange.scanned < received.size()) {
    const std::size_t line_end = received.find('\n', exchange.scanned);
    if (line_end == std::string_view::npos) {
      exchange.scanned = received.size();
      break;
    }
    const std::size_t line_start = exchange.lineStart;
    const std::size_t length = line_end - line_start;
    exchange.headerEndSeen = exchange.lineEnds > 0 && (length == 0 || (length == 1 && received[line_start] == '\r'));
    ++exchange.lineEnds;
    exchange.scanned = exchange.lineStart = line_end + 1;
  }
  return exchange.lineEnds > mostHeaderFields + 2;  // the request line and the empty line too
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
  Exchange& exchange = *exchange_;
  // Until the request line is whole the parser has taken none of it, so what
  // is buffered starts where the request does; after that a line end that
  // starts the buffer is the header's own, read apart from the line before.
  if (!exchange.requestLineSeen) {
    const std::size_t empty_lines = emptyLinesBefore(textOf(buffer_));
    buffer_.consume(empty_lines);
    exchange.headerBytes += empty_lines;
    const std::string_view received = textOf(buffer_);
    if (const std::size_t line_end = received.find("\r\n"); line_end != std::string_view::npos) {
      exchange.requestLineSeen = true;
      const std::size_t minor = laterMinorVersionAt(received.substr(0, line_end));
      if (minor != std::string_view::npos) static_cast<char*>(buffer_.data().data())[minor] = '1';
    }
  }
  if (exchange.requestLineSeen && tooManyFields()) return refuse(plainRefusal(431));

  // The parser takes the request line as soon as it is whole, and the fields
  // only all at once.
  beast::error_code ec = http::error::need_more;
  if (buffer_.size() > 0) {
    std::size_t used = 0;
    try {
      used = exchange.parser.put(buffer_.data(), ec);
    } catch (const std::length_error&) {
      ec = http::error::header_limit;
    }
    exchange.folded = exchange.folded || hasFoldedLine(textOf(buffer_).substr(0, used));
    // A refused header stays whole in the buffer (from the line after the
    // request line): its refusal is worded from the lines before the bad one too.
    if (ec && ec != http::error::need_more) return refuseUnreadableHeader(ec);
    buffer_.consume(used);
    exchange.headerBytes += used;
    exchange.scanned -= std::min(used, exchange.scanned);
    exchange.lineStart -= std::min(used, exchange.lineStart);
  }
  if (ec == http::error::need_more) {
    if (!exchange.deadlineSet) {
      setTimer(Clock::now() + headerDeadline);
      exchange.deadlineSet = true;
    }
    return readHeader();
  }
  if (ec) return refuseUnreadableHeader(ec);

  cancelTimer();
  if (exchange.headerBytes > headerLimit) return refuseUnreadableHeader(http::error::header_limit);
  if (exchange.folded) return refuse(plainRefusal(400, "invalid header name"));
  planRequest();
}

void Connection::refuseUnreadableHeader(const beast::error_code& error) {
  cancelTimer();
  const std::string_view received = textOf(buffer_);
  if (error == http::error::bad_version && isHttp2Preface(received)) {
    exchange_->http2Preface = true;
    exchange_->request.emplace("PRI", "*", 20, std::vector<Request::Header>());
    exchange_->plan = state_.planner(*exchange_->request);
    return answer();
  }
  if (const auto reply = replyToUnreadableHeader(error, received)) return refuse(*reply);
  end();  // the peer closed or reset
}

// The header is whole: the planner settles what becomes of the request before
// any byte of its body is read.
void Connection::planRequest() {
  Exchange& exchange = *exchange_;
  exchange.parser.eager(true);  // from here on the body, as much as has arrived at each step
  const auto& header = exchange.parser.get().base();
  if (const auto reply = replyToRefusedHeader(header)) return refuse(*reply);
  exchange.expectsContinue = header.version() >= 11 && !header[http::field::expect].empty();
  if (header.method() == http::verb::options && header.target() == "*") return answerOptionsStar();

  std::vector<Request::Header> headers;
  headers.reserve(static_cast<std::size_t>(std::distance(header.begin(), header.end())));
  for (const auto& field : header) headers.push_back({std::string(field.name_string()), std::string(field.value())});
  Request& request = exchange.request.emplace(std::string(header.method_string()), std::string(header.target()),
                                              header.version(), std::move(headers));
  if (!request.wellFormed()) return refuse(plainRefusal(400));
  request.setEnds(peer_, local_);
  // The request's copy of the header counts until the request ends, with the
  // parser's: a header the budget can't hold that long is refused as too large.
  exchange.requestBytes = 2 * (request.headerBytes() + request.target().size());
  if (!holdFor(buffer_.capacity(), 0, Use::largeHeader)) return refuse(plainRefusal(431));
  exchange.plan = state_.planner(request);
  readBody();
}

// The body is read only for a plan that takes one, and only when its
// declared length is within the plan's limit; any other answer goes out
// without it.
void Connection::readBody() {
  Exchange& exchange = *exchange_;
  Parser& parser = exchange.parser;
  if (parser.is_done()) return answer();
  const auto length = parser.content_length();
  if (exchange.plan.bodyLimit == 0) {
    exchange.refused = true;
    exchange.drainable = drainLimit;
    exchange.request->setBody(GrowingBytes(), false);
    return answer();
  }
  if (length && *length > exchange.plan.bodyLimit) {
    exchange.refused = true;  // the rest of a longer body is not read
    exchange.request->setBody(GrowingBytes(), false);
    return answer();
  }
  auto& body = parser.get().body();
  body.most = length ? static_cast<std::size_t>(*length) : exchange.plan.bodyLimit + 1;
  parser.body_limit(exchange.plan.bodyLimit);
  enter(Phase::body);
  if (exchange.expectsContinue) {
    exchange.continueSent = true;
    return sendRaw("HTTP/1.1 100 Continue\r\n\r\n", [this] {
      enter(Phase::body);
      receiveBody();
    });
  }
  receiveBody();
}

// Shows the plan's check what has arrived since it last looked. Once it
// refuses, nothing more of the body is kept. False when the reading stops
// there: a body of known length is answered at once and its rest dropped
// after the reply, where a chunked one is read on to its end (or past the
// limit), which alone tells what its reply is to say of the connection.
bool Connection::checkArrived() {
  Exchange& exchange = *exchange_;
  auto& body = exchange.parser.get().body();
  if (!exchange.plan.bodyCheck || !body.kept || body.size == exchange.checked) return true;
  const bool taken = exchange.plan.bodyCheck(body.since(exchange.checked));
  exchange.checked = body.size;
  if (taken) return true;
  exchange.refused = true;
  body.kept = false;
  body.bytes.release();
  body.size = 0;
  exchange.bodyCapacity = 0;
  settleShare();
  if (exchange.parser.chunked()) return true;
  exchange.drainable = static_cast<std::size_t>(*exchange.parser.content_length());
  return false;
}

// Parses what is buffered of the body; false on a body that is malformed,
// over its limit or framed by over-long lines.
Connection::Parsed Connection::parseBuffered() {
  Exchange& exchange = *exchange_;
  Parser& parser = exchange.parser;
  while (buffer_.size() > 0 && !parser.is_done()) {
    auto& body = parser.get().body();
    if (body.kept && !holdFor(buffer_.capacity(), body.capacityFor(buffer_.size()), Use::body)) {
      return Parsed::starved;
    }
    beast::error_code ec;
    std::size_t used = 0;
    try {
      used = parser.put(buffer_.data(), ec);
    } catch (const std::length_error&) {
      return Parsed::broken;  // a trailer field longer than the field store holds
    }
    buffer_.consume(used);
    if (ec == http::error::need_more) {
      const std::string_view pending = textOf(buffer_);
      if (chunkFramingTooLong(pending, headerLimit) || unbalancedChunkQuote(pending)) return Parsed::broken;
      break;
    }
    if (ec) return Parsed::broken;
    if (used == 0) break;
  }
  return Parsed::on;
}

// Reads the body the plan takes until it is whole, in reads sized to what has
// arrived: a body of known length straight into its place, a chunked one
// through the buffer. When the budget is spent the reading stops until there
// is room again (the client's sending then waits in its own buffers).
void Connection::receiveBody() {
  Exchange& exchange = *exchange_;
  Parser& parser = exchange.parser;
  const Parsed parsed = parseBuffered();
  if (parsed == Parsed::broken) return bodyRead(false);
  if (!checkArrived()) return bodyRead(false);
  if (parser.is_done()) return bodyRead(true);
  if (parsed == Parsed::starved) return whenBudgetAllows([this] { receiveBody(); });
  // Sized to what has arrived; after a read that took all the socket had,
  // the next waits for more at once, in room for a trickle.
  const bool drained = std::exchange(inputTaken_, false);
  auto& body = parser.get().body();
  beast::error_code ec;
  const std::size_t ready = drained ? 0 : socket_.available(ec);
  const std::size_t size = ready > 0 ? std::min(ready, bodyReadSize) : firstReadSize;
  std::function<void(const beast::error_code&, std::size_t, bool)> taken;
  asio::mutable_buffer into;
  if (!parser.chunked() && body.kept) {
    const auto left = *parser.content_length_remaining();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
    if (!holdFor(buffer_.capacity(), body.capacityFor(want), Use::body)) {
      return whenBudgetAllows([this] { receiveBody(); });
    }
    char* room = body.room(want);
    into = asio::buffer(room, want);
    taken = [this, room](const beast::error_code& readError, std::size_t n, bool tookAll) {
      beast::error_code error = readError;
      if (!error) exchange_->parser.put(asio::const_buffer(room, n), error);
      bodyBytesRead(error, n, tookAll);
    };
  } else {
    if (!holdFor(capacityAfterPrepare(buffer_, size), exchange.bodyCapacity, Use::body)) {
      return whenBudgetAllows([this] { receiveBody(); });
    }
    into = buffer_.prepare(size);
    taken = [this](const beast::error_code& error, std::size_t n, bool tookAll) {
      buffer_.commit(n);
      bodyBytesRead(error, n, tookAll);
    };
  }
  if (ready > 0) {
    const std::size_t n = socket_.read_some(into, ec);
    if (ec != asio::error::would_block) return taken(ec, n, n >= ready);
  }
  socket_.async_read_some(into, guarded([taken, want = into.size()](beast::error_code error, std::size_t n) {
                            taken(error, n, n < want);
                          }));
}

void Connection::bodyBytesRead(const beast::error_code& ec, std::size_t n, bool tookAll) {
  if (ec) return bodyRead(false);  // the body ended early, or was malformed
  inputTaken_ = tookAll;
  if (n < trickleRead) loop_.trickled();
  receiveBody();
}

void Connection::bodyRead(bool whole) {
  Exchange& exchange = *exchange_;
  auto& body = exchange.parser.get().body();
  // A body refused early is dropped after the reply; any other that could
  // not be read whole leaves the connection unusable.
  if (!whole && !(exchange.refused && exchange.drainable > 0)) exchange.broken = true;
  const bool taken = whole && !exchange.refused;
  if (taken) body.bytes.resize(body.size);
  exchange.request->setBody(taken ? std::move(body.bytes) : GrowingBytes(), taken);
  body.bytes.release();
  body.size = 0;
  answer();
}

// An answer that can't block runs here, on the loop; any other goes to a
// worker with the request complete, and posts its reply back.
void Connection::answer() {
  enter(Phase::answering);
  Exchange& exchange = *exchange_;
  if (!exchange.plan.mayBlock) {
    exchange.plan.answer(exchange.reply, *exchange.request);
    return sendReply();
  }
  loop_.handlerLeft();
  const bool started = state_.workers->run([state = state_.shared_from_this(), self = shared_from_this(), &exchange] {
    bool failed = false;
    try {
      exchange.plan.answer(exchange.reply, *exchange.request);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    self->loop_.post([self, failed] {
      self->loop_.handlerBack();
      if (self->ended_) return;
      if (failed) return self->end();
      self->guarded([&] { self->sendReply(); })();
    });
  });
  if (!started) {
    loop_.handlerBack();
    end();  // no thread to be had: drop this client
  }
}

bool Connection::keepsAlive() const {
  const Exchange& exchange = *exchange_;
  if (exchange.http2Preface || exchange.broken) return false;
  const Parser& parser = exchange.parser;
  const auto& message = parser.get();
  if (!message.keep_alive() || sameHeaderName(exchange.reply.header("Connection"), "close")) return false;
  // An HTTP/1.0 client's next message can't be trusted to be framed as this
  // chunked one was.
  if (message.version() < 11 && parser.chunked()) return false;
  if (parser.is_done()) return true;
  // A client that asked for "100 Continue" and got none may send its body
  // or the next request: which one comes can't be told apart.
  if (exchange.expectsContinue && !exchange.continueSent) return false;
  const auto length = parser.content_length();
  return length ? *length <= exchange.drainable : exchange.drainable > 0;
}

// Writes the reply the plan's answer filled in. It goes out as HTTP/1.1 with
// its length, also for HEAD, which gets the length a GET would get and no body.
void Connection::sendReply() {
  Exchange& exchange = *exchange_;
  const Reply& reply = exchange.reply;
  const int status = reply.status();
  const unsigned version = exchange.http2Preface ? 20 : exchange.parser.get().version();
  exchange.keepAlive = keepsAlive();
  std::string& head = out_;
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
  if (!exchange.keepAlive) {
    head += "Connection: close\r\n"sv;
  } else if (version < 11) {
    head += "Connection: keep-alive\r\n"sv;
  }
  head += "\r\n"sv;
  const bool head_request = !exchange.http2Preface && exchange.parser.get().method() == http::verb::head;
  outBody_ = head_request ? std::string_view() : std::string_view(reply.body());
  written_ = 0;
  stalled_ = false;
  afterWrite_ = [this] { replySent(); };
  enter(Phase::writing);
  writeOut();
}

// Writes what is left of the head and body. Most replies fit in the socket's
// send buffer and go at once; the rest go as the client takes them, and a
// client that takes nothing for a while loses the connection.
void Connection::writeOut() {
  bool progressed = false;
  for (;;) {
    const std::string_view head = std::string_view(out_).substr(std::min(written_, out_.size()));
    const std::string_view body = outBody_.substr(written_ > out_.size() ? written_ - out_.size() : 0);
    if (head.empty() && body.empty()) {
      cancelTimer();
      return std::exchange(afterWrite_, nullptr)();
    }
    const std::array<asio::const_buffer, 2> parts{asio::buffer(head), asio::buffer(body)};
    beast::error_code ec;
    const std::size_t n = socket_.write_some(parts, ec);
    if (ec == asio::error::would_block) break;
    if (ec) return end();  // the client has gone
    written_ += n;
    progressed = true;
  }
  if (progressed || !stalled_) {
    stalled_ = true;
    setTimer(Clock::now() + writeStall);
    loop_.markEvictable(*this);  // a client that does not read may make room
  }
  socket_.async_wait(tcp::socket::wait_write, guarded([this](beast::error_code ec) {
                       if (ec) return end();
                       writeOut();
                     }));
}

void Connection::replySent() {
  loop_.replied();
  if (!exchange_->keepAlive) return finish();
  if (exchange_->parser.is_done()) return nextRequest();
  drain(exchange_->drainable, [this](bool drained) { drained ? nextRequest() : finish(); });
}

void Connection::sendRaw(std::string bytes, Then then) {
  out_ = std::move(bytes);
  outBody_ = {};
  written_ = 0;
  stalled_ = false;
  afterWrite_ = std::move(then);
  enter(Phase::writing);
  writeOut();
}

// The server's own refusal: the connection closes after it.
void Connection::refuse(std::string reply) {
  cancelTimer();
  sendRaw(std::move(reply), [this] { finish(); });
}

void Connection::answerOptionsStar() {
  const auto reply = [this](bool drained) {
    const bool keep_alive = drained && exchange_->parser.get().keep_alive();
    std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n";
    if (!keep_alive) text += "Connection: close\r\n";
    text += "\r\n";
    sendRaw(std::move(text), [this, keep_alive] { keep_alive ? nextRequest() : finish(); });
  };
  if (exchange_->parser.is_done()) return reply(true);
  if (!exchange_->expectsContinue) return drain(optionsDrainLimit, reply);
  exchange_->continueSent = true;
  sendRaw("HTTP/1.1 100 Continue\r\n\r\n", [this, reply] { drain(optionsDrainLimit, reply); });
}

// Reads and drops the rest of a body, up to `limit` bytes of it and within
// the drain's time; `then` learns whether it came whole.
void Connection::drain(std::size_t limit, std::function<void(bool)> then) {
  Parser& parser = exchange_->parser;
  if (const auto length = parser.content_length(); length && *length > limit) return then(false);
  enter(Phase::draining);
  auto& body = parser.get().body();
  body.kept = false;
  body.bytes.release();
  body.size = 0;
  exchange_->bodyCapacity = 0;
  settleShare();
  parser.body_limit(limit);
  exchange_->drainStart = Clock::now();
  setTimer(exchange_->drainStart + drainQuiet);
  dropBody(std::move(then));
}

void Connection::dropBody(std::function<void(bool)> then) {
  Parser& parser = exchange_->parser;
  if (parseBuffered() == Parsed::broken) return then(false);
  if (parser.is_done()) {
    cancelTimer();
    return then(true);
  }
  beast::error_code ec;
  const std::size_t want = std::min(std::max<std::size_t>(socket_.available(ec), firstReadSize), headerReadSize);
  if (!holdFor(capacityAfterPrepare(buffer_, want), 0, Use::smallHeader)) return then(false);
  const std::size_t got = socket_.read_some(buffer_.prepare(want), ec);
  buffer_.commit(got);
  if (ec == asio::error::would_block) {
    return whenReadable([this, then = std::move(then)] { dropBody(then); });
  }
  if (ec) return then(false);
  setTimer(std::min(Clock::now() + drainQuiet, exchange_->drainStart + drainTime));
  dropBody(std::move(then));
}

void Connection::nextRequest() {
  newExchange();
  if (buffer_.capacity() > headerReadSize) buffer_.shrink_to_fit();
  settleShare();
  // The next request is looked for once the loop has served what else was
  // ready. Under load its client has often sent it by then, and the read takes
  // it at once instead of finding nothing before the loop waits for the
  // socket: a system call less per request. A request already buffered goes
  // through the queue all the same, so that a client sending many requests at
  // once can't deepen the stack.
  asio::post(loop_.io(), guarded([this] { waitForRequest(); }));
}

// Ends a connection after its last reply. Closing a socket with unread input
// makes the system send a reset, which can destroy the reply before the client
// reads it; so the rest of the input is read and dropped for a short while first.
void Connection::finish() {
  enter(Phase::closing);
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  setTimer(Clock::now() + lingerTime);
  exchange_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  settleShare();
  dropInput();
}

void Connection::dropInput() {
  for (;;) {
    beast::error_code ec;
    const std::size_t got = socket_.read_some(asio::buffer(dropRoom(), dropRoomSize), ec);
    if (ec == asio::error::would_block) break;
    dropped_ += got;
    if (ec || dropped_ > lingerLimit) return end();
  }
  whenReadable([this] { dropInput(); });
}

}  // namespace vorbelune
