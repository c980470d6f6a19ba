#include "main_windows/message.h"

#include <windows.h>

#include "platform/win32/utf16.h"
#include "server/settings.h"

namespace vorbelune {

Language userLanguage() {
  return (GetUserDefaultUILanguage() & 0x3FF) == LANG_FRENCH ? Language::french : Language::english;
}

void message(const std::string& body) {
  // A body that can't be converted (it holds a NUL) still gets its box, empty.
  const std::optional<std::wstring> text = toUtf16(body);
  const std::optional<std::wstring> caption = toUtf16(settings::appName);
  MessageBoxW(nullptr, text ? text->c_str() : nullptr, caption->c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void fail(const StartFailure& failure) {
  if (failure.kind != StartFailure::Kind::noRandomness) message(failureMessage(failure, userLanguage()));
  ExitProcess(static_cast<UINT>(exitStatus(failure)));
}

}  // namespace vorbelune
