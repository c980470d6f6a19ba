// Finding a program named without a folder, the way Windows shells read PATH and
// PATHEXT, but never running one found through the current directory: a stray
// rundll32.exe in the player's working folder must not be started by accident.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace vorbelune {

// What the search asks of the file system.
class ProgramFiles {
 public:
  virtual ~ProgramFiles() = default;
  // True when `path` names an existing entry, links followed, that is not a directory.
  virtual bool isFile(const std::string& path) = 0;
  // True when both paths name the very same file.
  virtual bool sameFile(const std::string& first, const std::string& second) = 0;
};

// The environment variables that steer the search.
struct SearchVariables {
  // NoDefaultCurrentDirectoryInExePath is set, whatever its value.
  bool noCurrentDirectory = false;
  std::string path;     // PATH; "" when unset
  std::string pathext;  // PATHEXT; "" when unset
};

// PATH split at the semicolons outside double quotes, the quotes then removed and
// empty entries dropped.
std::vector<std::string> splitPathList(std::string_view path);

// PATHEXT's extensions, lower-cased, each with its dot; the classic four when
// the variable is empty.
std::vector<std::string> executableExtensions(std::string_view pathext);

// True for "C:\..." and "\\host\share..." alike; "\x" and "C:x" depend on the
// current drive or directory and are relative.
bool isAbsoluteWindowsPath(std::string_view path);

// Sets `program` to the program for `name`: as named when it has a folder part,
// otherwise the first match in an absolute PATH folder. Fails (Kind::notFound)
// with the "exec:" error texts when there is no such match, or when a match
// through the current directory (or a relative PATH folder) is not that very file.
MaybeError findProgram(const std::string& name, const SearchVariables& variables, ProgramFiles& files,
                       std::string* program);

}  // namespace vorbelune
