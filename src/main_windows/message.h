// The error box, the only thing the player ever sees of the launcher besides the
// game window, and the fail action that ends the launcher after one.
#pragma once

#include <string>

#include "server/launcher/messages.h"
#include "server/launcher/start_failure.h"

namespace vorbelune {

// French when the primary language of the user's Windows display language is
// French, English otherwise. Asked anew each time: nothing is cached.
Language userLanguage();

// Shows `body` in an error box captioned with the product name, and returns once
// the box is dismissed (or could not be shown).
void message(const std::string& body);

// The fail action: shows the message for a start-up failure and ends the process
// with the failure's exit status, without any clean-up. A failed secure random
// source ends it with no box: nothing the player could do would help.
[[noreturn]] void fail(const StartFailure& failure);

}  // namespace vorbelune
