/*
 * Turns a request target into host, path and query, and gathers a reply's status, headers and body
 * in memory. A request is parsed once, in its constructor, and its body is set later, before the
 * handler runs. In a reply, a status of zero means that nothing has been sent: the first status or
 * body write fixes it, and header changes after that are silently dropped.
 */
#include "server/http/http.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

namespace vorbelune {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool sameHeaderName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// On failure `decoded` keeps what was decoded before the broken escape, so callers must go by the
// result.
bool percentDecode(std::string_view encoded, std::string* decoded) {
  decoded->clear();
  // The runs between escapes go over whole: most paths have no escape at all.
  for (std::size_t i = 0;;) {
    const std::size_t escape = encoded.find('%', i);
    decoded->append(encoded.substr(i, escape - i));
    if (escape == std::string_view::npos) return true;
    // Both digits must be there: "%4" has size 2, and 0 + 2 >= 2 refuses it.
    if (escape + 2 >= encoded.size()) return false;
    const int high = hexValue(encoded[escape + 1]);
    const int low = hexValue(encoded[escape + 2]);
    if (high < 0 || low < 0) return false;
    *decoded += static_cast<char>(high * 16 + low);
    // Goes on past the escape, so decoded bytes are never decoded again: "%2541" gives "%41".
    i = escape + 3;
  }
}

Request::Request(std::string method, std::string target, unsigned version, std::vector<Header> headers)
    : method_(std::move(method)), target_(std::move(target)), version_(version), headers_(std::move(headers)) {
  // Views the member, since the `target` parameter has been moved from.
  std::string_view rest = target_;
  host_ = std::string(header("Host"));
  // An absolute-form target names the host itself: "http://127.0.0.1:47322/path".
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos && !rest.starts_with("/")) {
    rest.remove_prefix(scheme_end + 3);
    const std::size_t authority_end = rest.find_first_of("/?");
    host_ = std::string(rest.substr(0, authority_end));
    rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  }
  const std::size_t query_start = rest.find('?');
  rawPath_ = std::string(rest.substr(0, query_start));
  if (query_start != std::string_view::npos) query_ = std::string(rest.substr(query_start + 1));
  // An empty path still counts as well formed; only an empty target or a broken escape in the path
  // does not. The query stays encoded and unchecked.
  wellFormed_ = !target_.empty() && percentDecode(rawPath_, &path_);
}

std::string_view Request::header(std::string_view name) const {
  for (const Header& header : headers_) {
    if (sameHeaderName(header.name, name)) return header.value;
  }
  return {};
}

std::size_t Request::headerBytes() const {
  std::size_t bytes = 0;
  for (const Header& header : headers_) bytes += header.name.size() + header.value.size();
  return bytes;
}

void Request::setBody(std::string_view bytes, bool taken) {
  GrowingBytes copy;
  copy.resize(bytes.size());
  // An empty copy has no block, and memcpy must not be given a null pointer even for zero bytes.
  if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
  setBody(std::move(copy), taken);
}

Reply answerWhole(const Planner& planner, Request& request, std::string_view body) {
  const RequestPlan plan = planner(request);
  const bool fits = body.size() <= plan.bodyLimit;
  // The check is not called for an empty body or one over the limit.
  const bool taken = fits && (body.empty() || !plan.bodyCheck || plan.bodyCheck(body));
  request.setBody(taken ? body : std::string_view(), taken);
  Reply reply;
  plan.answer(reply, request);
  return reply;
}

void Reply::setHeader(std::string_view name, std::string_view value) {
  if (status_ != 0) return;
  for (auto& [existing_name, existing_value] : headers_) {
    if (sameHeaderName(existing_name, name)) {
      existing_value = value;
      return;
    }
  }
  headers_.emplace_back(name, value);
}

void Reply::deleteHeader(std::string_view name) {
  if (status_ != 0) return;
  std::erase_if(headers_, [&](const auto& header) { return sameHeaderName(header.first, name); });
}

void Reply::sendStatus(int code) {
  if (status_ == 0) status_ = code;
}

void Reply::closeConnection(unsigned requestVersion) {
  if (requestVersion >= 11) setHeader("Connection", "close");
}

void Reply::write(std::string_view bytes) {
  // Does nothing if a status is already set, so an earlier 404 stands.
  sendStatus(200);
  body_ += bytes;
}

std::string_view Reply::header(std::string_view name) const {
  for (const auto& [existing_name, value] : headers_) {
    if (sameHeaderName(existing_name, name)) return value;
  }
  return {};
}

}  // namespace vorbelune
