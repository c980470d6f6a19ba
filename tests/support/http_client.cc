#include "support/http_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace vorbelune::testing {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string rawExchange(int port, std::string_view bytes, std::chrono::milliseconds wait, bool* closed) {
  asio::io_context io;
  boost::beast::tcp_stream stream(io);
  std::string received;
  bool peer_closed = false;
  stream.expires_after(wait);
  stream.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)),
                       [&](boost::beast::error_code ec) {
                         if (ec) return;
                         asio::async_write(stream, asio::buffer(bytes), [&](boost::beast::error_code, std::size_t) {});
                         auto buffer = std::make_shared<std::array<char, 65536>>();
                         auto read = std::make_shared<std::function<void()>>();
                         *read = [&, buffer, read] {
                           stream.async_read_some(asio::buffer(*buffer),
                                                  [&, buffer, read](boost::beast::error_code e, std::size_t n) {
                                                    received.append(buffer->data(), n);
                                                    if (!e) return (*read)();
                                                    peer_closed = e != boost::beast::error::timeout;
                                                    *read = nullptr;
                                                  });
                         };
                         (*read)();
                       });
  io.run();
  if (closed != nullptr) *closed = peer_closed;
  return received;
}

Response parseResponse(std::string_view raw) {
  Response response;
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (raw.size() < 12 || head_end == std::string_view::npos) return response;
  response.status = std::stoi(std::string(raw.substr(9, 3)));
  std::size_t line_start = raw.find("\r\n") + 2;
  while (line_start < head_end) {
    const std::size_t line_end = raw.find("\r\n", line_start);
    const std::string_view line = raw.substr(line_start, line_end - line_start);
    const std::size_t colon = line.find(':');
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    response.headers.emplace(name, value);
    line_start = line_end + 2;
  }
  response.body = std::string(raw.substr(head_end + 4));
  return response;
}

bool hasWholeReply(const std::string& received) {
  const std::size_t head_end = received.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  const std::string length = parseResponse(received).header("content-length");
  return !length.empty() && received.size() >= head_end + 4 + std::stoul(length);
}

Response request(int port, const std::string& method, const std::string& target,
                 const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
  std::string raw = method + " " + target + " HTTP/1.1\r\n";
  bool host_given = false;
  for (const auto& [name, value] : headers) {
    raw += name + ": " + value + "\r\n";
    if (name == "Host") host_given = true;
  }
  if (!host_given) raw += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  raw += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return parseResponse(rawExchange(port, raw, 5000ms));
}

}  // namespace vorbelune::testing
