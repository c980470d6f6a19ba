// The access token that guards the API: new for every run, so that a page saved
// from an earlier run, or any other local program, can't reuse one.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/platform.h"

namespace vorbelune {

// Sets `token` to 32 lowercase hexadecimal characters from 16 secure random
// bytes. Fails when the system can't give them: a token from fewer random bytes
// would be guessable by any local program, so none is made.
MaybeError newToken(Platform& platform, std::string* token);

}  // namespace vorbelune
