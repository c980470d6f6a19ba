// A test client that talks to a server on loopback, raw or as HTTP, with every
// wait bounded.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorbelune::testing {

using namespace std::chrono_literals;

struct Response {
  int status = 0;                              // 0 when no reply came
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

// Sends `bytes`, then reads until the server closes or `wait` has passed.
// `closed` tells which of the two ended the read.
std::string rawExchange(int port, std::string_view bytes, std::chrono::milliseconds wait = 3000ms,
                        bool* closed = nullptr);

// One request on a new connection; the Host header is 127.0.0.1:<port> unless
// `headers` names one.
Response request(int port, const std::string& method, const std::string& target,
                 const std::vector<std::pair<std::string, std::string>>& headers = {}, const std::string& body = {});

// Parses one reply from raw bytes.
Response parseResponse(std::string_view raw);

// True when `received` holds a whole reply with a Content-Length.
bool hasWholeReply(const std::string& received);

}  // namespace vorbelune::testing
