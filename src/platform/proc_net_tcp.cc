/*
 * Turns the text of the kernel's TCP table into TcpRow values. The text is cut into lines, each
 * line into columns, and the columns into two endpoints, a listening flag and a user id. A piece
 * that can't be read gives nullopt, which passes up and drops that line alone, so callers get the
 * remaining rows and no error. Nothing is kept between calls.
 */
#include "platform/proc_net_tcp.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <optional>

namespace vorbelune {
namespace {

constexpr std::string_view listenState = "0A";

std::optional<std::uint32_t> hexNumber(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars stops quietly at the first character that is no digit, so the end is checked too:
  // "1F90" gives 8080, "1F9G" nothing. Empty text and values beyond 32 bits set the error.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "0100007F:1F90" or the 32-digit IPv6 form before the colon.
std::optional<TcpEndpoint> endpoint(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = text.substr(0, colon);
  const std::optional<std::uint32_t> port = hexNumber(text.substr(colon + 1));
  if (!port || *port > 0xffff) return std::nullopt;
  if (address.size() == 8) {
    const std::optional<std::uint32_t> word = hexNumber(address);
    if (!word) return std::nullopt;
    std::uint8_t bytes[4];
    // Copying the word back to memory restores the address's byte order. On a little-endian
    // machine "0100007F" becomes the bytes 7F 00 00 01, which is 127.0.0.1.
    std::memcpy(bytes, &*word, sizeof bytes);
    return ipv4Endpoint(std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                            std::uint32_t{bytes[2]} << 8 | bytes[3],
                        static_cast<std::uint16_t>(*port));
  }
  if (address.size() != 32) return std::nullopt;
  TcpEndpoint result;
  // Each group of 8 digits is a word of its own, so bytes are restored within a word while the
  // words keep their order.
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<std::uint32_t> word = hexNumber(address.substr(i * 8, 8));
    if (!word) return std::nullopt;
    std::memcpy(result.address.data() + i * 4, &*word, 4);
  }
  result.port = static_cast<std::uint16_t>(*port);
  return result;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> result;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return result;
    // The last column has no space after it; min turns npos into the line's end.
    const std::size_t end = std::min(line.find(' ', at), line.size());
    result.push_back(line.substr(at, end - at));
    at = end;
  }
}

// "  0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 ..."
std::optional<TcpRow> row(std::string_view line) {
  const std::vector<std::string_view> columns = fields(line);
  constexpr std::size_t localColumn = 1, remoteColumn = 2, stateColumn = 3, uidColumn = 7;
  // The size check must come first, as it keeps the column indexes below in range. The heading
  // fails because its first column doesn't end in a colon.
  if (columns.size() <= uidColumn || !columns[0].ends_with(':')) return std::nullopt;
  const std::optional<TcpEndpoint> local = endpoint(columns[localColumn]);
  const std::optional<TcpEndpoint> remote = endpoint(columns[remoteColumn]);
  std::uint64_t uid = 0;
  const std::string_view uid_text = columns[uidColumn];
  const auto [end, error] = std::from_chars(uid_text.data(), uid_text.data() + uid_text.size(), uid);
  if (!local || !remote || error != std::errc() || end != uid_text.data() + uid_text.size()) return std::nullopt;
  return TcpRow{*local, *remote, columns[stateColumn] == listenState, uid};
}

}  // namespace

std::vector<TcpRow> parseProcNetTcp(std::string_view text) {
  std::vector<TcpRow> rows;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (const std::optional<TcpRow> parsed = row(text.substr(0, end))) rows.push_back(*parsed);
    // A last line without a newline has end equal to the size; going one past that in
    // remove_prefix would be undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return rows;
}

}  // namespace vorbelune
