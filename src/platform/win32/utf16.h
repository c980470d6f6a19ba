// Text crosses into the Windows API as UTF-16 and comes back as UTF-8; inside the
// program it is UTF-8 throughout.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorbelune {

// Nothing for a text holding a NUL character: the API would see a shorter text,
// so it has no UTF-16 form. Bytes that are not UTF-8 become U+FFFD.
std::optional<std::wstring> toUtf16(std::string_view text);

// Up to the first NUL, if any. Unpaired surrogates become U+FFFD.
std::string toUtf8(std::wstring_view text);

}  // namespace vorbelune
