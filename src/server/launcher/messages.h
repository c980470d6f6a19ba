// Every text the player reads from the launcher, in French or English: the
// start-up failures, how the game was opened or why it could not be, and why the
// launcher ended. Each is built whole from fixed pieces and the failing detail,
// so that a translation never has to guess at a sentence glued from parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/launcher/run.h"
#include "server/launcher/start_failure.h"

namespace vorbelune {

enum class Language { english, french };

// The message for a start-up failure.
std::string failureMessage(const StartFailure& failure, Language language);

// How the program that took the game's address was chosen.
enum class OpenedBy { browserVariable, appWindow, desktopOpener };

// One line: the game's address and the program started on it.
std::string openedLine(std::string_view url, std::string_view program, OpenedBy how, Language language);

// The line after the opened one: how the player ends the launcher.
std::string howToQuitLine(Language language);

// The second line after a hand-over to a launcher that already runs.
std::string handOverLine(Language language);

// A browser that ended within its first seconds with a failing `status`, or by
// `signal` (POSIX only), and the telling line of what it said (empty when it
// said nothing).
std::string browserEndedLine(std::string_view program, std::uint32_t status, std::string_view said, Language language);
std::string browserKilledLine(std::string_view program, int signal, std::string_view said, Language language);

// A browser that could not be started at all: not found, or refused by the system.
std::string browserNotStartedLine(std::string_view program, std::string_view error, Language language);

// What to do when no way of opening the game worked: the address to open by
// hand, in a browser of `account` (the only one the launcher serves), and how
// the launcher ends. `notFound` names the programs looked for in vain; `asRoot`
// adds that browsers refuse to run as root. Lines end with a line feed.
std::string noBrowserMessage(std::string_view url, const std::vector<std::string>& notFound, std::string_view account,
                             bool asRoot, Language language);

// The line that tells a terminal why the launcher ended after serving; empty
// for the ends that have a message of their own (a hand-over, a failure).
std::string endedLine(RunEnd end, Language language);

}  // namespace vorbelune
