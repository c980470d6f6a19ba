// What the files of a connection's steps share: the names they use, the
// bounds they keep to, the helpers for the read buffer, and the guard a step
// that runs later is wrapped in. Only those files include it.
#pragma once

#include <algorithm>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string_view>

#include "server/http/connection.h"

namespace vorbelune {
namespace connection_parts {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Use = RequestBudget::Use;

// The request line and headers may take 1 MiB; the slack lets a header of just
// that size arrive along with the line ends around it.
constexpr std::size_t headerLimit = (1u << 20) + 4096;
constexpr auto headerDeadline = std::chrono::seconds(10);
// What a header may take of the budget's small share: a browser's whole
// header fits.
constexpr std::size_t headerReadSize = 16 * 1024;
// The least a header's read makes room for, so that one read takes most
// requests whole.
constexpr std::size_t firstReadSize = 1024;
// A read of fewer bytes than this is told to the loop as a trickle, which
// may make the loop batch its wake-ups (event_loop.cc); no ordinary request
// comes in pieces that small, and one that ends in such a piece is answered
// in the same turn, which the loop counts as work.
constexpr std::size_t trickleRead = 256;

inline std::string_view textOf(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

// The capacity the buffer will have once it has made room for `n` more bytes,
// by flat_buffer's own rule of growth.
inline std::size_t capacityAfterPrepare(const beast::flat_buffer& buffer, std::size_t n) {
  const std::size_t size = buffer.size();
  if (n <= buffer.capacity() - size) return buffer.capacity();
  return std::min(buffer.max_size(), std::max(2 * size, size + n));
}

}  // namespace connection_parts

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

}  // namespace vorbelune
