// Runs one piece of the Windows glue that ends the process or shows a box, so
// that a test can watch its box and its exit status from outside:
//   glue_driver fail KIND DETAIL   the fail action, KIND one of missingPage,
//                                  noPort, unsafeDataDir, noRandomness
//   glue_driver fail-with-nul      the fail action with a path holding a NUL
//   glue_driver open URL           the open action with URL: status 0 when a
//                                  browser started, 1 when none did
#include <windows.h>
#include <shellapi.h>

#include <map>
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

  using Kind = vorbelune::StartFailure::Kind;
  const std::map<std::string, Kind> kinds = {{"missingPage", Kind::missingPage},
                                             {"noPort", Kind::noPort},
                                             {"unsafeDataDir", Kind::unsafeDataDir},
                                             {"noRandomness", Kind::noRandomness}};
  if (arguments.size() == 4 && arguments[1] == "fail" && kinds.contains(arguments[2])) {
    vorbelune::fail({kinds.at(arguments[2]), arguments[3]});
  }
  if (arguments.size() == 2 && arguments[1] == "fail-with-nul") {
    vorbelune::fail({Kind::missingPage, std::string("C:\\a\0b", 6)});
  }
  if (arguments.size() == 3 && arguments[1] == "open") return vorbelune::openGame(arguments[2]) ? 0 : 1;
  return 64;  // not a use this program knows
}
