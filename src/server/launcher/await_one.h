// Waiting on the calling thread for one asynchronous operation. Beast's
// deadlines work on asynchronous operations only, so a thread that owns an
// io_context starts the operation and runs the context until it has finished.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/error.hpp>
#include <cstddef>

namespace vorbelune {

// `start` receives the completion handler, (error_code, std::size_t), to pass to
// the operation it begins. Returns the operation's error.
template <class Start>
boost::beast::error_code awaitOne(boost::asio::io_context& io, Start start) {
  boost::beast::error_code result;
  start([&result](boost::beast::error_code ec, std::size_t) { result = ec; });
  io.restart();
  io.run();
  return result;
}

}  // namespace vorbelune
