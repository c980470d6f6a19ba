// Whether a launcher of this build already serves the fixed port.
#pragma once

#include <chrono>
#include <cstdint>

namespace vorbelune {

// Asks 127.0.0.1:`port` for "/api/hello" and compares the first 64 bytes of the
// answer with our lower-cased name. Any failure, or no answer within `timeout`
// for the whole exchange, gives false.
bool existingInstance(std::int64_t port,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

}  // namespace vorbelune
