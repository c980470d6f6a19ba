#include "main_windows/edge.h"

#include <windows.h>

#include <cwchar>

#include "launch/edge_candidates.h"
#include "platform/platform.h"
#include "platform/win32/utf16.h"

namespace vorbelune {
namespace {

// The App Paths key's default value under `root`, taken as UTF-16 text whatever
// its registered type; nothing when the key or the value can't be read whole.
std::optional<std::string> appPathValue(HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  wchar_t buffer[1024] = {};
  DWORD type = 0;
  DWORD size = sizeof buffer;
  const LSTATUS read = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) return std::nullopt;
  // Registry strings need not end in a NUL: a full buffer without one is taken whole.
  return toUtf8(std::wstring_view(buffer, wcsnlen(buffer, std::size(buffer))));
}

}  // namespace

bool fileExists(const std::string& path) {
  const std::optional<std::wstring> wide = toUtf16(path);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!wide || wide->empty() || !GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &attributes)) {
    return false;
  }
  DWORD kind = attributes.dwFileAttributes;
  if (kind & FILE_ATTRIBUTE_REPARSE_POINT) {
    // The attributes above are the link's own: a link counts by its target, and
    // a broken one doesn't open.
    const HANDLE target =
        CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(target, &information);
    CloseHandle(target);
    if (!known) return false;
    kind = information.dwFileAttributes;
  }
  return (kind & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string edgeFromRegistry() {
  for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const std::optional<std::string> value = appPathValue(root);
    if (!value) continue;
    std::string path = withoutOuterQuotes(*value);
    if (fileExists(path)) return path;
  }
  return "";
}

std::string findEdge() {
  std::string registered = edgeFromRegistry();
  if (!registered.empty()) return registered;
  // All three are read before any folder is looked at.
  const std::string program_files_x86 = systemPlatform().environment("ProgramFiles(x86)").value_or("");
  const std::string program_files = systemPlatform().environment("ProgramFiles").value_or("");
  const std::string local_app_data = systemPlatform().environment("LOCALAPPDATA").value_or("");
  for (const std::string& candidate : edgeFolderCandidates(program_files_x86, program_files, local_app_data)) {
    if (fileExists(candidate)) return candidate;
  }
  return "";
}

}  // namespace vorbelune
