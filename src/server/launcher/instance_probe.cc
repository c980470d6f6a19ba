#include "server/launcher/instance_probe.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <optional>
#include <string>

#include "server/api/routes.h"
#include "server/launcher/await_one.h"

namespace vorbelune {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr int maxRequests = 10;  // the first one and nine redirects
constexpr std::size_t maxBody = 64;

struct Target {
  std::string host;  // IPv4 address in digits, or "localhost"
  unsigned short port = 0;
  std::string path;
};

// Where a redirect points. Only loopback addresses are followed: a launcher never
// redirects elsewhere, and the probe must not reach out beyond this machine.
std::optional<Target> redirectTarget(const Target& from, std::string_view location) {
  if (location.starts_with("/")) return Target{from.host, from.port, std::string(location)};
  constexpr std::string_view scheme = "http://";
  if (!location.starts_with(scheme)) return std::nullopt;
  location.remove_prefix(scheme.size());
  const std::size_t path_start = location.find('/');
  const std::string_view authority = location.substr(0, path_start);
  const std::string path = path_start == std::string_view::npos ? "/" : std::string(location.substr(path_start));
  const std::size_t colon = authority.rfind(':');
  const std::string host(authority.substr(0, colon));
  unsigned long port = 80;
  if (colon != std::string_view::npos) {
    const std::string digits(authority.substr(colon + 1));
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    port = std::stoul(digits);
    if (port == 0 || port > 65535) return std::nullopt;
  }
  if (host != "localhost") {
    beast::error_code ec;
    const auto address = asio::ip::make_address_v4(host, ec);
    if (ec || !address.is_loopback()) return std::nullopt;
  }
  return Target{host, static_cast<unsigned short>(port), path};
}

class Probe {
 public:
  explicit Probe(std::chrono::milliseconds timeout) : deadline_(std::chrono::steady_clock::now() + timeout) {}

  // The first bytes of the body, following redirects; nothing on failure.
  std::optional<std::string> fetch(Target target) {
    for (int request = 0; request < maxRequests; ++request) {
      beast::tcp_stream stream(io_);
      stream.expires_at(deadline_);
      const tcp::endpoint endpoint(
          target.host == "localhost" ? asio::ip::address_v4::loopback() : asio::ip::make_address_v4(target.host),
          target.port);
      if (await([&](auto done) {
            stream.async_connect(endpoint, [done](beast::error_code e) mutable { done(e, 0); });
          })) {
        return std::nullopt;
      }
      http::request<http::empty_body> get(http::verb::get, target.path, 11);
      get.set(http::field::host, target.host + ":" + std::to_string(target.port));
      if (await([&](auto done) { http::async_write(stream, get, done); })) return std::nullopt;

      beast::flat_buffer buffer;
      http::response_parser<http::buffer_body> parser;
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      if (await([&](auto done) { http::async_read_header(stream, buffer, parser, done); })) return std::nullopt;

      const unsigned status = parser.get().result_int();
      const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
      if (redirect) {
        const auto next = redirectTarget(target, parser.get()[http::field::location]);
        if (!next) return std::nullopt;
        target = *next;
        continue;
      }
      return readBody(stream, buffer, parser);
    }
    return std::nullopt;  // too many redirects
  }

 private:
  template <class Start>
  beast::error_code await(Start start) {
    return awaitOne(io_, start);
  }

  // Up to maxBody bytes; a read error or the deadline stops early, and what
  // arrived until then counts.
  std::string readBody(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                       http::response_parser<http::buffer_body>& parser) {
    char body[maxBody];
    std::size_t got = 0;
    while (!parser.is_done() && got < maxBody) {
      parser.get().body().data = body + got;
      parser.get().body().size = maxBody - got;
      beast::error_code ec = await([&](auto done) { http::async_read(stream, buffer, parser, done); });
      got = maxBody - parser.get().body().size;
      if (ec && ec != http::error::need_buffer) break;
    }
    return std::string(body, got);
  }

  asio::io_context io_{1};
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

bool existingInstance(Platform& platform, std::int64_t port, std::chrono::milliseconds timeout) {
  if (port < 1 || port > 65535) return false;
  if (!trustedAsOurs(platform.listenerOwner(static_cast<std::uint16_t>(port)))) return false;
  const auto body = Probe(timeout).fetch(Target{"127.0.0.1", static_cast<unsigned short>(port), "/api/hello"});
  return body && *body == lowerCaseAppName();
}

}  // namespace vorbelune
