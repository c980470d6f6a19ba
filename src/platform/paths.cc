#include "platform/paths.h"

#include "platform/ascii.h"

namespace vorbelune {
namespace {

bool isSeparator(PathStyle style, char c) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

char separator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

// Length of the volume at the start of a Windows path: "C:" or "\\host\share".
std::size_t volumeLength(PathStyle style, std::string_view path) {
  if (style != PathStyle::windows) return 0;
  if (startsWithDrive(path)) return 2;
  if (path.size() >= 5 && isSeparator(style, path[0]) && isSeparator(style, path[1]) && !isSeparator(style, path[2]) &&
      path[2] != '.') {
    std::size_t host_end = 3;
    while (host_end < path.size() && !isSeparator(style, path[host_end])) ++host_end;
    if (host_end + 1 < path.size() && !isSeparator(style, path[host_end + 1])) {
      std::size_t share_end = host_end + 1;
      while (share_end < path.size() && !isSeparator(style, path[share_end])) ++share_end;
      return share_end;
    }
  }
  return 0;
}

std::string withOwnSeparators(PathStyle style, std::string path) {
  if (style == PathStyle::windows) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

}  // namespace

bool startsWithDrive(std::string_view path) { return path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':'; }

std::string cleanPath(PathStyle style, std::string_view original) {
  const std::size_t volume_length = volumeLength(style, original);
  const std::string_view volume = original.substr(0, volume_length);
  const std::string_view path = original.substr(volume_length);
  if (path.empty()) {
    if (volume_length > 1 && isSeparator(style, original[0])) {
      return withOwnSeparators(style, std::string(original));  // a bare UNC share
    }
    return std::string(original) + ".";
  }

  const bool rooted = isSeparator(style, path[0]);
  const char sep = separator(style);
  std::string out;
  std::size_t read = 0;
  std::size_t dotdot = 0;  // out[0, dotdot) holds leading ".." that must stay
  if (rooted) {
    out += sep;
    read = dotdot = 1;
  }
  while (read < path.size()) {
    const auto element_ends_at = [&](std::size_t i) { return i == path.size() || isSeparator(style, path[i]); };
    if (isSeparator(style, path[read])) {
      ++read;
    } else if (path[read] == '.' && element_ends_at(read + 1)) {
      ++read;
    } else if (path[read] == '.' && read + 1 < path.size() && path[read + 1] == '.' && element_ends_at(read + 2)) {
      read += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != sep) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += sep;
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += sep;
      while (read < path.size() && !isSeparator(style, path[read])) out += path[read++];
    }
  }
  if (out.empty()) out.push_back('.');
  // A relative Windows path must not come out as a drive: "a\..\c:x" is "c:x"
  // once "a\.." is gone, which names a folder on drive C.
  if (volume_length == 0 && volumeLength(style, out) != 0) out.insert(0, std::string(".") + sep);
  return withOwnSeparators(style, std::string(volume) + out);
}

std::string joinPath(PathStyle style, std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined += separator(style);
    joined += element;
  }
  return joined.empty() ? joined : cleanPath(style, joined);
}

std::string directoryOf(PathStyle style, std::string_view path) {
  const std::size_t volume_length = volumeLength(style, path);
  std::size_t end = path.size();
  while (end > volume_length && !isSeparator(style, path[end - 1])) --end;
  std::string directory = cleanPath(style, path.substr(volume_length, end - volume_length));
  if (directory == "." && volume_length > 2) return std::string(path.substr(0, volume_length));
  return std::string(path.substr(0, volume_length)) + directory;
}

}  // namespace vorbelune
