#include "platform/win32/system_message.h"

#include <windows.h>

#include "platform/win32/utf16.h"

namespace vorbelune {
namespace {

std::optional<std::string> messageIn(DWORD code, DWORD language) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) return std::nullopt;
  std::string message = toUtf8(std::wstring_view(buffer, length));
  LocalFree(buffer);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) message.pop_back();
  return message;
}

}  // namespace

std::string systemMessage(unsigned long code) {
  if (auto english = messageIn(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US))) return *english;
  if (auto usual = messageIn(code, 0)) return *usual;
  return "winapi error #" + std::to_string(code);
}

}  // namespace vorbelune
