// The fixed port: the one every launcher of this build tries first, so that a
// second start finds the first.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorbelune {

// An optional sign and decimal digits as a number; 0 for any other text and for
// a number that does not fit.
std::int64_t readPort(std::string_view text);

// The port every launcher of this build tries first, read once from the build's
// default port; 0 (any free port) when that text is not a decimal number.
std::int64_t fixedPort();

}  // namespace vorbelune
