#include "main_windows/environment.h"

#include <windows.h>

#include "platform/win32/utf16.h"

namespace vorbelune {

std::optional<std::string> environmentVariable(const std::string& name) {
  const std::optional<std::wstring> wide_name = toUtf16(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    // 0 means unset, or set to "": only the error code tells them apart.
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small a buffer: the length asked for counts the terminating NUL.
    if (length >= value.size()) {
      value.resize(length);
      continue;
    }
    value.resize(length);
    return toUtf8(value);
  }
}

}  // namespace vorbelune
