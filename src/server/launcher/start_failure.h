// Why the launcher could not start serving: a kind that the front ends tell
// apart (each has its own message and exit status) and the failing detail.
#pragma once

#include <string>

namespace vorbelune {

struct StartFailure {
  enum class Kind {
    missingPage,    // detail: the full path of the game page that is not there
    noPort,         // detail: the error of the listen on a free port
    unsafeDataDir,  // detail: the data folder that another account owns or may change
    noRandomness,   // no detail: the secure random source gave no token
  };
  Kind kind;
  std::string detail;
};

// The process's exit status after a start-up failure: 2 when there was no
// secure randomness for the token (nothing else is worth trying then), 1 otherwise.
int exitStatus(const StartFailure& failure);

}  // namespace vorbelune
