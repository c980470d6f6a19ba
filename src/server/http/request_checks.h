// The requests the HTTP server answers itself, before any route sees them: those
// that can't be read, and those whose header breaks a rule of HTTP/1.1.
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vorbelune {

// The complete reply (status line, headers, body) to send before closing.
using RawReply = std::string;

// The reason phrase of a status code, as every reply of this server words it.
std::string_view reasonPhrase(int code);

// "HTTP/1.1 <code> <reason>", without the line end.
std::string statusLine(int code);

// "HTTP/1.1 <code> <reason>[: <detail>]" with a plain-text body repeating it.
RawReply plainRefusal(int code, std::string_view detail = {});

// The reply for a header that the parser refused, or nothing when the client
// just went away or ran out of time. `received` is what was read of the header.
std::optional<RawReply> replyToUnreadableHeader(const boost::beast::error_code& error, std::string_view received);

// The reply for a header that parsed but may not be served, or nothing when the
// request may go on to the handler.
std::optional<RawReply> replyToRefusedHeader(const boost::beast::http::request_header<>& header);

// The opening line of an HTTP/2 connection, which the parser refuses but which
// goes on to the handler like any request.
bool isHttp2Preface(std::string_view received);

// True for a Host value made only of the bytes a host and port may hold.
bool validHostValue(std::string_view host);

// How many bytes of empty lines come before the request line in `received`:
// they are ignored, so that a client's stray line end after a body costs it
// nothing.
std::size_t emptyLinesBefore(std::string_view received);

// Where a request line (without its line end) says HTTP/1.2 to 1.9, which is
// served as 1.1: the offset of the minor digit; npos for any other version.
std::size_t laterMinorVersionAt(std::string_view requestLine);

// True when a line of `header` (request line to empty line) starts with a space
// or a tab: obsolete line folding, which two parsers may split differently.
bool hasFoldedLine(std::string_view header);

// True when a chunk's extensions are longer than the 4 KiB its size line may take.
bool chunkExtensionsTooLong(std::string_view extensions);

// True when `pending`, the unparsed rest of a chunked body that the parser can
// take only whole, is past what a chunk-size line with its extensions (4 KiB)
// or the trailer section after it (`trailerLimit`) may take.
bool chunkFramingTooLong(std::string_view pending, std::size_t trailerLimit);

// True when `pending`, the unparsed start of a chunk-size line, reaches a CR
// or LF inside a quoted extension value: the line can never be read right, so
// it is refused there instead of waiting for a quote that ends it.
bool unbalancedChunkQuote(std::string_view pending);

}  // namespace vorbelune
