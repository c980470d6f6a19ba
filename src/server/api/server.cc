#include "server/api/server.h"

#include <cstdlib>

#include "server/storage/store.h"

namespace vorbelune {

std::string newToken(Platform& platform) {
  std::uint8_t bytes[16];
  if (!platform.secureRandom(bytes, sizeof bytes)) std::_Exit(2);
  constexpr char hexDigits[] = "0123456789abcdef";
  std::string token;
  for (std::uint8_t byte : bytes) {
    token += hexDigits[byte >> 4];
    token += hexDigits[byte & 0x0F];
  }
  return token;
}

MaybeError server::store(std::string_view document) {
  const std::lock_guard<std::mutex> hold(mu);
  return storeDocument(platform, dataDir, document);
}

std::string server::url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace vorbelune
