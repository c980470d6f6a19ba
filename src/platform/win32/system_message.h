// The system's own words for a Windows error code, as shown in error texts.
#pragma once

#include <string>

namespace vorbelune {

// The text for `code` in English (United States) where the system has it, else
// in the system's default language, else "winapi error #<code>"; without the
// line break that ends it.
std::string systemMessage(unsigned long code);

}  // namespace vorbelune
