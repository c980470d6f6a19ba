#include "server/http/request_checks.h"

#include <algorithm>
#include <array>
#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>

#include "platform/ascii.h"

namespace vorbelune {
namespace http = boost::beast::http;
namespace {

// A chunk-size line and its extensions; no client of ours sends extensions.
constexpr std::size_t chunkLineLimit = 4096;

constexpr std::string_view plainHeaders = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";

// A transfer coding this server does not decode.
RawReply unsupportedCoding() { return statusLine(501) + std::string(plainHeaders) + "Unsupported transfer encoding"; }

bool isTokenChar(char c) {
  if (isAsciiAlphanumeric(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Beast says "bad field" both for a line without a colon, which is simply
// malformed, and for a name with a byte no token may hold; they read differently.
// `received` holds the header from some line before the bad one onwards.
bool hasBadHeaderName(std::string_view received) {
  std::size_t line_start = 0;
  for (;;) {
    const std::size_t line_end = received.find("\r\n", line_start);
    if (line_end == std::string_view::npos || line_end == line_start) return false;
    const std::string_view line = received.substr(line_start, line_end - line_start);
    line_start = line_end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      if (line.find(" HTTP/") != std::string_view::npos) continue;  // the request line
      return false;
    }
    const std::string_view name = line.substr(0, colon);
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
      return line.find(" HTTP/") == std::string_view::npos;
    }
  }
}

// The major version digit of a request line "METHOD TARGET HTTP/d.d", if it has one.
std::optional<char> majorVersion(std::string_view received) {
  const std::string_view line = received.substr(0, received.find("\r\n"));
  const std::size_t at = line.rfind(" HTTP/");
  if (at == std::string_view::npos || line.size() != at + 9) return std::nullopt;
  const std::string_view version = line.substr(at + 6);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(version[0]) || version[1] != '.' || !digit(version[2])) return std::nullopt;
  return version[0];
}

// True when a line of `received` holds the field `name` (in lower case).
bool hasField(std::string_view received, std::string_view name) {
  for (std::size_t start = 0; start < received.size();) {
    const std::size_t end = std::min(received.find("\r\n", start), received.size());
    const std::string_view line = received.substr(start, end - start);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) { return a == lowerAscii(b); })) {
      return true;
    }
    start = end + 2;
  }
  return false;
}

}  // namespace

std::string_view reasonPhrase(int code) {
  return http::obsolete_reason(http::int_to_status(static_cast<unsigned>(code)));
}

std::string statusLine(int code) { return "HTTP/1.1 " + std::to_string(code) + " " + std::string(reasonPhrase(code)); }

bool isHttp2Preface(std::string_view received) { return received.starts_with("PRI * HTTP/2.0\r\n"); }

RawReply plainRefusal(int code, std::string_view detail) {
  std::string text = std::to_string(code) + " " + std::string(reasonPhrase(code));
  if (!detail.empty()) text += ": " + std::string(detail);
  return "HTTP/1.1 " + text + std::string(plainHeaders) + text;
}

std::optional<RawReply> replyToUnreadableHeader(const boost::beast::error_code& error, std::string_view received) {
  if (error == http::error::header_limit) return plainRefusal(431);
  if (error == http::error::bad_transfer_encoding) {
    // Beast says so also of a chunked coding after a Content-Length: a
    // message framed twice, which two parsers may read as different messages.
    return hasField(received, "content-length") ? plainRefusal(400) : unsupportedCoding();
  }
  if (error == http::error::bad_field) {
    return hasBadHeaderName(received) ? plainRefusal(400, "invalid header name") : plainRefusal(400);
  }
  if (error == http::error::bad_value) return plainRefusal(400, "invalid header value");
  if (error == http::error::bad_version) {
    const auto major = majorVersion(received);
    if (major && *major != '1') return plainRefusal(505, "unsupported protocol version");
    return plainRefusal(400);
  }
  if (error.category() == http::make_error_code(http::error::bad_method).category() &&
      error != http::error::end_of_stream && error != http::error::partial_message) {
    return plainRefusal(400);
  }
  return std::nullopt;  // the peer closed, reset, or missed the deadline: no reply
}

bool validHostValue(std::string_view host) {
  // A table, since every request's Host is checked byte by byte.
  static constexpr std::array<bool, 256> allowed = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = isAsciiAlphanumeric(static_cast<char>(c));
    for (char c : std::string_view("!$%&'()*+,-.:;=[]_~")) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  return std::all_of(host.begin(), host.end(), [](char c) { return allowed[static_cast<unsigned char>(c)]; });
}

std::optional<RawReply> replyToRefusedHeader(const http::request_header<>& header) {
  const unsigned version = header.version();
  if (version / 10 != 1) return plainRefusal(505, "unsupported protocol version");

  // One pass over the fields, as every request takes this way.
  std::size_t coding_count = 0;
  std::size_t length_count = 0;
  std::size_t host_count = 0;
  std::size_t expect_count = 0;
  std::string_view coding;
  std::string_view host;
  std::string_view expect;
  for (const auto& field : header) {
    switch (field.name()) {
      case http::field::transfer_encoding:
        if (coding_count++ == 0) coding = field.value();
        break;
      case http::field::content_length: ++length_count; break;
      case http::field::host:
        if (host_count++ == 0) host = field.value();
        break;
      case http::field::expect:
        if (expect_count++ == 0) expect = field.value();
        break;
      default: break;
    }
  }

  // Only a single "chunked" is served, whatever the version.
  if (coding_count > 1 || (coding_count == 1 && !boost::beast::iequals(coding, "chunked"))) {
    return unsupportedCoding();
  }
  // Framed twice: refused whichever of the two comes first.
  if (coding_count == 1 && length_count > 0) return plainRefusal(400);

  if (host_count > 1) return plainRefusal(400);
  if (host_count == 0 && version == 11 && header.method_string() != "CONNECT") {
    return plainRefusal(400, "missing required Host header");
  }
  if (host_count == 1 && !validHostValue(host)) {
    return plainRefusal(400, "malformed Host header");
  }

  if (!expect.empty() && !boost::beast::iequals(expect, "100-continue")) {
    return statusLine(417) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  return std::nullopt;
}

std::size_t emptyLinesBefore(std::string_view received) {
  std::size_t at = 0;
  while (received.substr(at, 2) == "\r\n") at += 2;
  return at;
}

std::size_t laterMinorVersionAt(std::string_view requestLine) {
  constexpr std::string_view versionOne = " HTTP/1.";
  if (requestLine.size() < versionOne.size() + 1) return std::string_view::npos;
  const std::size_t minor = requestLine.size() - 1;
  if (requestLine.substr(minor - versionOne.size(), versionOne.size()) != versionOne) return std::string_view::npos;
  return requestLine[minor] >= '2' && requestLine[minor] <= '9' ? minor : std::string_view::npos;
}

bool hasFoldedLine(std::string_view header) {
  for (std::size_t at = header.find("\r\n"); at != std::string_view::npos; at = header.find("\r\n", at + 2)) {
    if (at + 2 < header.size() && (header[at + 2] == ' ' || header[at + 2] == '\t')) return true;
  }
  return false;
}

bool chunkExtensionsTooLong(std::string_view extensions) { return extensions.size() > chunkLineLimit; }

bool chunkFramingTooLong(std::string_view pending, std::size_t trailerLimit) {
  if (pending.starts_with("\r\n")) pending.remove_prefix(2);  // the end of the chunk before
  const std::size_t line_end = pending.find("\r\n");
  if (line_end == std::string_view::npos) return pending.size() > chunkLineLimit;
  return line_end > chunkLineLimit || pending.size() - line_end - 2 > trailerLimit;
}

bool unbalancedChunkQuote(std::string_view pending) {
  if (pending.starts_with("\r\n")) pending.remove_prefix(2);  // the end of the chunk before
  bool extensions = false;                                    // past the size's ";": a trailer line is not looked at
  bool quoted = false;
  for (std::size_t at = 0; at < pending.size(); ++at) {
    const char c = pending[at];
    if (c == '\r' || c == '\n') return quoted;
    if (quoted && c == '\\') {
      ++at;  // a quoted pair
    } else if (c == '"' && extensions) {
      quoted = !quoted;
    } else if (c == ';') {
      extensions = true;
    } else if (c == ':' && !extensions) {
      return false;  // a trailer field
    }
  }
  return false;
}

}  // namespace vorbelune
