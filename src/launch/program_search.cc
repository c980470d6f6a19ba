#include "launch/program_search.h"

#include <optional>

#include "platform/ascii.h"
#include "platform/paths.h"

namespace vorbelune {
namespace {

bool isSlash(char c) { return c == '\\' || c == '/'; }

Error execError(const std::string& name, std::string_view reason) {
  return Error{Error::Kind::notFound, "exec: \"" + name + "\": " + std::string(reason)};
}

// The first of `base` as it stands and `base` with each extension that is a file.
std::optional<std::string> firstFile(const std::string& base, const std::vector<std::string>& extensions,
                                     ProgramFiles& files) {
  if (files.isFile(base)) return base;
  for (const std::string& extension : extensions) {
    if (files.isFile(base + extension)) return base + extension;
  }
  return std::nullopt;
}

constexpr std::string_view relativeToCurrent = "cannot run executable found relative to current directory";

}  // namespace

std::vector<std::string> splitPathList(std::string_view path) {
  std::vector<std::string> entries;
  std::string entry;
  bool quoted = false;
  for (const char c : path) {
    if (c == '"') {
      quoted = !quoted;  // the quotes only protect semicolons; they are not kept
    } else if (c == ';' && !quoted) {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) entries.push_back(entry);
  return entries;
}

std::vector<std::string> executableExtensions(std::string_view pathext) {
  if (pathext.empty()) return {".com", ".exe", ".bat", ".cmd"};
  std::vector<std::string> extensions;
  std::size_t start = 0;
  while (start <= pathext.size()) {
    std::size_t end = pathext.find(';', start);
    if (end == std::string_view::npos) end = pathext.size();
    const std::string extension = lowerAscii(pathext.substr(start, end - start));
    if (!extension.empty()) extensions.push_back(extension.front() == '.' ? extension : "." + extension);
    start = end + 1;
  }
  return extensions;
}

bool isAbsoluteWindowsPath(std::string_view path) {
  if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) return true;
  return startsWithDrive(path) && path.size() >= 3 && isSlash(path[2]);
}

MaybeError findProgram(const std::string& name, const SearchVariables& variables, ProgramFiles& files,
                       std::string* program) {
  if (name.find_first_of(":\\/") != std::string::npos) {
    *program = name;
    return std::nullopt;
  }

  const std::vector<std::string> extensions = executableExtensions(variables.pathext);
  // A match that may not be started by itself: through the current directory,
  // or through a relative PATH folder. Any later match must be the same file.
  std::optional<std::string> noted;
  if (!variables.noCurrentDirectory) noted = firstFile(name, extensions, files);

  for (const std::string& folder : splitPathList(variables.path)) {
    const std::optional<std::string> found = firstFile(joinPath(PathStyle::windows, {folder, name}), extensions, files);
    if (!found) continue;
    if (noted && !files.sameFile(*noted, *found)) return execError(name, relativeToCurrent);
    if (!isAbsoluteWindowsPath(*found)) {
      if (!noted) noted = found;
      continue;
    }
    *program = *found;
    return std::nullopt;
  }
  return execError(name, noted ? relativeToCurrent : "executable file not found in %PATH%");
}

}  // namespace vorbelune
