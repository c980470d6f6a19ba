// Where Microsoft Edge may be installed, besides what the registry says.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorbelune {

// A registered path without the double quotes at either end, however many stand
// there; nothing else is trimmed.
std::string withoutOuterQuotes(std::string_view text);

// msedge.exe under each of the install roots (the values of ProgramFiles(x86),
// ProgramFiles and LOCALAPPDATA, in that order), skipping the empty ones.
std::vector<std::string> edgeFolderCandidates(std::string_view programFilesX86, std::string_view programFiles,
                                              std::string_view localAppData);

}  // namespace vorbelune
