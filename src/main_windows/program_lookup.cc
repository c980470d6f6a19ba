#include "main_windows/program_lookup.h"

#include <windows.h>

#include "main_windows/edge.h"
#include "platform/platform.h"
#include "platform/win32/utf16.h"

namespace vorbelune {
namespace {

// The volume and file index that identify a file, links not followed.
std::optional<BY_HANDLE_FILE_INFORMATION> identity(const std::string& path) {
  const std::optional<std::wstring> wide = toUtf16(path);
  if (!wide) return std::nullopt;
  const HANDLE file = CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  if (!known) return std::nullopt;
  return information;
}

class SystemProgramFiles final : public ProgramFiles {
 public:
  bool isFile(const std::string& path) override { return fileExists(path); }

  bool sameFile(const std::string& first, const std::string& second) override {
    const auto a = identity(first);
    const auto b = identity(second);
    return a && b && a->dwVolumeSerialNumber == b->dwVolumeSerialNumber && a->nFileIndexHigh == b->nFileIndexHigh &&
           a->nFileIndexLow == b->nFileIndexLow;
  }
};

}  // namespace

MaybeError lookUpProgram(const std::string& name, std::string* program) {
  const SearchVariables variables = {
      .noCurrentDirectory = systemPlatform().environment("NoDefaultCurrentDirectoryInExePath").has_value(),
      .path = systemPlatform().environment("PATH").value_or(""),
      .pathext = systemPlatform().environment("PATHEXT").value_or(""),
  };
  SystemProgramFiles files;
  return findProgram(name, variables, files, program);
}

}  // namespace vorbelune
