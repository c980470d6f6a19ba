/*
 * Draws 16 bytes from the platform's secure source and writes them as hexadecimal, leaving the
 * caller's string untouched on failure.
 */
#include "server/launcher/token.h"

#include <cstdint>

namespace vorbelune {

MaybeError newToken(Platform& platform, std::string* token) {
  std::uint8_t bytes[16];
  if (!platform.secureRandom(bytes, sizeof bytes)) {
    return Error{Error::Kind::other, "read 16 secure random bytes: the system's source failed"};
  }
  constexpr char hexDigits[] = "0123456789abcdef";
  token->clear();
  // High half first: the byte 0x3A becomes "3a".
  for (const std::uint8_t byte : bytes) {
    *token += hexDigits[byte >> 4];
    *token += hexDigits[byte & 0x0F];
  }
  return std::nullopt;
}

}  // namespace vorbelune
