// Stands in for msedge.exe or rundll32.exe: writes down how it was started, into
// "<its own path>.record", and ends: at once with status 0, or with the status
// that "<its own path>.fails" holds, or after six seconds when
// "<its own path>.lingers" exists (a browser that runs on).
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/win32/utf16.h"

namespace {

std::wstring modulePath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

const char* kind(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
  }
}

// The test names a file that it holds open through an inheritable handle; if
// that handle reached this process, it still names the file here.
std::string inherited() {
  wchar_t value[64];
  const DWORD length = GetEnvironmentVariableW(L"VORBELUNE_TEST_HANDLE", value, 64);
  if (length == 0 || length >= 64) return "not asked";
  const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(value)));
  wchar_t name[1024];
  const DWORD name_length = GetFinalPathNameByHandleW(handle, name, 1024, FILE_NAME_NORMALIZED);
  if (name_length == 0 || name_length >= 1024) return "no";
  return vorbelune::toUtf8(std::wstring_view(name, name_length));
}

}  // namespace

int main() {
  const std::wstring self = modulePath();
  const std::wstring record = self + L".record";
  const std::wstring partial = record + L".partial";
  {
    std::ofstream out(partial.c_str(), std::ios::binary);
    out << "command=" << vorbelune::toUtf8(GetCommandLineW()) << "\n"
        << "module=" << vorbelune::toUtf8(self) << "\n"
        << "handles=" << kind(STD_INPUT_HANDLE) << " " << kind(STD_OUTPUT_HANDLE) << " " << kind(STD_ERROR_HANDLE)
        << "\n"
        << "inherited=" << inherited() << "\n";
  }
  // Whole or not at all: the test reads it as soon as it appears.
  MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (GetFileAttributesW((self + L".lingers").c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(6000);
  int status = 0;
  std::ifstream((self + L".fails").c_str()) >> status;
  return status;
}
