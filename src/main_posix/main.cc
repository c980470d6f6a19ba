// The launcher on POSIX desktops: the game's folder is the executable's own.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "launch/posix_browsers.h"
#include "main_posix/browser.h"
#include "main_posix/terminal.h"
#include "platform/platform.h"
#include "server/launcher/messages.h"
#include "server/launcher/run.h"

namespace {

using vorbelune::Language;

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

[[noreturn]] void tellAndExit(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void openGame(const std::string& url, vorbelune::Opening opening) {
  vorbelune::Platform& platform = vorbelune::systemPlatform();
  const std::string profile = vorbelune::posixProfileDir(platform.environment("XDG_DATA_HOME").value_or(""),
                                                         platform.environment("HOME").value_or(""));
  const std::optional<std::string> variable = platform.environment("BROWSER");
  const auto commands = vorbelune::browserCommands(variable, url, profile);
  std::size_t started = commands.size();
  if (const vorbelune::MaybeError error = vorbelune::startFirst(commands, &started)) {
    tellAndExit(vorbelune::openFailureMessage(error->text, userLanguage()));
  }
  // Run from a terminal, the player sees where the game is, even when the
  // browser dies at once (no display, say).
  if (started < commands.size() && ::isatty(STDOUT_FILENO) == 1) {
    const Language language = userLanguage();
    std::string lines = vorbelune::openedLine(url, commands[started], variable && !variable->empty(), language) + "\n";
    if (opening == vorbelune::Opening::handOver) lines += vorbelune::handOverLine(language) + "\n";
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
  }
}

void fail(const std::string& report) { tellAndExit(vorbelune::failureMessage(report, userLanguage())); }

// Each connection holds a few descriptors; the usual soft limit of 1024 would cap
// the launcher far below what the system allows.
void raiseDescriptorLimit() {
  rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int, char** argv) {
  raiseDescriptorLimit();
  vorbelune::run(vorbelune::directoryOf(executablePath(argv[0])), openGame, fail);
  // Background tasks (a browser start, a save waiting for the lock) are not waited for.
  std::_Exit(0);
}
