// The launcher on POSIX desktops: the game's folder is the executable's own.
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "launch/browser_watch.h"
#include "launch/posix_browsers.h"
#include "main_posix/browser.h"
#include "platform/platform.h"
#include "server/launcher/messages.h"
#include "server/launcher/run.h"

namespace {

using vorbelune::Language;
using vorbelune::StartOutcome;

// Set when no browser could be started on the game: the launcher then serves
// on, for the address it gave, and ends with status 1.
std::atomic<bool> openFailed{false};

std::string executablePath(const char* argument_zero) {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return argument_zero != nullptr ? argument_zero : "";
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// French when the first of LC_ALL, LC_MESSAGES and LANG that is set says so.
Language userLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return std::string_view(value).starts_with("fr") ? Language::french : Language::english;
    }
  }
  return Language::english;
}

// The name of the account the launcher runs as; "" when the system can't say.
std::string accountName() {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return "";
  return found->pw_name;
}

void tell(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

bool onTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

vorbelune::OpenedBy openedBy(vorbelune::BrowserSource source) {
  switch (source) {
    case vorbelune::BrowserSource::browserVariable: return vorbelune::OpenedBy::browserVariable;
    case vorbelune::BrowserSource::appWindow: return vorbelune::OpenedBy::appWindow;
    case vorbelune::BrowserSource::desktopOpener: return vorbelune::OpenedBy::desktopOpener;
  }
  return vorbelune::OpenedBy::appWindow;
}

std::string failureLine(const std::string& program, const StartOutcome& outcome, Language language) {
  if (outcome.kind != StartOutcome::Kind::failed) {
    return vorbelune::browserNotStartedLine(program, outcome.error, language);
  }
  const std::string said = vorbelune::tellingLine(outcome.errorOutput);
  if (outcome.signal != 0) return vorbelune::browserKilledLine(program, outcome.signal, said, language);
  return vorbelune::browserEndedLine(program, outcome.status, said, language);
}

// Tries each way of opening the game until one starts, telling the terminal of
// each failure as it comes. Browsers the player did not ask for by name are
// left out when merely not installed, and named only if nothing worked.
void openGame(const std::string& url, vorbelune::Opening opening) {
  vorbelune::Platform& platform = vorbelune::systemPlatform();
  const std::string profile = vorbelune::posixProfileDir(platform.environment("XDG_DATA_HOME").value_or(""),
                                                         platform.environment("HOME").value_or(""));
  const auto commands = vorbelune::browserCommands(platform.environment("BROWSER"), url, profile);
  const Language language = userLanguage();
  std::vector<std::string> not_found;
  const std::optional<std::size_t> started = vorbelune::firstThatStarts(
      commands.size(),
      [&](std::size_t index) { return vorbelune::startWatched(commands[index].arguments, vorbelune::browserWatch); },
      [&](std::size_t index, const StartOutcome& outcome) {
        const vorbelune::BrowserCommand& command = commands[index];
        const std::string& program = command.arguments.front();
        if (outcome.kind == StartOutcome::Kind::notFound &&
            command.source != vorbelune::BrowserSource::browserVariable) {
          not_found.push_back(program);
          return;
        }
        tell(stderr, failureLine(program, outcome, language) + "\n");
      });
  if (!started) {
    openFailed = true;
    tell(stderr, vorbelune::noBrowserMessage(url, not_found, accountName(), ::geteuid() == 0, language));
    return;
  }
  if (!onTerminal()) return;  // started from the desktop: no one to read it
  const vorbelune::BrowserCommand& command = commands[*started];
  std::string lines = vorbelune::openedLine(url, command.arguments.front(), openedBy(command.source), language) + "\n";
  lines += (opening == vorbelune::Opening::handOver ? vorbelune::handOverLine(language)
                                                    : vorbelune::howToQuitLine(language)) +
           "\n";
  tell(stdout, lines);
}

void fail(const vorbelune::StartFailure& failure) {
  tell(stderr, vorbelune::failureMessage(failure, userLanguage()) + "\n");
  std::_Exit(vorbelune::exitStatus(failure));
}

// Each connection holds a few descriptors; the usual soft limit of 1024 would cap
// the launcher far below what the system allows.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int, char** argv) {
  raiseDescriptorLimit();
  const vorbelune::RunEnd end = vorbelune::run(vorbelune::directoryOf(executablePath(argv[0])), openGame, fail);
  if (onTerminal()) {
    const std::string line = vorbelune::endedLine(end, userLanguage());
    if (!line.empty()) tell(stdout, line + "\n");
  }
  // Background tasks (a browser start, a save waiting for the lock) are not waited for.
  std::_Exit(openFailed ? 1 : 0);
}
