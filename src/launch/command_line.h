// Windows command lines: the one string a new process receives, from which its
// run-time library splits the arguments again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorbelune {

// One argument written so that CommandLineToArgvW and the Microsoft C run-time
// read it back unchanged.
std::string quoteArgument(std::string_view argument);

// The arguments, the program's name first, each quoted, one blank between them.
std::string commandLine(const std::vector<std::string>& arguments);

}  // namespace vorbelune
