// Whether a launcher of this build already serves the fixed port.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/platform.h"

namespace vorbelune {

// Whether the listener on 127.0.0.1:`port` is a process of this user, where the
// system can tell (another account's would be handed the player's window), and
// then asks it for "/api/hello" and compares the first 64 bytes of the answer
// with our lower-cased name. Any failure, or no answer within `timeout` for the
// whole exchange, gives false.
bool existingInstance(Platform& platform, std::int64_t port,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

}  // namespace vorbelune
