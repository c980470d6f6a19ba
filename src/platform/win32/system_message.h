// The system's own words for a Windows error code, for the error texts that
// users and the page read.
#pragma once

#include <string>

namespace vorbelune {

// In English (United States) where the system has that text, else in its default
// language, else "winapi error #<code>"; trailing line breaks removed.
std::string systemMessage(unsigned long code);

}  // namespace vorbelune
