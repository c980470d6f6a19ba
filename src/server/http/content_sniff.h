// The content type of a reply body that a route wrote without naming one, by the
// MIME Sniffing rules that browsers apply themselves.
#pragma once

#include <string>
#include <string_view>

namespace vorbelune {

// Looks at the first 512 bytes at most; "application/octet-stream" when nothing
// fits, "text/plain; charset=utf-8" for text without a stronger sign.
std::string sniffContentType(std::string_view body);

}  // namespace vorbelune
