// Path joining and cleaning for both path styles. Both live in portable code so
// that either can be tested anywhere; the platform picks its own.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vorbelune {

enum class PathStyle { posix, windows };

// True when a Windows path begins with a drive: a letter and a colon, as "C:"
// and "c:x" do.
bool startsWithDrive(std::string_view path);

// Cleans lexically: one separator between elements, "." elements dropped, ".."
// resolved against the element before it, no trailing separator except at a root,
// "." for an empty result. Windows paths keep their volume ("C:", "\\host\share")
// and come out with backslashes.
std::string cleanPath(PathStyle style, std::string_view path);

// Joins the non-empty elements with the separator and cleans the result; "" when
// every element is empty.
std::string joinPath(PathStyle style, std::initializer_list<std::string_view> elements);

// Everything before the last element, cleaned; "." when there is none, and the
// root itself for an entry at a root ("/", "C:\").
std::string directoryOf(PathStyle style, std::string_view path);

}  // namespace vorbelune
