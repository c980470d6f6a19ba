// The launcher on Windows: the game's folder is the executable's own.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "main_windows/message.h"
#include "main_windows/open_game.h"
#include "platform/paths.h"
#include "platform/win32/utf16.h"
#include "server/launcher/run.h"

namespace {

// The path of the running executable, as the system names it (links not
// resolved), however long; "" when the system can't say.
std::wstring modulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"";
    // A path that fills the buffer may have been cut short.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Argument zero of the command line, the fallback for the executable's path.
std::wstring argumentZero() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return L"";
  std::wstring first = count > 0 ? arguments[0] : L"";
  LocalFree(arguments);
  return first;
}

}  // namespace

int main() {
  std::wstring executable = modulePath();
  if (executable.empty()) executable = argumentZero();
  vorbelune::run(
      vorbelune::directoryOf(vorbelune::PathStyle::windows, vorbelune::toUtf8(executable)),
      [](const std::string& url, vorbelune::Opening) { vorbelune::openGame(url); }, vorbelune::fail);
  // Background tasks (the opener and its box, a request still being answered)
  // are not waited for. Where no browser started, the address was given to the
  // player and served until now, but the status says that the opening failed.
  ExitProcess(vorbelune::noBrowserStarted() ? 1 : 0);
}
