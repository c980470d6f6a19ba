#include <windows.h>

#include "platform/win32/utf16.h"
#include "support/environment.h"

namespace vorbelune::test {

void setVariable(const std::string& name, const std::optional<std::string>& value) {
  const std::optional<std::wstring> wideValue = value ? toUtf16(*value) : std::nullopt;
  SetEnvironmentVariableW(toUtf16(name)->c_str(), wideValue ? wideValue->c_str() : nullptr);
}

}  // namespace vorbelune::test
