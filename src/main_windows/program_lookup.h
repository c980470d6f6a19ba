// Finding the program for a bare name on this system: the environment's PATH,
// PATHEXT and NoDefaultCurrentDirectoryInExePath, and the file system's answers.
#pragma once

#include <string>

#include "launch/program_search.h"

namespace vorbelune {

// findProgram with this system's variables and files.
MaybeError lookUpProgram(const std::string& name, std::string* program);

}  // namespace vorbelune
