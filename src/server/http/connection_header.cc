// The waiting and header phases: the next request looked for, its header read
// as it arrives and bounded in bytes, fields and time, parsed, and handed to
// the planner before any byte of its body is read.
#include "server/http/connection.h"

#include <boost/beast/http/error.hpp>
#include <utility>

#include "server/http/connection_parts.h"
#include "server/http/request_checks.h"

namespace vorbelune {
using namespace connection_parts;

namespace {

// Far more header fields than any browser sends; each costs two strings.
constexpr std::size_t mostHeaderFields = 256;
// What an idle connection keeps of its buffer for the next request; a larger
// one is let go.
constexpr std::size_t idleBufferKept = 2048;

}  // namespace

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
  if (!holdForHeader(capacity, capacity, [this] { readHeader(); })) return;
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
  exchange.requestBytes = 2 * (request.headerBytes() + request.target().size());
  holdRequestCopy();
}

// The request's copy of the header counts until the request ends, with the
// parser's, and draws on the same share as the header's reads: were a small
// header's copy counted as large, a crowd of large headers could spend the
// room above theirs and have the page's own short requests refused after all.
void Connection::holdRequestCopy() {
  if (!holdForHeader(buffer_.capacity(), exchange_->headerBytes, [this] { holdRequestCopy(); })) return;
  exchange_->plan = state_.planner(*exchange_->request);
  readBody();
}

// A header of up to `headerReadSize` bytes is a small one, which the budget
// always keeps room for: when it has none just now, the step waits for it.
// A larger header the budget can't hold is refused as too large.
bool Connection::holdForHeader(std::size_t bufferCapacity, std::size_t headerSize, Then again) {
  const Use use = headerSize <= headerReadSize ? Use::smallHeader : Use::largeHeader;
  if (holdFor(bufferCapacity, 0, use)) return true;
  if (use == Use::largeHeader) {
    refuse(plainRefusal(431));
  } else {
    whenBudgetAllows(std::move(again));
  }
  return false;
}

}  // namespace vorbelune
