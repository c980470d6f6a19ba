/*
 * Parses port text strictly, digit by digit, and keeps the build's default port after its first
 * use.
 */
#include "server/launcher/port.h"

#include <limits>

#include "server/settings.h"

namespace vorbelune {

std::int64_t readPort(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Tested before multiplying, since signed overflow is undefined: after 922337203685477580, a 7
    // still fits but an 8 gives 0.
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return 0;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::int64_t fixedPort() {
  static const std::int64_t port = readPort(settings::defaultPort);
  return port;
}

}  // namespace vorbelune
