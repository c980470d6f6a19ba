// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/system_message.h"

namespace vorbelune {

MaybeError keepPortExclusive(std::uintptr_t socket) {
  const BOOL on = TRUE;
  if (setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on) != 0) {
    // The error code is read straight after the failed call, before another Winsock call can
    // replace it. The caller gets it as text, under the kind other.
    return Error{Error::Kind::other, "setsockopt SO_EXCLUSIVEADDRUSE: " + systemMessage(WSAGetLastError())};
  }
  return std::nullopt;
}

}  // namespace vorbelune
