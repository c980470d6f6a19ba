// One client connection of the HTTP server, served on its event loop: the wait
// for a request, its header, the route's reply and the reading of bodies are
// steps that each end by starting an asynchronous operation, so an idle
// connection holds a socket and no thread. A handler call that may block runs
// on a worker thread and hands its reply back to the loop; when it reads a
// body that has not all arrived, the loop does the reading for it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/http/event_loop.h"
#include "server/http/http.h"
#include "server/http/received_body.h"
#include "server/http/workers.h"

namespace vorbelune {

// What the loops, the connections and the workers of one server share. The
// server owns it with every worker inside a handler call, which may outlive
// the server by a little.
struct ServerState : std::enable_shared_from_this<ServerState> {
  ServerState(Handler h, BlockingTest blocks, std::size_t loopCount);

  const Handler handler;
  // Empty: any call may block.
  const BlockingTest mayBlock;
  const std::shared_ptr<Workers> workers = std::make_shared<Workers>();
  std::vector<std::unique_ptr<EventLoop>> loops;
  std::atomic<std::size_t> open{0};  // connections accepted and not yet ended
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(EventLoop& loop, ServerState& state, boost::asio::ip::tcp::socket socket);

  // The rest runs on the connection's loop.
  LoopEntry& entry() { return entry_; }
  // Starts serving: the first request's header must be complete within the
  // deadline from now.
  void start();
  // Closes the connection at once, without a reply.
  void end();

 private:
  // A request and its reply. A connection serves one request at a time, so
  // the exchange lives here; a worker running the handler holds the
  // connection, and with it the exchange.
  struct Exchange {
    template <class... RequestParts>
    explicit Exchange(bool preface, RequestParts&&... parts)
        : request(std::forward<RequestParts>(parts)...), http2Preface(preface) {}

    Request request;
    Reply reply;
    const bool http2Preface;
  };
  using Parser = boost::beast::http::request_parser<ReceivedBody>;
  using Then = std::function<void(bool ok)>;

  void waitForRequest();
  void requestBytesRead(const boost::beast::error_code& ec, std::size_t n);
  void parseHeader();
  void refuseUnreadableHeader(const boost::beast::error_code& error);
  void serveRequest();
  void runHandler();
  void readAhead();
  // The rest of the request's body, if any, is in the buffer.
  bool bodyBuffered();
  void answer();
  void send(unsigned requestVersion, bool headRequest, bool keepAlive);
  // Goes on once the reply is out, or failed to go.
  void replySent(const boost::beast::error_code& ec, bool keepAlive);
  void sendRaw(std::string bytes, Then then);
  void answerOptionsStar();
  void nextRequest();
  void finish();
  void dropInput();

  // The body, for the route: on the loop only what has arrived, from a worker
  // whatever the loop reads for it. The route's check sees each piece as it is
  // taken in: a body all in the buffer on the handler's own thread, the rest
  // on the loop.
  bool readBodyForRoute(std::size_t limit, std::string* bytes, const Request::BodyCheck& check);
  bool readBufferedBody(std::size_t limit, std::string* bytes, const Request::BodyCheck* check);
  void readBody(std::size_t limit, std::string* bytes, const Request::BodyCheck* check, Then done);
  // Sets the route's limit and check; false when the body is refused unread.
  bool startBodyRead(std::size_t limit, const Request::BodyCheck* check);
  // Hands the body over when it was read whole and the check took every piece.
  bool endBodyRead(bool whole, std::string* bytes);
  void drainBody(std::size_t limit, Then then);
  void parseBody(Then then);
  void receiveInPlace(Then then);
  bool checkArrived();

  void setTimer(std::chrono::steady_clock::duration after);
  void cancelTimer();

  EventLoop& loop_;
  ServerState& state_;
  boost::asio::ip::tcp::socket socket_;
  Endpoint peer_;   // the client's end
  Endpoint local_;  // ours
  // The header deadline, then the closing linger: either ends the connection.
  boost::asio::steady_timer timer_;
  unsigned timerGeneration_ = 0;
  LoopEntry entry_;
  boost::beast::flat_buffer buffer_;
  std::string rawOut_;  // a reply the server writes itself, kept until written
  std::string replyHead_;  // a route's reply's status line and headers, kept until written
  bool ended_ = false;

  // The request being served.
  std::optional<Parser> parser_;
  std::optional<Exchange> exchange_;
  std::size_t headerBytes_ = 0;
  bool deadlineSet_ = false;
  bool versionChecked_ = false;
  bool folded_ = false;  // a header line began with a space or a tab
  bool expectsContinue_ = false;
  bool continueSent_ = false;
  bool bodyFailed_ = false;
  bool handlerOffLoop_ = false;
  Then bodyDone_;  // a body read under way for a worker
  const Request::BodyCheck* check_ = nullptr;  // the route's, while its body is read
  std::size_t checked_ = 0;                    // how much of the body it has seen
  bool refused_ = false;                       // it refused the body
  // ... before the end of a body of known length: the reply goes at once and
  // the rest of the body is drained after it, whatever its length.
  bool refusedEarly_ = false;
  // Refuses chunk extensions over their bound; the parser holds it by reference.
  std::function<void(std::uint64_t, std::string_view, boost::beast::error_code&)> chunkHeaderCheck_;
};

}  // namespace vorbelune
