// Windows paths in their extended-length form, "\\?\C:\..." or
// "\\?\UNC\host\share\...", which lifts the classic 260-character limit. Plain
// text work, kept out of the Windows layer so that every build tests it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorbelune {

// The extended-length form of an absolute Windows path (a drive or a UNC share),
// cleaned first since the system takes such paths literally: no "." or ".."
// resolved, no "/" accepted. A path already in that form, or a device path
// ("\\.\..."), comes back unchanged. Nothing for a relative path, which only the
// system can make absolute.
std::optional<std::string> extendedLengthPath(std::string_view path);

}  // namespace vorbelune
