// What a shell link (.lnk) points at, read back through IShellLinkW as the
// Start menu and the desktop read it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorbelune::test {

struct Shortcut {
  std::wstring target;
  std::wstring icon;
  int iconIndex = -1;
};

// Nothing when the file is missing or is no shell link.
std::optional<Shortcut> readShortcut(const std::filesystem::path& link);

}  // namespace vorbelune::test
