// The error box, the only thing the player ever sees of the launcher besides the
// game window, and the fail action that ends the launcher after one.
#pragma once

#include <string>

#include "server/launcher/messages.h"

namespace vorbelune {

// French when the primary language of the user's Windows display language is
// French, English otherwise. Asked anew each time: nothing is cached.
Language userLanguage();

// Shows `body` in an error box captioned with the product name, and returns once
// the box is dismissed (or could not be shown).
void message(const std::string& body);

// The fail action: shows the worded message for a start-up failure report and
// ends the process with status 1, without any clean-up.
[[noreturn]] void fail(const std::string& report);

}  // namespace vorbelune
