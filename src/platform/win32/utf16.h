// The program's texts are UTF-8; the Windows API's are UTF-16. Conversion happens
// only at the calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorbelune {

// `text` in UTF-16; nothing when it holds a NUL, which a NUL-terminated UTF-16
// string can't carry. Invalid UTF-8 becomes U+FFFD.
std::optional<std::wstring> toUtf16(std::string_view text);

// `text` in UTF-8; unpaired surrogates become U+FFFD.
std::string toUtf8(std::wstring_view text);

}  // namespace vorbelune
