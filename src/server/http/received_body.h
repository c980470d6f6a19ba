// The body of a request as the connection receives it, for Beast's parser: one
// buffer, reserved whole from Content-Length (a chunked body's grows
// geometrically), so the bytes are never moved once in. The connection reads a
// body of known length from the socket straight into the room at the end; the
// parser then only counts those bytes, and copies only what it was handed from
// elsewhere (what came along with the header, a chunked body's data).
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vorbelune {

struct ReceivedBody {
  struct value_type {
    // The body, then room made for the next bytes (zeroed, as a string's room is).
    std::string bytes;
    std::size_t size = 0;  // how much of `bytes` is body
    bool kept = true;      // false: the bytes are counted and dropped

    // Room for `n` more bytes at the end of the body. Reserved whole up to
    // `total` when the body's length is known; past that the buffer doubles.
    // The room is zeroed just ahead of the bytes that fill it, while both are
    // in the cache, rather than all at once.
    char* room(std::size_t n, std::size_t total = 0) {
      if (bytes.capacity() < std::max(total, size + n)) bytes.reserve(std::max({total, size + n, 2 * bytes.capacity()}));
      if (bytes.size() < size + n) bytes.resize(size + n);
      return bytes.data() + size;
    }
    std::string_view since(std::size_t offset) const { return {bytes.data() + offset, size - offset}; }
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      ec = {};
      if (length && body_.kept) body_.room(0, static_cast<std::size_t>(*length));
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      ec = {};
      std::size_t taken = 0;
      for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
           ++it) {
        const boost::asio::const_buffer piece = *it;
        taken += piece.size();
        if (!body_.kept) continue;
        // Bytes read into the room already lie where they belong.
        if (piece.data() != body_.bytes.data() + body_.size) {
          std::memcpy(body_.room(piece.size()), piece.data(), piece.size());
        }
        body_.size += piece.size();
      }
      return taken;
    }

    void finish(boost::beast::error_code& ec) {
      ec = {};
      body_.bytes.resize(body_.kept ? body_.size : 0);
    }

   private:
    value_type& body_;
  };
};

}  // namespace vorbelune
