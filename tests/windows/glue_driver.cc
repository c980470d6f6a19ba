// Runs one piece of the Windows glue that ends the process, so that a test can
// watch its box and its exit status from outside:
//   glue_driver fail REPORT      the fail action with REPORT
//   glue_driver fail-with-nul    the fail action with a report holding a NUL
//   glue_driver open URL         the open action with URL
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "main_windows/message.h"
#include "main_windows/open_game.h"
#include "platform/win32/utf16.h"

int main() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(vorbelune::toUtf8(wide[i]));
  LocalFree(wide);

  if (arguments.size() == 3 && arguments[1] == "fail") vorbelune::fail(arguments[2]);
  if (arguments.size() == 2 && arguments[1] == "fail-with-nul") vorbelune::fail(std::string("missing:C:\\a\0b", 14));
  if (arguments.size() == 3 && arguments[1] == "open") {
    vorbelune::openGame(arguments[2]);
    return 0;
  }
  return 64;  // not a use this program knows
}
