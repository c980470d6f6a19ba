#include "main_windows/open_game.h"

#include <windows.h>

#include <atomic>
#include <optional>
#include <vector>

#include "launch/browser_commands.h"
#include "launch/browser_watch.h"
#include "main_windows/edge.h"
#include "main_windows/message.h"
#include "main_windows/process.h"
#include "main_windows/program_lookup.h"
#include "platform/platform.h"
#include "platform/win32/utf16.h"

namespace vorbelune {
namespace {

std::atomic<bool> noneStarted{false};

StartOutcome start(const std::vector<std::string>& command) {
  std::string program;
  if (const MaybeError error = lookUpProgram(command.front(), &program)) {
    StartOutcome outcome;
    outcome.kind = error->kind == Error::Kind::notFound ? StartOutcome::Kind::notFound : StartOutcome::Kind::notStarted;
    outcome.error = error->text;
    return outcome;
  }
  return startWatched(program, command, browserWatch);
}

std::string failureLine(const std::string& program, const StartOutcome& outcome, Language language) {
  if (outcome.kind == StartOutcome::Kind::failed) return browserEndedLine(program, outcome.status, "", language);
  return browserNotStartedLine(program, outcome.error, language);
}

// The user's account name, the only one whose browser the launcher serves.
std::string accountName() {
  wchar_t name[257];
  DWORD size = static_cast<DWORD>(std::size(name));
  if (!GetUserNameW(name, &size) || size == 0) return "";
  return toUtf8(std::wstring_view(name, size - 1));
}

}  // namespace

bool openGame(const std::string& url) {
  std::vector<std::vector<std::string>> commands;
  if (const std::string edge = findEdge(); !edge.empty()) {
    commands.push_back(edgeCommand(edge, url, systemPlatform().environment("LOCALAPPDATA").value_or("")));
  }
  commands.push_back(defaultBrowserCommand(url));

  const Language language = userLanguage();
  std::string told;
  const std::optional<std::size_t> started = firstThatStarts(
      commands.size(), [&](std::size_t index) { return start(commands[index]); },
      [&](std::size_t index, const StartOutcome& outcome) {
        told += failureLine(commands[index].front(), outcome, language) + "\n";
      });
  if (started) return true;
  noneStarted = true;
  std::string text = told + "\n" + noBrowserMessage(url, {}, accountName(), false, language);
  text.pop_back();  // the box needs no last line feed
  message(text);
  return false;
}

bool noBrowserStarted() { return noneStarted; }

}  // namespace vorbelune
