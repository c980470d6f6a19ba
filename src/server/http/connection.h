// One client connection of the HTTP server, served on its event loop in the
// cycle of Beast's server examples: read a request's header, ask the planner
// what to do with it, read its body whole (when the plan takes one), answer,
// write the reply, and start again or close. Every step ends by starting an
// asynchronous operation, so a waiting connection holds a socket and no
// thread; only a plan's answer that may block goes to a worker, with the
// request complete, and comes back to the loop with its reply. The socket,
// the parser and the buffer are the loop's alone.
//
// The steps are in one file per phase or two: connection_header.cc (waiting,
// header), connection_body.cc (body), connection_reply.cc (answering,
// writing), connection_drain.cc (draining, closing); the connection's life and
// phase changes in connection.cc, its share of the request budget in
// connection_budget.cc.
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/http/event_loop.h"
#include "server/http/http.h"
#include "server/http/received_body.h"
#include "server/http/request_budget.h"
#include "server/http/workers.h"

namespace vorbelune {

// What the loops, the connections and the workers of one server share. The
// server owns it with every worker inside an answer, which may outlive the
// server by a little.
struct ServerState : std::enable_shared_from_this<ServerState> {
  ServerState(Planner p, std::size_t loopCount, std::size_t workerCount);

  const Planner planner;
  const std::shared_ptr<Workers> workers;
  RequestBudget budget;
  std::vector<std::unique_ptr<EventLoop>> loops;
  std::atomic<std::size_t> open{0};  // connections accepted and not yet ended
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // What the connection is doing. Each phase is bounded in time or may be
  // ended to make room for a new connection (evictable); a connection that
  // serves a request not trusted by its plan is evictable in every phase:
  enum class Phase {
    waiting,    // for the next request's first byte: evictable, holds no buffer
    header,     // a header arriving: the header deadline; evictable
    body,       // a body the plan takes arriving: no deadline while it comes,
                // a deadline while held back by the budget
    answering,  // the plan's answer running, on the loop or a worker
    writing,    // the reply going out: ends when it makes no progress for a
                // while; evictable while the client does not read
    draining,   // dropping a body the plan did not take, to keep the
                // connection: bounded in time and bytes; evictable
    closing,    // after the last reply, dropping what still comes so the reply
                // is not reset: bounded in time and bytes; evictable
  };

  Connection(EventLoop& loop, ServerState& state, boost::asio::ip::tcp::socket socket);

  // The rest runs on the connection's loop.
  LoopEntry& entry() { return entry_; }
  // Starts serving: the first request's header must be complete within the
  // deadline from now.
  void start();
  // Closes the connection at once, without a reply.
  void end();

 private:
  using Parser = boost::beast::http::request_parser<ReceivedBody>;
  using Then = std::function<void()>;

  // One request and its reply, made anew for each request.
  struct Exchange {
    Exchange();

    Parser parser;
    std::optional<Request> request;
    Reply reply;
    RequestPlan plan;
    bool http2Preface = false;
    // The header, as it arrives.
    bool deadlineSet = false;
    std::size_t headerBytes = 0;   // taken by the parser, empty lines before it included
    std::size_t lineEnds = 0;      // lines of the header seen so far
    std::size_t scanned = 0;       // how far into the buffer they were counted
    std::size_t lineStart = 0;     // where in the buffer the line being counted starts
    bool headerEndSeen = false;    // the empty line that ends it was counted
    bool requestLineSeen = false;  // its version was looked at
    bool folded = false;           // a line began with a space or a tab
    std::size_t requestBytes = 0;  // what the request and the parser hold of the header
    // The body.
    bool expectsContinue = false;
    bool continueSent = false;
    std::size_t bodyCapacity = 0;  // what the body holds, taken from the budget
    std::size_t checked = 0;       // how much of the body the plan's check has seen
    bool refused = false;          // the plan's limit or check refused it
    bool broken = false;           // it could not be read: the connection can't go on
    std::size_t drainable = 0;     // how much of it may be dropped to keep the connection
    std::chrono::steady_clock::time_point drainStart{};
    // The reply.
    bool keepAlive = false;
  };

  // How far the body parsed from the buffer got.
  enum class Parsed { on, starved, broken };  // starved: the budget held it back

  // Wraps a step that runs later on the loop: it is skipped once the
  // connection has ended, and an allocation that fails inside it ends this
  // connection alone.
  // Its life (connection.cc).
  template <class Step>
  auto guarded(Step step);  // defined in connection_parts.h
  void newExchange();
  // Moves to `phase`: makes the connection evictable or not as the phase
  // says; the phase's deadline is set by the step that enters it.
  void enter(Phase phase);
  void setTimer(std::chrono::steady_clock::time_point at);
  void cancelTimer();
  void whenReadable(Then then);
  void nextRequest();

  // Its share of the budget (connection_budget.cc).
  // Tries `then` again shortly, while the budget has no room; a connection
  // held back too long ends.
  void whenBudgetAllows(Then then);
  // Brings the budget share to the buffer's capacity, the request's copy of
  // its header and `bodyCapacity`; false, and nothing changed, when the budget
  // refuses a rise for `use`.
  bool holdFor(std::size_t bufferCapacity, std::size_t bodyCapacity, RequestBudget::Use use);
  // The same for what is held now, after a fall.
  void settleShare();

  // Waiting and header (connection_header.cc).
  void waitForRequest();
  void readHeader();
  void headerBytesRead(const boost::beast::error_code& ec, std::size_t n, bool tookAll);
  bool tooManyFields();
  void parseHeader();
  void refuseUnreadableHeader(const boost::beast::error_code& error);
  void planRequest();
  // Takes the budget for the request's copy of its header, then plans it.
  void holdRequestCopy();
  // Brings the share to `bufferCapacity` and the request's copy for a header
  // of `headerSize` bytes. False when the budget refused: a large header has
  // then been refused, and a small one will try `again`.
  bool holdForHeader(std::size_t bufferCapacity, std::size_t headerSize, Then again);

  // Body (connection_body.cc).
  void readBody();
  bool checkArrived();
  Parsed parseBuffered();
  void receiveBody();
  void bodyBytesRead(const boost::beast::error_code& ec, std::size_t n, bool tookAll);
  void bodyRead(bool whole);

  // Answering and writing (connection_reply.cc).
  void answer();
  bool keepsAlive() const;
  void sendReply();
  void writeOut();
  void replySent();
  void sendRaw(std::string bytes, Then then);
  void refuse(std::string reply);
  void answerOptionsStar();

  // Draining and closing (connection_drain.cc).
  void drain(std::size_t limit, std::function<void(bool)> then);
  void dropBody(std::function<void(bool)> then);
  void finish();
  void dropInput();

  EventLoop& loop_;
  ServerState& state_;
  boost::asio::ip::tcp::socket socket_;
  Endpoint peer_;                    // the client's end
  Endpoint local_;                   // ours
  boost::asio::steady_timer timer_;  // the phase's deadline
  unsigned timerGeneration_ = 0;
  boost::asio::steady_timer retry_;  // a read held back by the budget
  std::chrono::steady_clock::time_point parkedSince_{};
  LoopEntry entry_;
  bool ended_ = false;
  BudgetShare share_;
  boost::beast::flat_buffer buffer_;
  // What is being written: a reply's head (or the server's own reply) and
  // its body, how much of them has gone, and what comes after.
  std::string out_;
  std::string_view outBody_;
  std::size_t written_ = 0;
  bool stalled_ = false;  // the write has waited for the client
  Then afterWrite_;
  std::size_t dropped_ = 0;  // bytes read and dropped while closing
  // The last read took all the socket had: the next waits for more instead
  // of asking first, a trickling client's system calls saved.
  bool inputTaken_ = false;
  std::optional<Exchange> exchange_;
  // Refuses chunk extensions over their bound; each parser holds it by reference.
  std::function<void(std::uint64_t, std::string_view, boost::beast::error_code&)> chunkHeaderCheck_;
};

}  // namespace vorbelune
