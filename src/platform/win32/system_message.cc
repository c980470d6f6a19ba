#include "platform/win32/system_message.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/win32/utf16.h"

namespace vorbelune {
namespace {

// The text in `language`, or nothing when the system has none for the code.
std::optional<std::wstring> formatted(unsigned long code, DWORD language) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) return std::nullopt;
  std::wstring copy(text, length);
  LocalFree(text);
  return copy;
}

}  // namespace

std::string systemMessage(unsigned long code) {
  std::optional<std::wstring> text = formatted(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!text) text = formatted(code, 0);
  if (!text) return "winapi error #" + std::to_string(code);
  while (!text->empty() && (text->back() == L'\r' || text->back() == L'\n')) text->pop_back();
  return toUtf8(*text);
}

}  // namespace vorbelune
