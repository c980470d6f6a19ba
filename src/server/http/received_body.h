// The body of a request as the connection receives it, for Beast's parser: one
// buffer that grows with what has arrived, never with what is declared, so a
// peer that announces 20 MiB and sends a byte costs a byte. The connection
// reads a body of known length from the socket straight into the room at the
// end; the parser then only counts those bytes, and copies only what it was
// handed from elsewhere (what came along with the header, a chunked body's data).
#pragma once

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "server/http/growing_bytes.h"

namespace vorbelune {

struct ReceivedBody {
  struct value_type {
    // The body, then room made for the bytes being read.
    GrowingBytes bytes;
    std::size_t size = 0;  // how much of `bytes` is body
    bool kept = true;      // false: the bytes are counted and dropped
    // The most the buffer ever needs: the body's declared length, or its
    // limit and a byte. Growth stops there.
    std::size_t most = 0;

    // The capacity that takes `n` more bytes: the present one when they fit,
    // else double it (bounded by `most`), at least what they need.
    std::size_t capacityFor(std::size_t n) const {
      const std::size_t need = size + n;
      if (need <= bytes.capacity()) return bytes.capacity();
      return std::max(need, std::min(2 * bytes.capacity(), std::max(most, need)));
    }
    // Room for `n` more bytes at the end of the body.
    char* room(std::size_t n) {
      bytes.reserve(capacityFor(n));
      if (bytes.size() < size + n) bytes.resize(size + n);
      return bytes.data() + size;
    }
    std::string_view since(std::size_t offset) const { return {bytes.data() + offset, size - offset}; }
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }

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
