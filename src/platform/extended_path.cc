#include "platform/extended_path.h"

#include "platform/paths.h"

namespace vorbelune {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::optional<std::string> extendedLengthPath(std::string_view path) {
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) return std::string(path);
  if (startsWithDrive(path) && path.size() >= 3 && isSeparator(path[2])) {
    return "\\\\?\\" + cleanPath(PathStyle::windows, path);
  }
  if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    // "\\host\share\x" becomes "\\?\UNC\host\share\x".
    return "\\\\?\\UNC" + cleanPath(PathStyle::windows, path).substr(1);
  }
  return std::nullopt;
}

}  // namespace vorbelune
