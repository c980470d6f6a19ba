// The answering and writing phases: the plan's answer run on the loop or on
// a worker, its reply's head made, and the reply written as the client takes
// it, with the server's own replies (refusals, 100 Continue, OPTIONS *).
#include "server/http/connection.h"

#include <array>
#include <charconv>

#include "server/http/connection_parts.h"
#include "server/http/content_sniff.h"
#include "server/http/request_checks.h"

namespace vorbelune {
using namespace std::string_view_literals;
using namespace connection_parts;

namespace {

// A reply whose client takes none of it for this long ends the connection.
constexpr auto writeStall = std::chrono::seconds(10);
// The body of "OPTIONS *" is read and dropped up to this much.
constexpr std::size_t optionsDrainLimit = 4096;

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

}  // namespace vorbelune
