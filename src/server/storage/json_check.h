// The JSON validity check applied to every save document the page sends and to
// every document read back from disk.
#pragma once

#include <string_view>

namespace vorbelune {

// True when `bytes` hold exactly one JSON value by RFC 8259: any kind of value at
// the top, only space, tab, CR and LF around it, and arrays and objects nested at
// most `maxJsonDepth` deep. Strings are taken as bytes: text that is not
// well-formed UTF-8 and lone escaped surrogates are accepted.
bool validJson(std::string_view bytes);

inline constexpr int maxJsonDepth = 10'000;

}  // namespace vorbelune
