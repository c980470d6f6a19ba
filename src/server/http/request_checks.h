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

// "HTTP/1.1 <code> <reason>[: <detail>]" with a plain-text body repeating it.
RawReply plainRefusal(int code, std::string_view detail = {});

// The reply for a header that the parser refused, or nothing when the client
// just went away or ran out of time. `received` is what was read of the header.
std::optional<RawReply> replyToUnreadableHeader(const boost::beast::error_code& error,
                                                std::string_view received);

// The reply for a header that parsed but may not be served, or nothing when the
// request may go on to the handler.
std::optional<RawReply> replyToRefusedHeader(const boost::beast::http::request_header<>& header);

// The opening line of an HTTP/2 connection, which the parser refuses but which
// goes on to the handler like any request.
bool isHttp2Preface(std::string_view received);

// True for a Host value made only of the bytes a host and port may hold.
bool validHostValue(std::string_view host);

}  // namespace vorbelune
